// How long reading one file's tags takes: every audio file under a folder
// (scripts/make_bench_library.sh makes one) read twice over, the second pass
// timed, since the first mostly measures the disk cache filling. Prints the
// median, 90th percentile and the longest per file. A plain program, not run
// by CTest.
//
//   tag_read_bench DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/track_tags.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tag_read_bench DIR\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1]))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    if (paths.empty()) {
        std::fprintf(stderr, "tag_read_bench: no files under %s\n", argv[1]);
        return 1;
    }
    size_t tagged = 0;
    for (const std::string& path : paths) tagged += readTrackTags(path).title.empty() ? 0 : 1;
    std::vector<double> us;
    us.reserve(paths.size());
    for (const std::string& path : paths) {
        const auto start = std::chrono::steady_clock::now();
        const TrackTags tags = readTrackTags(path);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("files %zu (tagged %zu)  median %.0f us  p90 %.0f us  max %.0f us\n", paths.size(), tagged,
                us[us.size() / 2], us[us.size() * 9 / 10], us.back());
    return 0;
}
