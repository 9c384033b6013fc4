// Measures the shell under a private Xvfb (not a test; scripts/bench_shell.sh
// runs it):
//   start-up    exec to the first presented frame, median of N runs
//   idle        CPU of the program while its window sits untouched
//   busy        CPU per frame while the pointer keeps moving over the window,
//               which keeps the loop at the refresh rate
//   memory      peak resident set after start-up
//   playing     CPU while a built-in track plays with the track list shown,
//               split into the drawing (the program thread and Mesa's
//               rendering threads) and the audio (every other thread)
// Usage: shell_bench <tessra binary> <shaders dir> [startup runs] [idle seconds] [busy seconds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

struct Options {
    std::string binary;
    std::string shaders;
    int startupRuns = 10;
    double idleSeconds = 30.0;
    double busySeconds = 10.0;
};

// CPU time of all of a process's threads, in seconds, from the scheduler's
// nanosecond run-time counters (utime/stime only count 10 ms ticks, too
// coarse for a program that wakes for microseconds a few times a second).
// Threads that already ended are not counted. With onlyMainThread, just the
// program's own thread (the loop), without the audio and driver threads.
double cpuSeconds(pid_t pid, bool onlyMainThread = false) {
    namespace fs = std::filesystem;
    double total = 0.0;
    std::error_code failure;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        if (onlyMainThread && task.path().filename() != std::to_string(pid)) continue;
        std::ifstream file(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (file >> runNs) total += static_cast<double>(runNs) / 1e9;
    }
    return total;
}

// CPU seconds of the threads whose name (comm) starts with prefix.
double cpuSecondsOfThreadsNamed(pid_t pid, const std::string& prefix) {
    namespace fs = std::filesystem;
    double total = 0.0;
    std::error_code failure;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream file(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (file >> runNs) total += static_cast<double>(runNs) / 1e9;
    }
    return total;
}

long peakRssKb(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
    XvfbSession xvfb;
    TessraProcess tessra;
    Window window = 0;
};

bool startRun(const Options& options, Run& run, const std::string& audioDriver = "dummy") {
    std::string error;
    if (!startXvfb(run.xvfb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    TessraLaunch launch;
    launch.binaryPath = options.binary;
    launch.shadersDir = options.shaders;
    launch.audioDriver = audioDriver;
    if (!launchTessra(run.xvfb, launch, run.tessra, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    run.window = waitForWindow(run.xvfb, "Tessra", 30.0);
    return run.window != 0;
}

// Closes the window and returns the number of frames the run presented.
int64_t finishRun(Run& run) {
    if (run.window != 0) sendCloseRequest(run.xvfb, run.window);
    waitForExit(run.tessra, 30.0);
    const int64_t frames = readStat(run.tessra.statsPath, "frames");
    endTessra(run.tessra);
    stopXvfb(run.xvfb);
    return frames;
}

void benchStartup(const Options& options) {
    std::vector<double> millis;
    // One run first so that every measured run finds the files in the page cache.
    for (int i = -1; i < options.startupRuns; ++i) {
        Run run;
        if (!startRun(options, run)) return;
        pauseSeconds(0.3);
        sendCloseRequest(run.xvfb, run.window);
        run.window = 0;
        waitForExit(run.tessra, 30.0);
        const int64_t firstSwap = readStat(run.tessra.statsPath, "firstSwapRealtimeNs");
        if (i >= 0) millis.push_back(static_cast<double>(firstSwap - run.tessra.launchRealtimeNs) / 1e6);
        finishRun(run);
    }
    std::sort(millis.begin(), millis.end());
    std::printf("start-up, exec to first presented frame: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
                millis[millis.size() / 2], millis.front(), millis.back(), options.startupRuns);
}

// audioDriver "" lets SDL pick the device as it would for a user; on a machine
// without a sound card none opens and the library's silent output runs.
void benchIdleAndMemory(const Options& options, const std::string& audioDriver) {
    Run run;
    if (!startRun(options, run, audioDriver)) return;
    // Past the half second of full rate after start-up and past the sound
    // library closing its idle device (5 s), so the figure is the one of a
    // window left open; a thread that has ended no longer counts.
    pauseSeconds(7.0);
    const double cpu0 = cpuSeconds(run.tessra.pid);
    const double loop0 = cpuSeconds(run.tessra.pid, true);
    const double xvfb0 = cpuSeconds(run.xvfb.pid);
    const double t0 = now();
    pauseSeconds(options.idleSeconds);
    const double elapsed = now() - t0;
    const double cpu = cpuSeconds(run.tessra.pid) - cpu0;
    const double loop = cpuSeconds(run.tessra.pid, true) - loop0;
    const double xvfb = cpuSeconds(run.xvfb.pid) - xvfb0;
    const long rssKb = peakRssKb(run.tessra.pid);
    finishRun(run);
    std::printf("idle for %.0f s (SDL audio driver: %s): tessra %.3f %% of one core, of which the program "
                "thread %.3f %% and audio/driver threads %.3f %% (X server %.3f %%)\n",
                elapsed, audioDriver.empty() ? "SDL's choice" : audioDriver.c_str(), 100.0 * cpu / elapsed, 100.0 * loop / elapsed, 100.0 * (cpu - loop) / elapsed,
                100.0 * xvfb / elapsed);
    std::printf("peak resident memory after start-up: %.1f MB\n", rssKb / 1024.0);
}

void benchBusy(const Options& options) {
    // Frames presented by a run that starts and sits for as long as the busy
    // run's lead-in: subtracted from the busy run's total.
    Run baseline;
    if (!startRun(options, baseline)) return;
    pauseSeconds(2.0);
    const int64_t leadInFrames = finishRun(baseline);

    Run run;
    if (!startRun(options, run)) return;
    pauseSeconds(2.0);
    WindowGeometry g;
    readWindowGeometry(run.xvfb, run.window, g);
    const double cpu0 = cpuSeconds(run.tessra.pid);
    const double loop0 = cpuSeconds(run.tessra.pid, true);
    const double t0 = now();
    for (int step = 0; now() - t0 < options.busySeconds; ++step) {
        movePointer(run.xvfb, g.x + 100 + (step % 200), g.y + 120);
        pauseSeconds(0.005);
    }
    const double elapsed = now() - t0;
    const double cpu = cpuSeconds(run.tessra.pid) - cpu0;
    const double loop = cpuSeconds(run.tessra.pid, true) - loop0;
    const int64_t frames = finishRun(run) - leadInFrames;
    std::printf("busy for %.0f s with the pointer moving: %.1f frames/s, %.2f ms CPU per frame "
                "(program thread %.2f ms; %.1f %% of one core in all)\n",
                elapsed, frames / elapsed, 1000.0 * cpu / static_cast<double>(frames),
                1000.0 * loop / static_cast<double>(frames), 100.0 * cpu / elapsed);
}

void benchPlaying(const Options& options) {
    Run run;
    if (!startRun(options, run)) return;
    pauseSeconds(1.0);
    WindowGeometry g;
    readWindowGeometry(run.xvfb, run.window, g);
    clickAt(run.xvfb, g.x + kViewMenu.x, g.y + kViewMenu.y);
    clickAt(run.xvfb, g.x + kAudioLibraryItem.x, g.y + kAudioLibraryItem.y);
    pauseSeconds(0.5);
    // Double-click the first row; move the pointer off the window afterwards.
    movePointer(run.xvfb, g.x + 100, g.y + 281);
    for (int i = 0; i < 2; ++i) {
        pressLeftButton(run.xvfb);
        pauseSeconds(0.05);
        releaseLeftButton(run.xvfb);
        pauseSeconds(0.05);
    }
    movePointer(run.xvfb, 5, 5);
    pauseSeconds(2.0);
    const double all0 = cpuSeconds(run.tessra.pid);
    const double loop0 = cpuSeconds(run.tessra.pid, true);
    const double gl0 = cpuSecondsOfThreadsNamed(run.tessra.pid, "llvmpipe");
    const double xvfb0 = cpuSeconds(run.xvfb.pid);
    const double t0 = now();
    pauseSeconds(options.busySeconds * 2);
    const double elapsed = now() - t0;
    const double all = cpuSeconds(run.tessra.pid) - all0;
    const double loop = cpuSeconds(run.tessra.pid, true) - loop0;
    const double gl = cpuSecondsOfThreadsNamed(run.tessra.pid, "llvmpipe") - gl0;
    const double xvfb = cpuSeconds(run.xvfb.pid) - xvfb0;
    const double audio = all - loop - gl;
    finishRun(run);
    std::printf("playing for %.0f s with the track list shown: tessra %.1f %% of one core; drawing %.1f %% "
                "(program thread %.1f %%, Mesa rendering threads %.1f %%), audio %.2f %% (X server %.1f %%)\n",
                elapsed, 100.0 * all / elapsed, 100.0 * (loop + gl) / elapsed, 100.0 * loop / elapsed,
                100.0 * gl / elapsed, 100.0 * audio / elapsed, 100.0 * xvfb / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tessra> <shaders dir> [startup runs] [idle s] [busy s]\n", argv[0]);
        return 2;
    }
    Options options;
    options.binary = argv[1];
    options.shaders = argv[2];
    if (argc > 3) options.startupRuns = std::max(1, std::atoi(argv[3]));
    if (argc > 4) options.idleSeconds = std::atof(argv[4]);
    if (argc > 5) options.busySeconds = std::atof(argv[5]);
    benchStartup(options);
    benchIdleAndMemory(options, "");
    benchIdleAndMemory(options, "dummy");
    benchBusy(options);
    benchPlaying(options);
    return 0;
}
