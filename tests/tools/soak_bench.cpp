// Soak of the real binary under a private Xvfb (not a test;
// scripts/bench_soak.sh runs it): plays a built-in track, then clicks Next
// many times, printing the program's resident memory and open descriptors
// every so many clicks, so a leak per track change shows as a steady climb.
// Usage: soak_bench <tessra binary> <shaders dir> [clicks] [report every]
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr int kPlayX = 83, kPlayY = 188;  // window-local, Dear ImGui's default font
constexpr int kNextX = 234, kNextY = 188;

int openDescriptors(pid_t pid) {
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(folder);
    return count;
}

void report(pid_t pid, int clicks) {
    std::printf("clicks=%5d  rss_kb=%7ld  fds=%3d\n", clicks, processStatusKb(pid, "VmRSS"), openDescriptors(pid));
    std::fflush(stdout);
}

// A press and a release a few frames apart, the pointer already in place.
void quickClick(XvfbSession& xvfb) {
    pressLeftButton(xvfb);
    pauseSeconds(0.04);
    releaseLeftButton(xvfb);
    pauseSeconds(0.06);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_bench <tessra binary> <shaders dir> [clicks] [report every]\n");
        return 2;
    }
    const int clicks = argc > 3 ? std::atoi(argv[3]) : 2000;
    const int every = argc > 4 ? std::atoi(argv[4]) : 100;

    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) {
        std::fprintf(stderr, "soak_bench: %s\n", error.c_str());
        return 1;
    }
    TessraLaunch launch;
    // The program starts in its own working folder: absolute paths only.
    launch.binaryPath = std::filesystem::absolute(argv[1]).string();
    launch.shadersDir = std::filesystem::absolute(argv[2]).string();
    launch.extraEnv = {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
    launch.captureStderr = true;
    TessraProcess tessra;
    if (!launchTessra(xvfb, launch, tessra, error)) {
        std::fprintf(stderr, "soak_bench: %s\n", error.c_str());
        stopXvfb(xvfb);
        return 1;
    }
    const Window window = waitForWindow(xvfb, "Tessra", 20.0);
    WindowGeometry g;
    // Clicks go where the window settles: placed, then fitted to its height.
    if (window == 0 || !waitForGeometry(xvfb, window, [](const WindowGeometry& w) { return w.height == 227; },
                                        10.0, g)) {
        std::fprintf(stderr, "soak_bench: no window; tessra's stderr: %s\n", readFileText(tessra.stderrPath).c_str());
        endTessra(tessra);
        stopXvfb(xvfb);
        return 1;
    }
    pauseSeconds(1.0);
    readWindowGeometry(xvfb, window, g);
    clickAt(xvfb, g.x + kPlayX, g.y + kPlayY);
    pauseSeconds(1.0);
    report(tessra.pid, 0);
    movePointer(xvfb, g.x + kNextX, g.y + kNextY);
    pauseSeconds(0.2);
    for (int i = 1; i <= clicks; ++i) {
        quickClick(xvfb);
        if (i % every == 0) report(tessra.pid, i);
    }
    pauseSeconds(2.0);
    std::printf("after 2 s at rest:\n");
    report(tessra.pid, clicks);

    sendCloseRequest(xvfb, window);
    const bool exited = waitForExit(tessra, 20.0);
    int nextLines = 0;
    const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
    for (const std::string& line : log) {
        if (line.rfind("Current track index (after Next)", 0) == 0) ++nextLines;
    }
    std::printf("Next presses the program logged: %d of %d; exit %s %d\n", nextLines, clicks,
                exited ? "code" : "timed out,", tessra.exitCode);
    endTessra(tessra);
    stopXvfb(xvfb);
    return exited && tessra.exitCode == 0 ? 0 : 1;
}
