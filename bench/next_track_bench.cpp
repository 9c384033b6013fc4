// What the next track opened ahead holds: a long file's sound made and
// started waiting behind the playing one, as the player does fifteen
// seconds before the end of a track. Prints the heap and resident memory it
// added and how long making it took. Run by bench/next_track_bench.sh.
//
//   next_track_bench PLAYING NEXT [OUTPUT_RATE]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sound.h"

namespace {

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: next_track_bench PLAYING NEXT [OUTPUT_RATE]\n");
        return 2;
    }
    const int rate = argc > 3 ? std::atoi(argv[3]) : 44100;
    SndSystem* system = nullptr;
    if (sndSystemCreate(&system) != SND_OK || sndSystemSetOfflineFormat(system, rate, 2) != SND_OK ||
        sndSystemInit(system, 64, SND_INIT_OFFLINE) != SND_OK)
        return 1;
    SndSound* playing = nullptr;
    SndChannel channel = 0;
    if (sndSoundCreateFromFile(system, argv[1], &playing) != SND_OK ||
        sndSystemPlaySound(system, playing, nullptr, false, &channel) != SND_OK) {
        std::fprintf(stderr, "next_track_bench: cannot play %s\n", argv[1]);
        return 1;
    }
    uint32_t lengthMs = 0;
    sndSoundGetLengthMs(playing, &lengthMs);
    // Fifteen seconds before its end, as the player opens the next one.
    sndChannelSetPositionMs(channel, lengthMs > 15000 ? lengthMs - 15000 : 0);
    std::vector<float> period(static_cast<size_t>(rate / 10) * 2);
    for (int i = 0; i < 10; ++i) sndSystemRender(system, period.data(), rate / 10);
    malloc_trim(0);
    const size_t heapBefore = heapInUse();
    const long rssBefore = residentKb();

    const auto t0 = std::chrono::steady_clock::now();
    SndSound* next = nullptr;
    SndChannel waiting = 0;
    if (sndSoundCreateFromFile(system, argv[2], &next) != SND_OK ||
        sndSystemPlaySoundAfter(system, next, channel, false, &waiting) != SND_OK) {
        std::fprintf(stderr, "next_track_bench: cannot open %s ahead\n", argv[2]);
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    // A period mixed: the waiting channel's ring is filled, as the decoder
    // thread fills it in a real run.
    sndSystemRender(system, period.data(), rate / 10);
    const size_t heapAfter = heapInUse();
    const long rssAfter = residentKb();
    std::printf("next track %s: made and waiting in %.1f ms; heap +%zu kB; RSS +%ld kB\n", argv[2],
                std::chrono::duration<double, std::milli>(t1 - t0).count(), (heapAfter - heapBefore) / 1024,
                rssAfter - rssBefore);
    sndSystemRelease(system);
    return 0;
}
