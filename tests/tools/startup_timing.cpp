/*
 * Times a launch up to its first presented frame and compares two working folders that way. Each
 * timing has its own virtual display and process, both ended before the result is returned. A
 * failure yields -1, which the pairing loop uses to drop the round.
 */
#include "tests/tools/startup_timing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

// Sorts its own copy, so the caller's order is kept. An even count gives the upper middle value:
// index 2 of four.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

double startupMs(const std::string& binary, const std::string& shaders, const std::string& work) {
    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) {
        std::fprintf(stderr, "no Xvfb: %s\n", error.c_str());
        return -1;
    }
    TessraLaunch launch;
    launch.binaryPath = binary;
    launch.shadersDir = shaders;
    launch.workDir = work;
    TessraProcess tessra;
    double ms = -1;
    if (launchTessra(xvfb, launch, tessra, error)) {
        const Window window = waitForWindow(xvfb, "Tessra", 30.0);
        pauseSeconds(0.5);
        if (window != 0) sendCloseRequest(xvfb, window);
        waitForExit(tessra, 30.0);
        const int64_t firstSwap = readStat(tessra.statsPath, "firstSwapRealtimeNs");
        // Nanoseconds over 1e6 are milliseconds: a difference of 250,000,000 gives 250.
        if (firstSwap > 0) ms = static_cast<double>(firstSwap - tessra.launchRealtimeNs) / 1e6;
        else std::fprintf(stderr, "no frame presented (exit %d)\n", tessra.exitCode);
    } else {
        std::fprintf(stderr, "tessra did not start: %s\n", error.c_str());
    }
    endTessra(tessra);
    stopXvfb(xvfb);
    return ms;
}

StartupPairs interleavedStartups(const std::string& binary, const std::string& shaders, const std::string& first,
                                 const std::string& second, int runs) {
    StartupPairs pairs;
    // Round -1 is the warm-up, timed but not stored: 3 runs make four rounds and at most three
    // pairs.
    for (int i = -1; i < runs; ++i) {
        const double a = startupMs(binary, shaders, first);
        const double b = startupMs(binary, shaders, second);
        if (i >= 0 && a > 0 && b > 0) {
            pairs.first.push_back(a);
            pairs.second.push_back(b);
        }
    }
    return pairs;
}
