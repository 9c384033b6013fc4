// Adding a folder through the player's intent, in-process, with the worker
// threads the program has: the time until every row is listed, the time
// until every length is measured, and the longest single playerUpdate() (the
// program thread's share of the add). Run by scripts/bench_add_folder.sh; a
// plain program, not a test.
//
// Usage: folder_add_bench FOLDER [runs]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <time.h>

#include "audio/player_intents.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::mutex gWakeMutex;
std::condition_variable gWake;
bool gWoken = false;

void wake() {
    std::lock_guard<std::mutex> lock(gWakeMutex);
    gWoken = true;
    gWake.notify_one();
}

// Waits for a worker's wake, or until the player has work of its own, as the
// frame loop does while idle.
void waitForWork() {
    const double due = playerSecondsUntilDue();
    std::unique_lock<std::mutex> lock(gWakeMutex);
    gWake.wait_for(lock, std::chrono::duration<double>(std::min(due, 0.1)), [] { return gWoken; });
    gWoken = false;
}

// This thread's CPU time: an update's own work, without the time the
// machine's other programs had the core.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool everyLengthMeasured() {
    for (const TrackRecord& row : playerState().tracks)
        if (row.durationPending) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: folder_add_bench FOLDER [runs]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    for (int run = 1; run <= runs; ++run) {
        playerCreate({PlayerOutput::Silent, 2, wake});
        playerAwaitOutput(2.0);
        const Clock::time_point start = Clock::now();
        playerAddPaths({folder});
        double listedMs = -1.0;
        double longestUpdateMs = 0.0;
        double mostUpdateCpuMs = 0.0;
        while (msSince(start) < 600000.0) {
            const Clock::time_point before = Clock::now();
            const double cpuBefore = threadCpuMs();
            playerUpdate();
            longestUpdateMs = std::max(longestUpdateMs, msSince(before));
            mostUpdateCpuMs = std::max(mostUpdateCpuMs, threadCpuMs() - cpuBefore);
            if (listedMs < 0.0 && !playerState().adding.running) listedMs = msSince(start);
            if (listedMs >= 0.0 && everyLengthMeasured()) break;
            waitForWork();
        }
        const double measuredMs = msSince(start);
        std::printf("run %d: %zu rows listed in %.0f ms, every length measured in %.0f ms, "
                    "longest playerUpdate %.2f ms (most CPU in one: %.2f ms)\n",
                    run, playerState().tracks.size() - kBuiltInTrackCount, listedMs, measuredMs, longestUpdateMs,
                    mostUpdateCpuMs);
        playerDestroy();
    }
    return 0;
}
