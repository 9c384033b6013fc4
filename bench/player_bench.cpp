// The player's own costs:
//   ClickToFirstMixedSample  a click on a row (choose + play, load included) until
//                            the mixer has sent the track's first samples out,
//                            on the real-time silent output
//   UiFrame                  CPU of one UI frame from NewFrame to Render (no GL),
//                            with the Audio Selection list shown and 1,000 added rows
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/playback.h"
#include "audio/player_controller.h"
#include "audio/player_state.h"
#include "audio/track_files.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/tests/headless_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

void startEngine(unsigned flags) {
    resetPlayerState(playerState());
    audioEngine() = AudioEngine{};
    initAudioEngine(audioEngine(), flags);
}

// Arg 0: built-in row 0; arg 1: a 10-minute 192 kbit/s MP3 added as row 3.
void ClickToFirstMixedSample(benchmark::State& state) {
    startEngine(SND_INIT_SILENT_OUTPUT);
    int row = 0;
    if (state.range(0) == 1) {
        addTrack(std::string(TESSRA_BENCH_FIXTURES) + "/bench_10min_192k.mp3");
        row = 3;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        chooseRow(row);
        playSelected();
        uint32_t position = 0;
        while (sndChannelGetPositionMs(audioEngine().channel, &position) == SND_OK && position == 0)
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        stopPlayback();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the stop ramp finish
    }
    shutdownAudioEngine();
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
    startEngine(SND_INIT_OFFLINE);
    PlayerState& player = playerState();
    for (int i = 0; i < state.range(0); ++i) {
        player.tracks.push_back(
            {"/music/album/track " + std::to_string(i) + ".mp3", "track " + std::to_string(i), "3:21", false});
    }
    chooseRow(0);
    playSelected();
    HeadlessUi ui;
    const auto draw = [] {
        playerUpdate();
        drawAudioPlayerWindow();
        drawAudioSelectionWindow();
    };
    ui.frame(draw);
    for (auto _ : state)
        ui.frame(draw);
    shutdownAudioEngine();
}
BENCHMARK(UiFrame)->Arg(0)->Arg(1000)->ArgNames({"added_rows"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
