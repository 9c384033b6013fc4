// Streaming a long file from disk: what loading, starting and seeking cost and
// how much memory a playing file holds. Run by bench/stream_bench.sh on a
// 1 GB WAV and a 300 MB MP3 it makes; not a test.
//
//   stream_bench FILE [SEEKS]
//
// Prints, for one file: the load time (open, probe, MP3 scan), the peak RSS
// after loading and after playing, the time from the play call to the first
// mixed samples, the time of seeks spread over the whole length (each from
// the call to the first samples at the new place), and the CPU time to decode
// and mix 60 s of audio. Offline output at 48 kHz stereo, so that every figure
// is the library's own work and not a device's period.
#include "sound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: stream_bench FILE [SEEKS]\n");
        return 2;
    }
    const int seeks = argc > 2 ? atoi(argv[2]) : 20;
    SndSystem* system = nullptr;
    if (sndSystemCreate(&system) != SND_OK || sndSystemSetOfflineFormat(system, 48000, 2) != SND_OK ||
        sndSystemInit(system, 4, SND_INIT_OFFLINE) != SND_OK) {
        fprintf(stderr, "no sound system\n");
        return 1;
    }
    std::vector<float> buffer(48000 * 2);
    long baseRss = peakRssKb();

    Clock::time_point start = Clock::now();
    SndSound* sound = nullptr;
    SndResult result = sndSoundCreateFromFile(system, argv[1], &sound);
    double loadMs = msSince(start);
    if (result != SND_OK) {
        fprintf(stderr, "%s: not loaded (%d)\n", argv[1], (int)result);
        return 1;
    }
    uint32_t lengthMs = 0;
    sndSoundGetLengthMs(sound, &lengthMs);
    long loadedRss = peakRssKb();

    start = Clock::now();
    SndChannel channel = 0;
    sndSystemPlaySound(system, sound, nullptr, false, &channel);
    bool heard = renderToFirstSample(system, buffer);
    double firstSampleMs = msSince(start);

    std::vector<double> seekMs;
    for (int i = 0; i < seeks; ++i) {
        // Spread over the whole length, in an order that jumps back and forth.
        uint32_t target = (uint32_t)((uint64_t)lengthMs * (uint64_t)((i * 7) % seeks) / (uint64_t)seeks);
        start = Clock::now();
        sndChannelSetPositionMs(channel, target);
        renderToFirstSample(system, buffer);
        seekMs.push_back(msSince(start));
    }
    std::sort(seekMs.begin(), seekMs.end());

    double cpuStart = cpuSeconds();
    start = Clock::now();
    for (int second = 0; second < 60; ++second) sndSystemRender(system, buffer.data(), 48000);
    double cpu = cpuSeconds() - cpuStart;
    long playedRss = peakRssKb();

    printf("file                %s\n", argv[1]);
    printf("length              %.1f min\n", lengthMs / 60000.0);
    printf("load                %.1f ms\n", loadMs);
    printf("peak RSS            %.1f MB before load, %.1f MB loaded, %.1f MB after playing\n", baseRss / 1024.0,
           loadedRss / 1024.0, playedRss / 1024.0);
    printf("play to 1st sample  %.2f ms%s\n", firstSampleMs, heard ? "" : " (nothing heard)");
    if (!seekMs.empty())
        printf("seek to 1st sample  median %.2f ms, max %.2f ms over %d seeks\n", seekMs[seekMs.size() / 2],
               seekMs.back(), seeks);
    printf("decode+mix 60 s     %.2f s CPU (%.1f%% of one core in real time)\n", cpu, cpu / 60.0 * 100.0);
    sndSoundRelease(sound);
    sndSystemRelease(system);
    return 0;
}
