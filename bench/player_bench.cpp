// The player's own costs:
//   ClickToFirstMixedSample  a click on a row (choose + play, load included) until
//                            the mixer has sent the track's first samples out,
//                            on the real-time silent output; an added file is
//                            opened on the player's worker and started by the
//                            update that takes the result, as in the program
//   UiFrame                  CPU of one UI frame from NewFrame to Render (no GL),
//                            with the Audio Selection list shown and 1,000 added rows
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/player_intents.h"
#include "audio/player_view.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/tests/headless_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every length measured: no worker job may run during the timed part.
void awaitMeasuredRows() {
    for (;;) {
        playerUpdate();
        bool pending = false;
        for (const TrackRecord& row : playerState().tracks) pending = pending || row.durationPending;
        if (!pending) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Arg 0: built-in row 0; arg 1: a 10-minute 192 kbit/s MP3 added as row 3.
void ClickToFirstMixedSample(benchmark::State& state) {
    playerCreate({PlayerOutput::Silent, 2, nullptr});
    if (!playerAwaitOutput(10.0)) {
        state.SkipWithError("the sound output did not start");
        playerDestroy();
        return;
    }
    int32_t row = 0;
    if (state.range(0) == 1) {
        playerAddFiles({std::string(TESSRA_BENCH_FIXTURES) + "/bench_10min_192k.mp3"});
        awaitMeasuredRows();
        row = 3;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        playerPlayRow(row);
        // The frame loop's updates: they start an opened file and read the
        // position the mixer has reached.
        do {
            std::this_thread::yield();
            playerUpdate();
        } while (playerState().positionMs == 0 && (playerState().isPlaying || playerState().opening));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!playerState().isPlaying) {
            state.SkipWithError("the row did not play");
            break;
        }
        playerStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the stop ramp finish
    }
    playerDestroy();
}
BENCHMARK(ClickToFirstMixedSample)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"added_10min"})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void UiFrame(benchmark::State& state) {
    playerCreate({PlayerOutput::Offline, 0, nullptr});
    std::vector<std::string> paths;
    for (int i = 0; i < state.range(0); ++i) paths.push_back("/music/album/track " + std::to_string(i) + ".mp3");
    playerAddFiles(paths);
    awaitMeasuredRows();  // none of them exists: each row reads "--:--"
    playerPlayRow(0);
    HeadlessUi ui;
    const auto draw = [] {
        playerUpdate();
        drawAudioPlayerWindow();
        drawAudioSelectionWindow();
    };
    ui.frame(draw);
    for (auto _ : state)
        ui.frame(draw);
    playerDestroy();
}
BENCHMARK(UiFrame)->Arg(0)->Arg(1000)->ArgNames({"added_rows"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
