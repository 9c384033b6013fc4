// Measures how well the frame loop keeps its pace while the file chooser is
// open (not a test; scripts/bench_chooser.sh runs it). Each round makes two
// runs of the program under a private Xvfb, each with a music file on its
// command line, so a track plays from the start. Both open the chooser with
// Ctrl+O and keep it open for [open seconds] (after its first second), then
// close the program with the chooser still open:
//   left alone       nobody touches the dialog
//   typing           a large folder is typed into its location bar half way
//                    (GTK reads the folder and offers completions)
// From the program's statistics, for each kind of run:
//   longest gap      the longest time between the starts of two loop
//                    iterations while the chooser was open
//   settled          the same, leaving out the chooser's first second (GTK
//                    builds and first draws the dialog then)
//   iterations/s     loop iterations per second while it was open
// Per round, then the medians.
// Usage: chooser_bench <tessra binary> <shaders dir> <music file> [open seconds] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness/tessra_process.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

struct Options {
    std::string binary;
    std::string shaders;
    std::string music;
    double openSeconds = 10.0;
    int rounds = 5;
};

enum class Kind { LeftAlone, Typing };

struct RoundFigures {
    double longestGapMs = 0;
    double settledGapMs = 0;
    double iterationsPerSecond = 0;
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool runOnce(const Options& options, Kind kind, RoundFigures& figures) {
    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    TessraLaunch launch;
    launch.binaryPath = options.binary;
    launch.shadersDir = options.shaders;
    launch.arguments = {options.music};
    launch.extraEnv = {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
    TessraProcess tessra;
    bool ok = launchTessra(xvfb, launch, tessra, error);
    const Window window = ok ? waitForWindow(xvfb, "Tessra", 20.0) : 0;
    Window dialog = 0;
    if (window != 0) {
        pauseSeconds(1.0);  // past start-up, the track playing
        focusWindow(xvfb, window);
        const std::vector<Window> before = mappedTopLevelWindows(xvfb);
        pressKey(xvfb, "o", true);
        dialog = waitForNewLargeWindow(xvfb, before);
    }
    if (dialog != 0) {
        const double start = now();
        if (kind == Kind::Typing) {
            pauseSeconds(1.0 + options.openSeconds / 2);
            focusWindow(xvfb, dialog);
            pressKey(xvfb, "l", true);
            pauseSeconds(0.3);
            typeText(xvfb, "/usr/share/");
        }
        pauseSeconds(std::max(0.0, 1.0 + options.openSeconds - (now() - start)));
        const double openFor = now() - start;
        sendCloseRequest(xvfb, window);
        ok = waitForExit(tessra, 20.0) && tessra.exitCode == 0;
        const int64_t longest = readStat(tessra.statsPath, "chooserLongestGapUs");
        const int64_t settled = readStat(tessra.statsPath, "chooserSettledLongestGapUs");
        const int64_t iterations = readStat(tessra.statsPath, "chooserIterations");
        ok = ok && longest > 0 && settled > 0 && iterations > 0;
        figures.longestGapMs = static_cast<double>(longest) / 1000.0;
        figures.settledGapMs = static_cast<double>(settled) / 1000.0;
        figures.iterationsPerSecond = static_cast<double>(iterations) / openFor;
    } else {
        if (ok) error = window == 0 ? "no window" : "Ctrl+O opened no chooser";
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "round failed%s%s\n", error.empty() ? "" : ": ", error.c_str());
    endTessra(tessra);
    stopXvfb(xvfb);
    return ok;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tessra binary> <shaders dir> <music file> [open seconds] [rounds]\n",
                     argv[0]);
        return 2;
    }
    Options options;
    options.binary = argv[1];
    options.shaders = argv[2];
    options.music = argv[3];
    if (argc > 4) options.openSeconds = std::atof(argv[4]);
    if (argc > 5) options.rounds = std::max(1, std::atoi(argv[5]));

    struct Series {
        Kind kind;
        const char* name;
        std::vector<double> longest, settled, rates;
    };
    Series series[] = {{Kind::LeftAlone, "left alone", {}, {}, {}}, {Kind::Typing, "typing", {}, {}, {}}};
    bool failed = false;
    for (int round = 1; round <= options.rounds; ++round) {
        for (Series& s : series) {
            RoundFigures figures;
            if (!runOnce(options, s.kind, figures)) {
                failed = true;
                continue;
            }
            std::printf("round %d, %s: longest gap %.1f ms, settled %.1f ms, %.0f iterations/s\n", round, s.name,
                        figures.longestGapMs, figures.settledGapMs, figures.iterationsPerSecond);
            s.longest.push_back(figures.longestGapMs);
            s.settled.push_back(figures.settledGapMs);
            s.rates.push_back(figures.iterationsPerSecond);
        }
    }
    for (const Series& s : series)
        std::printf("chooser open, track playing, %s (median of %zu): longest gap %.1f ms, settled %.1f ms, "
                    "%.0f iterations/s\n",
                    s.name, s.longest.size(), median(s.longest), median(s.settled), median(s.rates));
    return failed ? 1 : 0;
}
