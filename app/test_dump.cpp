// TEST HOOK: see test_dump.h. Nothing here runs unless the process tests or
// the benchmark scripts set TESSRA_TEST_DUMP or TESSRA_TEST_STATS.
#include "app/test_dump.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "audio/player_intents.h"
#include "base/message_log.h"
#include "ui/ui_context.h"

namespace {

struct TestStats {
    int64_t firstSwapRealtimeNs = 0;  // 0 until the first frame is presented
    int64_t lastFrameRealtimeNs = 0;  // 0 until the first frame is presented
    uint64_t frames = 0;              // presented, in part or whole
    uint64_t partialFrames = 0;
    uint64_t cpuPaintedFrames = 0;   // partial, painted on the CPU
    uint64_t unchangedFrames = 0;     // built, equal to the one on screen, not presented
    uint64_t idleTicks = 0;
    uint64_t chooserIterations = 0;       // loop iterations begun with the file chooser open
    int64_t chooserLongestGapNs = 0;      // between two such iterations in a row
    int64_t chooserSettledLongestGapNs = 0;  // the same, from a second after the opening on
    int64_t chooserOpenedNs = 0;          // start of the iteration that opened it, CLOCK_MONOTONIC
    bool chooserOpenLastIteration = false;
    int64_t lastIterationNs = -1;         // start of the last loop iteration, CLOCK_MONOTONIC
    int64_t waitedNs = 0;                 // waited since then
    int64_t longestBusyNs = 0;            // the longest iteration less its waits, after the first frame
    int64_t longestBusyRealtimeNs = 0;    // when that iteration ended, CLOCK_REALTIME
    int64_t lastIterationCpuNs = -1;      // the program thread's CPU time at the last iteration's start
    int64_t mostCpuNs = 0;                // the most CPU time one iteration used, after the first frame
    std::vector<std::pair<int64_t, int64_t>> stalls;  // (CLOCK_REALTIME at the end, busy ns) over kStallNs; bounded
    uint64_t windowMoves = 0;         // moves the window drag asked for
    uint64_t windowDragHandOvers = 0; // drags the window manager was given
    bool wasAdding = false;               // an add was bringing rows in at the last iteration
    bool wasMeasuring = false;            // rows were waiting for their length and tags then
    int64_t addsDoneRealtimeNs = 0;       // when an add last finished, CLOCK_REALTIME
    int64_t measuringDoneRealtimeNs = 0;  // when the last row still to read was read
    std::string player;               // the player's lines, taken when the loop ends
};

TestStats gStats;

int64_t clockNs(clockid_t clock) {
    timespec now {};
    clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int64_t realtimeNs() { return clockNs(CLOCK_REALTIME); }

// "<realtime ns>:<busy us>" for each stall, comma-separated.
std::string stallList() {
    std::string out;
    for (const auto& [at, busy] : gStats.stalls) {
        if (!out.empty()) out += ',';
        out += std::to_string(at);
        out += ':';
        out += std::to_string(busy / 1000);
    }
    return out;
}

void writeText(const char* path, const std::string& text) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

std::string escapeDumpLine(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void notePresentForTests(PresentOutcome outcome) {
    if (outcome == PresentOutcome::Unchanged) {
        ++gStats.unchangedFrames;
        return;
    }
    gStats.lastFrameRealtimeNs = realtimeNs();
    if (gStats.frames == 0) gStats.firstSwapRealtimeNs = gStats.lastFrameRealtimeNs;
    ++gStats.frames;
    if (outcome == PresentOutcome::Partial || outcome == PresentOutcome::PaintedOnCpu) ++gStats.partialFrames;
    if (outcome == PresentOutcome::PaintedOnCpu) ++gStats.cpuPaintedFrames;
}

void noteIdleTickForTests() { ++gStats.idleTicks; }

void noteLoopIterationForTests(bool chooserOpen) {
    static const bool wanted = [] {
        const char* path = std::getenv("TESSRA_TEST_STATS");
        return path != nullptr && path[0] != '\0';
    }();
    if (!wanted) return;
    constexpr int64_t kSettleNs = 1000000000;
    constexpr int64_t kStallNs = 8000000;  // half a 60 Hz frame
    constexpr size_t kMostStalls = 1000;
    const int64_t now = clockNs(CLOCK_MONOTONIC);
    const int64_t last = gStats.lastIterationNs;
    gStats.lastIterationNs = now;
    const int64_t cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
    if (last >= 0 && gStats.frames > 0) {
        const int64_t busy = now - last - gStats.waitedNs;
        if (busy > gStats.longestBusyNs) {
            gStats.longestBusyNs = busy;
            gStats.longestBusyRealtimeNs = realtimeNs();
        }
        if (busy > kStallNs && gStats.stalls.size() < kMostStalls) gStats.stalls.emplace_back(realtimeNs(), busy);
        gStats.mostCpuNs = std::max(gStats.mostCpuNs, cpu - gStats.lastIterationCpuNs);
    }
    gStats.lastIterationCpuNs = cpu;
    gStats.waitedNs = 0;
    const PlayerState& player = playerState();
    if (gStats.wasAdding && !player.adding.running) gStats.addsDoneRealtimeNs = realtimeNs();
    if (gStats.wasMeasuring && player.rowsToMeasure == 0) gStats.measuringDoneRealtimeNs = realtimeNs();
    gStats.wasAdding = player.adding.running;
    gStats.wasMeasuring = player.rowsToMeasure > 0;
    // The iteration that opened the chooser, those it was open in, and the
    // one that took its answer all count.
    const bool counted = chooserOpen || gStats.chooserOpenLastIteration;
    if (chooserOpen && !gStats.chooserOpenLastIteration) gStats.chooserOpenedNs = last;
    gStats.chooserOpenLastIteration = chooserOpen;
    if (chooserOpen) ++gStats.chooserIterations;
    if (!counted || last < 0) return;
    const int64_t gap = now - last;
    gStats.chooserLongestGapNs = std::max(gStats.chooserLongestGapNs, gap);
    if (last - gStats.chooserOpenedNs >= kSettleNs)
        gStats.chooserSettledLongestGapNs = std::max(gStats.chooserSettledLongestGapNs, gap);
}

void noteWindowMoveForTests() { ++gStats.windowMoves; }

void noteWindowDragHandOverForTests() { ++gStats.windowDragHandOvers; }

void noteLoopWaitForTests(double seconds) { gStats.waitedNs += static_cast<int64_t>(seconds * 1e9); }

bool testForbidsDrawing() {
    static const bool forbidden = [] {
        const char* value = std::getenv("TESSRA_TEST_NO_DRAW");
        return value != nullptr && value[0] == '1';
    }();
    return forbidden;
}

void notePlayerStateForTests() {
    const PlayerState& player = playerState();
    // The position the last update read; -1 before anything played and after a stop.
    const int64_t positionMs =
        player.seekBarShown && player.isPlaying ? static_cast<int64_t>(player.positionMs) : -1;
    std::string text = "playerIndex=" + std::to_string(player.currentIndex) +
                       "\nplayerPositionMs=" + std::to_string(positionMs) +
                       "\nnowPlaying=" + escapeDumpLine(nowPlayingTitle(player)) +
                       "\nvolumePercent=" + std::to_string(static_cast<int>(player.volume * 100.0f + 0.5f)) +
                       "\nmuted=" + std::to_string(player.muted) + "\nrepeat=" + std::to_string(player.repeat) +
                       "\nrepeatAll=" + std::to_string(player.repeatAll) +
                       "\nshuffle=" + std::to_string(player.shuffle) +
                       "\nrows=" + std::to_string(player.tracks.size()) + "\n";
    for (size_t row = 0; row < player.tracks.size(); ++row) {
        text += "row" + std::to_string(row) + "=" + escapeDumpLine(player.tracks[row].title) + "\t" +
                player.tracks[row].durationText + "\n";
        if (!player.tracks[row].missingReason.empty())
            text += "missing" + std::to_string(row) + "=" + escapeDumpLine(player.tracks[row].missingReason) + "\n";
    }
    // The glyphs added for text beyond the default font's, before frames.
    const UiFonts& fonts = uiContext().fonts;
    text = "glyphAdditions=" + std::to_string(fonts.additions) +
           "\nglyphAdditionLastUs=" + std::to_string(static_cast<int64_t>(fonts.lastAdditionSeconds * 1e6)) +
           "\nglyphAdditionLongestUs=" + std::to_string(static_cast<int64_t>(fonts.longestAdditionSeconds * 1e6)) +
           "\natlasGlyphs=" + std::to_string(fonts.glyphs.size()) + "\n" + text;
    gStats.player = text;
}

void writeTestDumpIfRequested() {
    if (const char* path = std::getenv("TESSRA_TEST_DUMP"); path != nullptr && path[0] != '\0') {
        std::string text;
        if (messageLog().droppedLines > 0) text += droppedLinesNote(messageLog().droppedLines) + "\n";
        for (const std::string& line : messageLog().lines) text += escapeDumpLine(line) + "\n";
        writeText(path, text);
    }
    if (const char* path = std::getenv("TESSRA_TEST_STATS"); path != nullptr && path[0] != '\0') {
        writeText(path, "firstSwapRealtimeNs=" + std::to_string(gStats.firstSwapRealtimeNs) +
                            "\nlastFrameRealtimeNs=" + std::to_string(gStats.lastFrameRealtimeNs) +
                            "\nframes=" + std::to_string(gStats.frames) +
                            "\npartialFrames=" + std::to_string(gStats.partialFrames) +
                            "\ncpuPaintedFrames=" + std::to_string(gStats.cpuPaintedFrames) +
                            "\nunchangedFrames=" + std::to_string(gStats.unchangedFrames) +
                            "\nidleTicks=" + std::to_string(gStats.idleTicks) +
                            "\nchooserIterations=" + std::to_string(gStats.chooserIterations) +
                            "\nchooserLongestGapUs=" + std::to_string(gStats.chooserLongestGapNs / 1000) +
                            "\nchooserSettledLongestGapUs=" +
                            std::to_string(gStats.chooserSettledLongestGapNs / 1000) +
                            "\nlongestBusyUs=" + std::to_string(gStats.longestBusyNs / 1000) +
                            "\nlongestBusyRealtimeNs=" + std::to_string(gStats.longestBusyRealtimeNs) +
                            "\nmostIterationCpuUs=" + std::to_string(gStats.mostCpuNs / 1000) +
                            "\nstalls=" + stallList() +
                            "\nwindowMoves=" + std::to_string(gStats.windowMoves) +
                            "\nwindowDragHandOvers=" + std::to_string(gStats.windowDragHandOvers) +
                            "\naddsDoneRealtimeNs=" + std::to_string(gStats.addsDoneRealtimeNs) +
                            "\nmeasuringDoneRealtimeNs=" + std::to_string(gStats.measuringDoneRealtimeNs) + "\n" +
                            gStats.player);
    }
}
