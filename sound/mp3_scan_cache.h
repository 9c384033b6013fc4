// mp3_scan_cache.h: what scanning an MP3 file found, remembered per file.
//
// Scanning reads every frame header of a file: for a long file that is the
// whole file, tens of milliseconds from the page cache and seconds from a
// cold disk. A player makes a sound from the same file more than once (to
// show its length, then to play it, then again on Repeat or Previous), so
// the result is kept, process-wide, for the files seen last.
//
// A file is known by its device, inode, size and change times; rewriting it
// changes at least one of them, and it is then scanned anew. Entries are
// immutable once stored and shared by every sound made from them.
//
// Threads: any thread that creates a sound. mp3ScanCacheLock (in the .cpp)
// guards the table; it is a leaf lock, taken with no other lock held and
// never across file I/O.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <memory>

// Most recently used files kept; older ones are forgotten.
constexpr int kMp3ScanCacheEntries = 64;

// Who a file is and which version of it: two keys are equal only if the same
// file has not been written, truncated or replaced in between.
struct Mp3FileKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;       // bytes
    int64_t mtimeNs = 0;     // modification time, ns since the epoch
    int64_t ctimeNs = 0;     // status change time, ns since the epoch: also moves
                             // when the modification time is set back by hand
};

bool operator==(const Mp3FileKey& a, const Mp3FileKey& b);

// What a scan found: everything a sound needs besides the open file.
struct Mp3ScanResult {
    int sampleRate = 0;
    int channels = 0;
    int64_t lengthFrames = 0;     // exact (gapless) length, source frames
    bool ignoreInfoFrame = false; // the encoder tag is not to be believed
    std::shared_ptr<const Mp3SeekIndex> seekIndex;  // null when libmpg123 gave none
    std::shared_ptr<const std::vector<ByteRange>> skipped;  // null, or the damaged stretches
};

// The key of an open file; false if it cannot be read.
bool mp3FileKeyOf(int fd, Mp3FileKey* out);
// The result stored for this key, or null. Marks the entry most recently used.
std::shared_ptr<const Mp3ScanResult> mp3ScanCacheFind(const Mp3FileKey& key);
// Remembers a result, replacing any for the same file and forgetting the
// least recently used entry when the table is full. A file modified in the
// last few seconds is not stored: on file systems with coarse times (FAT
// keeps 2 s) it could still be rewritten without its key changing.
void mp3ScanCacheStore(const Mp3FileKey& key, std::shared_ptr<const Mp3ScanResult> result);
// How many MP3 files have been scanned since the process started (a
// measure of how often the cache missed, for tests and benchmarks).
uint64_t mp3ScanCount();
void mp3ScanCounted();
