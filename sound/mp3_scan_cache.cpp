// mp3_scan_cache.cpp: the process-wide table of MP3 scan results.
//
// Small enough (kMp3ScanCacheEntries) that a linear search under the lock
// costs less than the fstat() that made the key; entries are replaced by
// least recent use.
#include "mp3_scan_cache.h"
#include "sound.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// A file changed this recently may change again without its times moving.
constexpr int64_t kSettledNs = INT64_C(3'000'000'000);

struct Entry {
    Mp3FileKey key;
    std::shared_ptr<const Mp3ScanResult> result;  // immutable, shared with sounds
    uint64_t lastUse = 0;                         // higher is more recent
};

struct ScanCache {
    std::mutex lock;             // mp3ScanCacheLock: guards the two fields below
    std::vector<Entry> entries;  // at most kMp3ScanCacheEntries
    uint64_t useCounter = 0;
    std::atomic<uint64_t> scans{0};  // any thread, relaxed
};

ScanCache& scanCache() {
    static ScanCache cache;
    return cache;
}

int64_t nanoseconds(const timespec& t) { return (int64_t)t.tv_sec * 1'000'000'000 + t.tv_nsec; }

}  // namespace

bool operator==(const Mp3FileKey& a, const Mp3FileKey& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs &&
           a.ctimeNs == b.ctimeNs;
}

bool mp3FileKeyOf(int fd, Mp3FileKey* out) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    out->device = (uint64_t)info.st_dev;
    out->inode = (uint64_t)info.st_ino;
    out->size = (uint64_t)info.st_size;
    out->mtimeNs = nanoseconds(info.st_mtim);
    out->ctimeNs = nanoseconds(info.st_ctim);
    return true;
}

std::shared_ptr<const Mp3ScanResult> mp3ScanCacheFind(const Mp3FileKey& key) {
    ScanCache& cache = scanCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    for (Entry& entry : cache.entries) {
        if (entry.key == key) {
            entry.lastUse = ++cache.useCounter;
            return entry.result;
        }
    }
    return nullptr;
}

void mp3ScanCacheStore(const Mp3FileKey& key, std::shared_ptr<const Mp3ScanResult> result) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = nanoseconds(now) - key.mtimeNs;
    if (!result || age < kSettledNs) return;
    ScanCache& cache = scanCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    Entry* slot = nullptr;
    for (Entry& entry : cache.entries) {
        // One entry per file: an older version of it is of no more use.
        if (entry.key.device == key.device && entry.key.inode == key.inode) {
            slot = &entry;
            break;
        }
    }
    if (!slot && (int)cache.entries.size() < kMp3ScanCacheEntries) {
        cache.entries.emplace_back();
        slot = &cache.entries.back();
    }
    if (!slot) {
        slot = &cache.entries.front();
        for (Entry& entry : cache.entries)
            if (entry.lastUse < slot->lastUse) slot = &entry;
    }
    slot->key = key;
    slot->result = std::move(result);
    slot->lastUse = ++cache.useCounter;
}

uint64_t mp3ScanCount() { return scanCache().scans.load(std::memory_order_relaxed); }

void mp3ScanCounted() { scanCache().scans.fetch_add(1, std::memory_order_relaxed); }

uint64_t sndTestMp3FilesScanned() { return mp3ScanCount(); }
