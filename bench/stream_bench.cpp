// Streaming a long file from disk: what making a sound, starting and seeking
// cost and how much memory a playing file holds. Run by bench/stream_bench.sh
// on a 1 GB WAV and a 300 MB MP3 it makes; not a test.
//
//   stream_bench [--cold] FILE [SEEKS]
//
// Prints, for one file:
//   - cold create: the first sound made from the file in this process (open,
//     probe, an MP3's full scan), released again, as the player's length
//     probe does;
//   - warm create: the sound made again, as the player does to play it (an
//     MP3's scan comes from the library's cache);
//   - create to 1st sample: from that second create call, through play, to
//     the first mixed samples;
//   - seeks spread over the whole length, each from the call to the first
//     samples at the new place;
//   - peak RSS, and the CPU time to decode and mix 60 s of audio.
// With --cold the file is dropped from the page cache (posix_fadvise) before
// each timed step, so every figure includes reading from the disk itself, and
// what each create read is told by the file's pages in the cache after it
// (readahead included).
// Offline output at 48 kHz stereo, so that every figure is the library's own
// work and not a device's period.
#include "sound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Renders until a frame that is not silent comes out (at most one second).
bool renderToFirstSample(SndSystem* system, std::vector<float>& buffer) {
    const int period = 256;
    for (int done = 0; done < 48000; done += period) {
        if (sndSystemRender(system, buffer.data(), period) != SND_OK) return false;
        for (int i = 0; i < period * 2; ++i)
            if (buffer[(size_t)i] != 0.0f) return true;
    }
    return false;
}

// Drops the file's pages from the page cache, so the next read comes from the
// disk. Written pages are flushed first: dirty pages cannot be dropped.
void dropFromPageCache(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Bytes of the file in the page cache now: after dropping it, what was read.
double residentMb(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    size_t size = (size_t)info.st_size;
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return -1;
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((size + (size_t)page - 1) / (size_t)page);
    size_t resident = 0;
    if (mincore(map, size, pages.data()) == 0)
        for (unsigned char p : pages) resident += p & 1;
    munmap(map, size);
    return (double)resident * (double)page / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    bool cold = argc > 1 && strcmp(argv[1], "--cold") == 0;
    if (cold) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: stream_bench [--cold] FILE [SEEKS]\n");
        return 2;
    }
    const char* path = argv[1];
    const int seeks = argc > 2 ? atoi(argv[2]) : 20;
    SndSystem* system = nullptr;
    if (sndSystemCreate(&system) != SND_OK || sndSystemSetOfflineFormat(system, 48000, 2) != SND_OK ||
        sndSystemInit(system, 4, SND_INIT_OFFLINE) != SND_OK) {
        fprintf(stderr, "no sound system\n");
        return 1;
    }
    std::vector<float> buffer(48000 * 2);
    long baseRss = peakRssKb();

    if (cold) dropFromPageCache(path);
    uint64_t scansBefore = sndTestMp3FilesScanned();
    Clock::time_point start = Clock::now();
    SndSound* sound = nullptr;
    SndResult result = sndSoundCreateFromFile(system, path, &sound);
    double coldCreateMs = msSince(start);
    if (result != SND_OK) {
        fprintf(stderr, "%s: not loaded (%d)\n", path, (int)result);
        return 1;
    }
    uint32_t lengthMs = 0;
    sndSoundGetLengthMs(sound, &lengthMs);
    sndSoundRelease(sound);
    uint64_t coldScans = sndTestMp3FilesScanned() - scansBefore;
    double coldReadMb = cold ? residentMb(path) : -1;
    long loadedRss = peakRssKb();

    if (cold) dropFromPageCache(path);
    scansBefore = sndTestMp3FilesScanned();
    start = Clock::now();
    sound = nullptr;
    sndSoundCreateFromFile(system, path, &sound);
    double warmCreateMs = msSince(start);
    uint64_t warmScans = sndTestMp3FilesScanned() - scansBefore;
    double warmReadMb = cold ? residentMb(path) : -1;
    SndChannel channel = 0;
    sndSystemPlaySound(system, sound, nullptr, false, &channel);
    bool heard = renderToFirstSample(system, buffer);
    double firstSampleMs = msSince(start);

    std::vector<double> seekMs;
    for (int i = 0; i < seeks; ++i) {
        // Spread over the whole length, in an order that jumps back and forth.
        uint32_t target = (uint32_t)((uint64_t)lengthMs * (uint64_t)((i * 7) % seeks) / (uint64_t)seeks);
        if (cold) dropFromPageCache(path);
        start = Clock::now();
        sndChannelSetPositionMs(channel, target);
        renderToFirstSample(system, buffer);
        seekMs.push_back(msSince(start));
    }
    std::sort(seekMs.begin(), seekMs.end());

    double cpuStart = cpuSeconds();
    for (int second = 0; second < 60; ++second) sndSystemRender(system, buffer.data(), 48000);
    double cpu = cpuSeconds() - cpuStart;
    long playedRss = peakRssKb();

    printf("file                 %s (page cache %s)\n", path, cold ? "dropped before each step" : "warm");
    printf("length               %.1f min\n", lengthMs / 60000.0);
    printf("cold create          %.2f ms (%llu full scan", coldCreateMs, (unsigned long long)coldScans);
    if (coldReadMb >= 0) printf(", %.2f MB read", coldReadMb);
    printf(")\nwarm create          %.2f ms (%llu full scan", warmCreateMs, (unsigned long long)warmScans);
    if (warmReadMb >= 0) printf(", %.2f MB read", warmReadMb);
    printf(")\n");
    printf("create to 1st sample %.2f ms%s\n", firstSampleMs, heard ? "" : " (nothing heard)");
    if (!seekMs.empty())
        printf("seek to 1st sample   median %.2f ms, max %.2f ms over %d seeks\n", seekMs[seekMs.size() / 2],
               seekMs.back(), seeks);
    printf("peak RSS             %.1f MB before, %.1f MB after creating, %.1f MB after playing\n",
           baseRss / 1024.0, loadedRss / 1024.0, playedRss / 1024.0);
    printf("decode+mix 60 s      %.2f s CPU (%.1f%% of one core in real time)\n", cpu, cpu / 60.0 * 100.0);
    sndSoundRelease(sound);
    sndSystemRelease(system);
    return 0;
}
