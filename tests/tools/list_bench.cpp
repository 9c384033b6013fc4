// A long list, measured (not a test; scripts/bench_list.sh runs it):
//   1. start-up, exec to the first presented frame, with none and with N
//      remembered rows (a version 2 settings file: paths three folders deep,
//      sorted by title descending, shuffle on, the list shown), median of R
//      interleaved runs under a private Xvfb;
//   2. in this process, on the player and the panels over the offline
//      output (no GL, as bench/player_bench's UiFrame): a filter keystroke
//      to the redrawn list (the intent plus the next UI frame) for each
//      letter typed and erased, and one UI frame with the list shown and
//      nothing changing.
// Usage: list_bench <tessra binary> <shaders dir> <audio file> [rows] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/player_settings.h"
#include "audio/player_intents.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"
#include "tests/tools/startup_timing.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/tests/headless_ui.h"
#include "ui/ui_context.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "<root>/Artist 12/Album 3/07 Track 1234.mp3": ten tracks an album, ten
// albums an artist.
std::string nestedPath(const std::string& root, int i, const std::string& extension) {
    return root + "/Artist " + std::to_string(i / 100) + "/Album " + std::to_string(i / 10 % 10) + "/" +
           std::to_string(i % 10) + " Track " + std::to_string(i) + extension;
}

// A working folder whose settings remember `rows` links to one audio file.
std::string prepareLibrary(const std::string& audioFile, int rows) {
    const std::string work = makeTempDir("tessra-list-bench-");
    PlayerSettings settings;
    settings.showAudioLibrary = true;
    if (rows > 0) {
        settings.shuffle = true;
        settings.sort = {TrackSortField::Title, true};
        // Title descending: the added rows from the last to the first, then the built-in ones.
        for (int i = rows - 1; i >= 0; --i) settings.shownOrder.push_back(static_cast<uint32_t>(kBuiltInTrackCount + i));
        for (uint32_t i = 0; i < kBuiltInTrackCount; ++i) settings.shownOrder.push_back(i);
    }
    for (int i = 0; i < rows; ++i) {
        const std::string path = nestedPath(work + "/music", i, fs::path(audioFile).extension().string());
        fs::create_directories(fs::path(path).parent_path());
        // A hard link is a file like any other; a symbolic link (on another
        // file system) costs a second lookup at every check.
        std::error_code linked;
        fs::create_hard_link(audioFile, path, linked);
        if (linked) fs::create_symlink(audioFile, path);
        settings.trackPaths.push_back(path);
    }
    std::string reason;
    if (!savePlayerSettingsTo(work + "/config/tessra/settings", settings, &reason))
        std::fprintf(stderr, "cannot write the settings: %s\n", reason.c_str());
    return work;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void drawPanels() {
    playerUpdate();
    drawAudioPlayerWindow();
    drawAudioSelectionWindow();
}

// What the remembered rows add to a start before the first frame, on the
// program thread: reading the settings file, and putting the rows back
// (median of `runs`).
void measureRestore(const std::string& work, int runs) {
    std::vector<double> loads, restores, parses;
    std::ifstream file(work + "/config/tessra/settings", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (int i = 0; i < runs; ++i) {
        PlayerSettings parsed;
        const auto parseStart = Clock::now();
        parsePlayerSettings(text, parsed);
        parses.push_back(ms(Clock::now() - parseStart));
        playerCreate({PlayerOutput::Offline, 2, nullptr});
        const auto start = Clock::now();
        const PlayerSettingsLoad load = loadPlayerSettingsFrom(work + "/config/tessra/settings");
        const auto loaded = Clock::now();
        PlayerRestore restore;
        restore.trackPaths = load.settings.trackPaths;
        restore.shuffle = load.settings.shuffle;
        restore.sort = load.settings.sort;
        restore.shownOrder = load.settings.shownOrder;
        playerRestore(restore);
        const auto restored = Clock::now();
        loads.push_back(ms(loaded - start));
        restores.push_back(ms(restored - loaded));
        playerDestroy();
    }
    std::printf("in process, the remembered rows before the first frame (median of %d):\n", runs);
    std::printf("  reading and parsing the settings file:           %.1f ms (parsing alone %.1f ms;\n"
                "    remembered files that have gone are looked for later, on the worker)\n",
                medianOf(loads), medianOf(parses));
    std::printf("  putting the rows back (sorted, shuffle on):       %.1f ms\n", medianOf(restores));
}

void measureInProcess(int rows) {
    playerCreate({PlayerOutput::Offline, 2, nullptr});
    createUiContext();
    std::vector<std::string> paths;
    for (int i = 0; i < rows; ++i) paths.push_back(nestedPath("/nowhere/music", i, ".mp3"));
    const auto addStart = Clock::now();
    playerAddFiles(paths);
    const double addMs = ms(Clock::now() - addStart);
    // None of them exists: each is measured as "--:--" in the background.
    for (bool pending = true; pending;) {
        playerUpdate();
        pending = false;
        for (const TrackRecord& row : playerState().tracks) pending = pending || row.durationPending;
        if (pending) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    HeadlessUi ui;
    for (int i = 0; i < 10; ++i) ui.frame(drawPanels);

    // Typing "track 99" letter by letter, then erasing it.
    const std::string typed = "track 99";
    std::vector<double> keystrokes;
    std::vector<int32_t> shown;
    const auto keystroke = [&](const std::string& filter) {
        const auto start = Clock::now();
        playerSetFilter(filter);
        ui.frame(drawPanels);
        keystrokes.push_back(ms(Clock::now() - start));
        shown.push_back(shownRowCount(playerState()));
    };
    for (size_t n = 1; n <= typed.size(); ++n) keystroke(typed.substr(0, n));
    for (size_t n = typed.size(); n-- > 0;) keystroke(typed.substr(0, n));
    std::printf("  each keystroke, ms:");
    for (const double k : keystrokes) std::printf(" %.2f", k);
    std::printf("\n");

    // A header click (a sort, then the frame that shows it), a drag of the
    // last row to the top of the added ones, and the sort undone.
    const auto timed = [&](auto intent) {
        const auto start = Clock::now();
        intent();
        ui.frame(drawPanels);
        return ms(Clock::now() - start);
    };
    const double sortMs = timed([] { playerSortRows({TrackSortField::Title, true}); });
    const double unsortMs = timed([] { playerSortRows({}); });
    const double dragMs = timed([rows] { playerMoveRow(kBuiltInTrackCount + rows - 1, kBuiltInTrackCount); });

    std::vector<double> frames;
    for (int i = 0; i < 2000; ++i) {
        const auto start = Clock::now();
        ui.frame(drawPanels);
        frames.push_back(ms(Clock::now() - start));
    }
    std::sort(frames.begin(), frames.end());

    std::printf("in process, %d added rows (no GL):\n", rows);
    std::printf("  adding them (one intent):              %.1f ms\n", addMs);
    std::printf("  filter keystroke to the redrawn list:  median %.2f ms, worst %.2f ms over %zu keystrokes\n",
                medianOf(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()), keystrokes.size());
    std::printf("    rows shown as \"%s\" was typed:", typed.c_str());
    for (size_t i = 0; i < typed.size(); ++i) std::printf(" %d", shown[i]);
    std::printf("\n");
    std::printf("  sort by title (header click to the redrawn list): %.1f ms; back to unsorted: %.1f ms\n", sortMs,
                unsortMs);
    std::printf("  a row dragged from the end to the top:  %.1f ms\n", dragMs);
    std::printf("  one UI frame, list shown, unchanged:   median %.3f ms, 99th percentile %.3f ms\n",
                frames[frames.size() / 2], frames[frames.size() * 99 / 100]);
    destroyUiContext();
    playerDestroy();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tessra> <shaders dir> <audio file> [rows] [runs]\n", argv[0]);
        return 2;
    }
    const int rows = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10000;
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    measureInProcess(rows);

    const std::string empty = prepareLibrary(argv[3], 0);
    const std::string full = prepareLibrary(argv[3], rows);
    measureRestore(full, runs);
    std::printf("settings file with %d rows: %ju bytes\n", rows,
                static_cast<uintmax_t>(fs::file_size(full + "/config/tessra/settings")));
    const StartupPairs pairs = interleavedStartups(argv[1], argv[2], empty, full, runs);
    const std::vector<double>& none = pairs.first;
    const std::vector<double>& many = pairs.second;
    std::printf("start-up, exec to first presented frame, median of %zu interleaved runs:\n", none.size());
    std::printf("  no remembered rows:        %.1f ms\n", medianOf(none));
    std::printf("  %d remembered rows:     %.1f ms (%+.1f ms)\n", rows, medianOf(many), medianOf(many) - medianOf(none));
    fs::remove_all(empty);
    fs::remove_all(full);
    return 0;
}
