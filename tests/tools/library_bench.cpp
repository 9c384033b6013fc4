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
#include "tests/tools/startup_timing.h"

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
    const StartupPairs pairs = interleavedStartups(argv[1], argv[2], empty, full, runs);
    const std::vector<double>& none = pairs.first;
    const std::vector<double>& many = pairs.second;
    std::printf("start-up, exec to first presented frame, median of %zu interleaved runs:\n", none.size());
    std::printf("  no remembered tracks:      %.1f ms\n", medianOf(none));
    std::printf("  %d remembered tracks:    %.1f ms (%+.1f ms)\n", tracks, medianOf(many), medianOf(many) - medianOf(none));
    fs::remove_all(empty);
    fs::remove_all(full);
    return 0;
}
