// Titles beyond Latin-1 (not a test; scripts/bench_fonts.sh runs it), under
// a private Xvfb with the track list shown:
//   start-up    exec to the first presented frame with no remembered
//               tracks, with N Latin titles and with N CJK titles (median
//               of R interleaved runs);
//   memory      resident set (VmRSS) two seconds after start-up, once every
//               title's glyphs are in the atlas, N Latin against N CJK;
//   glyphs      how many the atlas took from the system's fonts, and how long
//               adding them took on the program thread (build and upload);
//   new title   a file whose name has five characters the atlas lacks,
//               handed to the running copy with the N CJK titles: how long
//               adding its glyphs took.
// With a baseline binary (a build without the system's fonts, say), its
// start-up with the same libraries is measured in the same rounds.
// CJK titles are 4 to 8 characters drawn from a pool of the first 3,000
// ideographs (U+4E00 on), so together they use about that many glyphs.
// The audio file must be untagged, so that each link's name is its row's title.
// Usage: font_bench <tessra binary> <shaders dir> <audio file> [tracks] [runs] [baseline binary]
#include <algorithm>
#include <cstdint>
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

constexpr uint32_t kFirstIdeograph = 0x4E00;
constexpr uint32_t kIdeographPool = 3000;

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The same titles every run: a small linear congruential sequence.
struct Titles {
    uint32_t state = 12345;
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    std::string latin() {
        std::string title;
        const uint32_t length = 8 + next() % 16;
        for (uint32_t i = 0; i < length; ++i) title += static_cast<char>('a' + next() % 26);
        return title;
    }
    std::string cjk() {
        std::string title;
        const uint32_t length = 4 + next() % 5;
        for (uint32_t i = 0; i < length; ++i) appendUtf8(title, kFirstIdeograph + next() % kIdeographPool);
        return title;
    }
};

enum class Script { Empty, Latin, Cjk };

// A working folder whose settings remember `tracks` links to one audio file,
// named with titles in `script`, and show the list.
std::string prepareLibrary(const std::string& audioFile, int tracks, Script script) {
    const std::string work = makeTempDir("tessra-font-bench-");
    fs::create_directories(work + "/config/tessra");
    fs::create_directories(work + "/music");
    std::ofstream settings(work + "/config/tessra/settings");
    settings << "tessra-settings 1\nshowAudioLibrary=1\n";
    Titles titles;
    const std::string extension = fs::path(audioFile).extension().string();
    for (int i = 0; script != Script::Empty && i < tracks; ++i) {
        const std::string title = script == Script::Latin ? titles.latin() : titles.cjk();
        const std::string path = work + "/music/" + title + " " + std::to_string(i) + extension;
        fs::create_symlink(audioFile, path);
        settings << "track=" << path << "\n";
    }
    return work;
}

struct RunFigures {
    double startupMs = -1;
    long rssKb = -1;
    int64_t atlasGlyphs = -1;
    int64_t longestAdditionUs = -1;
    int64_t newTitleUs = -1;  // with a hand-over only
};

// One run: start-up, and with `settle` the memory after it settled; with
// `newTitle`, that file handed over afterwards.
RunFigures run(const std::string& binary, const std::string& shaders, const std::string& work, bool settle,
               const std::string& newTitle = "") {
    RunFigures figures;
    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) return figures;
    TessraLaunch launch;
    launch.binaryPath = binary;
    launch.shadersDir = shaders;
    launch.workDir = work;
    TessraProcess tessra;
    if (launchTessra(xvfb, launch, tessra, error)) {
        const Window window = waitForWindow(xvfb, "Tessra", 30.0);
        pauseSeconds(settle ? 2.0 : 0.5);
        if (settle) figures.rssKb = processStatusKb(tessra.pid, "VmRSS");
        if (!newTitle.empty()) {
            TessraLaunch second = launch;
            second.runtimeDir = tessra.runtimeDir;
            second.arguments = {newTitle};
            TessraProcess handing;
            if (!launchTessra(xvfb, second, handing, error) || !waitForExit(handing, 10.0) || handing.exitCode != 0)
                std::fprintf(stderr, "the new title was not handed over (%s, exit %d)\n", error.c_str(), handing.exitCode);
            endTessra(handing);
            pauseSeconds(1.5);
        }
        if (window != 0) sendCloseRequest(xvfb, window);
        waitForExit(tessra, 30.0);
        const int64_t firstSwap = readStat(tessra.statsPath, "firstSwapRealtimeNs");
        if (firstSwap > 0) figures.startupMs = static_cast<double>(firstSwap - tessra.launchRealtimeNs) / 1e6;
        figures.atlasGlyphs = readStat(tessra.statsPath, "atlasGlyphs");
        figures.longestAdditionUs = readStat(tessra.statsPath, "glyphAdditionLongestUs");
        if (!newTitle.empty()) figures.newTitleUs = readStat(tessra.statsPath, "glyphAdditionLastUs");
    }
    endTessra(tessra);
    stopXvfb(xvfb);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tessra> <shaders dir> <audio file> [tracks] [runs] [baseline]\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1], shaders = argv[2], audio = argv[3];
    const int tracks = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10000;
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10;
    const std::string baseline = argc > 6 ? argv[6] : "";
    const std::string none = prepareLibrary(audio, 0, Script::Empty);
    const std::string latin = prepareLibrary(audio, tracks, Script::Latin);
    const std::string cjk = prepareLibrary(audio, tracks, Script::Cjk);

    // Per binary (this one, then the baseline): none, Latin, CJK.
    std::vector<double> startupMs[2][3];
    const std::string libraries[3] = {none, latin, cjk};
    const int binaries = baseline.empty() ? 1 : 2;
    // One warm-up round so every measured run finds the files in the page cache.
    for (int i = -1; i < runs; ++i) {
        for (int b = 0; b < binaries; ++b) {
            for (int l = 0; l < 3; ++l) {
                const RunFigures figures = run(b == 0 ? binary : baseline, shaders, libraries[l], false);
                if (i >= 0 && figures.startupMs > 0) startupMs[b][l].push_back(figures.startupMs);
            }
        }
    }
    for (int b = 0; b < binaries; ++b) {
        std::printf("start-up of %s, exec to first presented frame, median of %zu interleaved runs:\n",
                    b == 0 ? binary.c_str() : baseline.c_str(), startupMs[b][0].size());
        std::printf("  no remembered tracks:   %.1f ms\n", medianOf(startupMs[b][0]));
        std::printf("  %d Latin titles:     %.1f ms\n", tracks, medianOf(startupMs[b][1]));
        std::printf("  %d CJK titles:       %.1f ms (%+.1f ms against Latin)\n", tracks, medianOf(startupMs[b][2]),
                    medianOf(startupMs[b][2]) - medianOf(startupMs[b][1]));
    }

    std::vector<double> latinRss, cjkRss, newTitleUs;
    RunFigures last;
    for (uint32_t i = 0; i < 3; ++i) {
        // A title whose five characters lie past the pool: none is in the
        // atlas. Another each run, as the copy remembers the file it took.
        std::string fresh;
        const uint32_t first = kFirstIdeograph + kIdeographPool + 5 * i;
        for (uint32_t c = first; c < first + 5; ++c) appendUtf8(fresh, c);
        const std::string newTitle = cjk + "/music/" + fresh + fs::path(audio).extension().string();
        fs::create_symlink(audio, newTitle);
        const RunFigures b = run(binary, shaders, latin, true);
        last = run(binary, shaders, cjk, true, newTitle);
        latinRss.push_back(static_cast<double>(b.rssKb));
        cjkRss.push_back(static_cast<double>(last.rssKb));
        newTitleUs.push_back(static_cast<double>(last.newTitleUs));
    }
    std::printf("resident memory 2 s after start-up, median of 3: %d Latin titles %.1f MB, %d CJK titles %.1f MB "
                "(%+.1f MB)\n",
                tracks, medianOf(latinRss) / 1024.0, tracks, medianOf(cjkRss) / 1024.0,
                (medianOf(cjkRss) - medianOf(latinRss)) / 1024.0);
    std::printf("glyphs from the system's fonts with the CJK titles: %lld; longest addition %.1f ms\n",
                static_cast<long long>(last.atlasGlyphs), static_cast<double>(last.longestAdditionUs) / 1000.0);
    std::printf("adding the glyphs of a new title (5 new characters, %lld in the atlas): median %.1f ms\n",
                static_cast<long long>(last.atlasGlyphs), medianOf(newTitleUs) / 1000.0);
    fs::remove_all(none);
    fs::remove_all(latin);
    fs::remove_all(cjk);
    return 0;
}
