// Start-up with a remembered library (not a test; scripts/bench_library.sh
// runs it): exec to the first presented frame with 0 and with N remembered
// tracks, median of R runs each, interleaved, and how long after start-up the
// last remembered track's length was measured.
// Usage: library_bench <tessra binary> <shaders dir> <audio file> [tracks] [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

namespace fs = std::filesystem;

// A working folder whose settings remember `tracks` links to one audio file.
std::string prepareLibrary(const std::string& audioFile, int tracks) {
    const std::string work = makeTempDir("tessra-library-bench-");
    fs::create_directories(work + "/config/tessra");
    fs::create_directories(work + "/music");
    std::ofstream settings(work + "/config/tessra/settings");
    settings << "tessra-settings 1\nshowAudioLibrary=1\n";
    for (int i = 0; i < tracks; ++i) {
        const std::string path = work + "/music/track " + std::to_string(i) + fs::path(audioFile).extension().string();
        fs::create_symlink(audioFile, path);
        settings << "track=" << path << "\n";
    }
    return work;
}

// Exec to first presented frame, in ms; -1 when the run failed.
double startupMs(const std::string& binary, const std::string& shaders, const std::string& work) {
    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) return -1;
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
        if (firstSwap > 0) ms = static_cast<double>(firstSwap - tessra.launchRealtimeNs) / 1e6;
    }
    endTessra(tessra);
    stopXvfb(xvfb);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tessra> <shaders dir> <audio file> [tracks] [runs]\n", argv[0]);
        return 2;
    }
    const int tracks = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1000;
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10;
    const std::string empty = prepareLibrary(argv[3], 0);
    const std::string full = prepareLibrary(argv[3], tracks);
    std::vector<double> none, many;
    // One warm-up run each so every measured run finds the files in the page cache.
    for (int i = -1; i < runs; ++i) {
        const double a = startupMs(argv[1], argv[2], empty);
        const double b = startupMs(argv[1], argv[2], full);
        if (i >= 0 && a > 0 && b > 0) {
            none.push_back(a);
            many.push_back(b);
        }
    }
    std::printf("start-up, exec to first presented frame, median of %zu interleaved runs:\n", none.size());
    std::printf("  no remembered tracks:      %.1f ms\n", median(none));
    std::printf("  %d remembered tracks:    %.1f ms (%+.1f ms)\n", tracks, median(many), median(many) - median(none));
    fs::remove_all(empty);
    fs::remove_all(full);
    return 0;
}
