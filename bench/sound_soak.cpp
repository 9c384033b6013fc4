// Soak of the sound library (not a test; scripts/bench_soak.sh runs it):
// loads a file, plays it on the real-time silent output, stops and releases
// it, many times over, printing resident memory and open descriptors every so
// many cycles, so a leak per load shows as a steady climb.
// Usage: sound_soak <audio file> [cycles] [report every]
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "sound.h"

namespace {

long residentKb() {
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int openDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(folder);
    return count - 1;  // the folder's own descriptor
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sound_soak <audio file> [cycles] [report every]\n");
        return 2;
    }
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int every = argc > 3 ? std::atoi(argv[3]) : 1000;
    SndSystem* system = nullptr;
    if (sndSystemCreate(&system) != SND_OK || sndSystemInit(system, 8, SND_INIT_SILENT_OUTPUT) != SND_OK) {
        std::fprintf(stderr, "sound_soak: the system did not start\n");
        return 1;
    }
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    std::printf("cycles=%6d  rss_kb=%7ld  fds=%3d\n", 0, residentKb(), openDescriptors());
    for (int i = 1; i <= cycles; ++i) {
        SndSound* sound = nullptr;
        SndChannel channel = 0;
        const SndResult load = sndSoundCreateFromFile(system, argv[1], &sound);
        const SndResult play = load == SND_OK ? sndSystemPlaySound(system, sound, nullptr, false, &channel) : load;
        // Long enough for the decoder and the mixer to touch the sound.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const SndResult stop = play == SND_OK ? sndChannelStop(channel) : play;
        const SndResult release = sndSoundRelease(sound);
        if (load != SND_OK || play != SND_OK || stop != SND_OK || release != SND_OK) {
            if (++failures <= 5) std::printf("cycle %d failed: load %d play %d stop %d release %d\n", i, load, play, stop, release);
        }
        if (i % every == 0) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("cycles=%6d  rss_kb=%7ld  fds=%3d  (%.1f s)\n", i, residentKb(), openDescriptors(), seconds);
            std::fflush(stdout);
        }
    }
    sndSystemRelease(system);
    std::printf("failed cycles: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
