// The next track, opened ahead near the end of the playing one: which row
// the rules choose as things change near the end, and the join itself, where
// the channel opened ahead takes over without the sound ever stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "audio/tests/engine_test_support.h"

using Lines = std::vector<std::string>;

namespace {

// Three short added files: rows 3, 4 and 5.
const std::string kRow3 = "sine1k_44100_stereo.wav";       // 3 s
const std::string kRow4 = "ramp_48000.wav";                // 4 s, another rate
const std::string kRow5 = "wav_float32_44100_stereo.wav";  // 2 s
const std::string kBuiltIn0 = "Opening Theme by Velmora Ensemble";

class NextTrackTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        playerAddFiles({fixturePath(kRow3), fixturePath(kRow4), fixturePath(kRow5)});
        playerUpdate();  // their lengths
    }

    // Plays `row` and lets the updates open what comes after it.
    void playRow(int32_t row) {
        playerPlayRow(row);
        settle();
        ASSERT_TRUE(playerState().isPlaying);
    }

    // Updates enough for the worker's answers (run inline) to be taken in.
    void settle() {
        for (int i = 0; i < 3; ++i) playerUpdate();
    }

    // The file name (or built-in id) of the row opened ahead; "" for none.
    static std::string preparedRow() {
        PlayerController& c = playerController();
        if (c.next.rowKey == 0 || !audioEngine().nextChannel) return "";
        for (const TrackRecord& row : c.state.tracks)
            if (row.key == c.next.rowKey) return row.builtIn ? row.id : row.id.substr(row.id.rfind('/') + 1);
        return "?";
    }

    static std::string playingRow() {
        const PlayerState& p = playerState();
        if (!p.isPlaying) return "";
        const TrackRecord& row = p.tracks[static_cast<size_t>(p.currentIndex)];
        return row.builtIn ? row.id : row.id.substr(row.id.rfind('/') + 1);
    }

    // Mixes until the playing track has ended and the updates have followed,
    // at most `maxMs`.
    void playToTheEnd(int maxMs) {
        const SndChannel playing = audioEngine().channel;
        for (int ms = 0; ms < maxMs && audioEngine().channel == playing && playerState().isPlaying; ms += 20) {
            renderMs(20);
            playerUpdate();
        }
    }
};

struct ChangeCase {
    const char* name;
    int32_t start;                  // the row playing when the change comes
    std::function<void()> setUp;    // before it plays
    std::function<void()> change;   // near its end
    std::string prepared;           // opened ahead after the change; "" for none
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class NextTrackChangeTest : public NextTrackTest, public ::testing::WithParamInterface<ChangeCase> {};

// Whatever changes near the end, what is opened ahead is what the rules now
// choose, and the end takes over to exactly that row, with no stop heard.
TEST_P(NextTrackChangeTest, OpensWhatTheRulesNowChooseAndJoinsToIt) {
    const ChangeCase& c = GetParam();
    c.setUp();
    playRow(c.start);
    c.change();
    settle();
    EXPECT_EQ(preparedRow(), c.prepared);
    if (c.prepared.empty() || c.prepared == kBuiltIn0) return;  // a built-in track is minutes long

    const SndChannel waiting = audioEngine().nextChannel;
    newLines();
    playToTheEnd(5000);
    EXPECT_EQ(playingRow(), c.prepared);
    EXPECT_EQ(audioEngine().channel, waiting) << "the channel opened ahead plays on";
    const Lines lines = newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sound has stopped"), 0);
    const std::string& path = playerState().tracks[static_cast<size_t>(playerState().currentIndex)].id;
    EXPECT_EQ(lines, (Lines{"Sound stopped.", "Audio stopped and visualizer reset.", "Track loaded: " + path,
                            "Sound is playing.", path + " is now playing."}));
    settle();
    EXPECT_NE(preparedRow(), "") << "and the row after it is opened in turn";
}

const auto repeatAll = [] { playerSetLoopMode(LoopMode::Playlist); };
const auto playOn = [] { playerSetPlayOn(true); };
const auto nothing = [] {};

INSTANTIATE_TEST_SUITE_P(
    NearTheEnd, NextTrackChangeTest,
    ::testing::Values(
        ChangeCase{"repeat all: the next row", 3, repeatAll, nothing, kRow4},
        ChangeCase{"play on: the next row", 3, playOn, nothing, kRow4},
        ChangeCase{"neither: nothing, the list stops", 3, nothing, nothing, ""},
        ChangeCase{"play on at the last row: nothing", 5, playOn, nothing, ""},
        ChangeCase{"repeat all at the last row: the first row", 5, repeatAll, nothing, kBuiltIn0},
        ChangeCase{"a seek keeps it", 3, repeatAll, [] { playerSeekMs(1000); }, kRow4},
        ChangeCase{"a filter keeps it: playback ignores the filter", 3, repeatAll,
                   [] { playerSetFilter("ramp"); playerSetFilter("float32"); }, kRow4},
        ChangeCase{"next: the row after the new one", 3, repeatAll, [] { playerNext(); }, kRow5},
        ChangeCase{"previous: the row after the new one", 4, repeatAll, [] { playerPrevious(); }, kRow4},
        ChangeCase{"repeat switched on: the row loops, nothing opened", 3, repeatAll,
                   [] { playerSetLoopMode(LoopMode::Track); }, ""},
        ChangeCase{"repeat all switched off", 3, repeatAll, [] { playerSetLoopMode(LoopMode::None); }, ""},
        ChangeCase{"play on switched on", 3, nothing, [] { playerSetPlayOn(true); }, kRow4},
        ChangeCase{"a row moved after the playing one", 3, repeatAll, [] { playerMoveRow(5, 4); }, kRow5},
        ChangeCase{"a row added after the last one", 5, repeatAll,
                   [] {
                       playerAddFiles({fixturePath("fullscale_1500_48000.wav")});
                       playerUpdate();
                   },
                   "fullscale_1500_48000.wav"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return "Case" + std::to_string(info.index); });

// Under Shuffle the row opened ahead is the one the pass plays next, also
// across the end of a pass with Repeat All, where the next pass is drawn
// early: the end then plays that very row.
TEST_F(NextTrackTest, ShuffleOpensThePassesNextRowAndTheEndPlaysIt) {
    playerSetShuffle(true);
    playerSetLoopMode(LoopMode::Playlist);
    playRow(3);
    for (int track = 0; track < 8; ++track) {
        // A built-in track is minutes long: skipped by hand.
        while (playingRow().find(' ') != std::string::npos) {
            playerNext();
            settle();
        }
        const std::string prepared = preparedRow();
        ASSERT_NE(prepared, "") << "track " << track;
        if (prepared.find(' ') != std::string::npos) {
            playerNext();
            settle();
            continue;
        }
        const SndChannel waiting = audioEngine().nextChannel;
        playToTheEnd(5000);
        EXPECT_EQ(playingRow(), prepared) << "track " << track;
        EXPECT_EQ(audioEngine().channel, waiting) << "track " << track;
        settle();
    }
}

// A next row that will not open leaves the end to the usual way: it logs
// why and stops, as an add that fails does; nothing hangs.
TEST_F(NextTrackTest, ANextRowThatWillNotOpenEndsTheUsualWay) {
    playerAddFiles({fixturePath("random.mp3")});  // row 6: not audio
    playerUpdate();
    playerSetPlayOn(true);
    playRow(5);
    EXPECT_EQ(preparedRow(), "");
    EXPECT_TRUE(playerController().next.failed);
    newLines();
    playToTheEnd(3000);
    settle();
    const Lines lines = newLines();
    const std::string bad = fixturePath("random.mp3");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to load track: " + bad), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to load external audio: " + bad), lines.end());
    EXPECT_FALSE(playerState().isPlaying);
}

// Volume, mute and pause reach the waiting channel too, so it takes over as
// the controls show.
TEST_F(NextTrackTest, ControlsReachTheWaitingChannel) {
    playerSetPlayOn(true);
    playRow(3);
    const SndChannel waiting = audioEngine().nextChannel;
    ASSERT_NE(waiting, 0u);
    playerSetVolume(0.25f);
    playerToggleMute();
    float volume = 0;
    bool muted = false, paused = false;
    EXPECT_EQ(sndChannelGetVolume(waiting, &volume), SND_OK);
    EXPECT_EQ(sndChannelGetMute(waiting, &muted), SND_OK);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    EXPECT_TRUE(muted);
    playerTogglePause();
    EXPECT_EQ(sndChannelGetPaused(waiting, &paused), SND_OK);
    EXPECT_TRUE(paused);
    playerTogglePause();
    EXPECT_EQ(sndChannelGetPaused(waiting, &paused), SND_OK);
    EXPECT_FALSE(paused);
    // Stop drops it.
    playerStop();
    EXPECT_EQ(sndChannelGetPaused(waiting, &paused), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(preparedRow(), "");
}

}  // namespace

namespace {

// The next track's ReplayGain is set on its waiting channel, so the gain
// changes exactly at the join; the track that took over keeps it.
TEST_F(NextTrackTest, TheNextTracksGainIsSetBeforeItTakesOver) {
    // Album gain +1.2 dB, held to its album peak of 1.1 by clipping
    // prevention: what Auto gives a list played in order.
    playerAddFiles({fixturePath("rg_flac.flac")});
    playerUpdate();
    playerSetPlayOn(true);
    playRow(5);
    ASSERT_EQ(preparedRow(), "rg_flac.flac");
    const float expected = 1.0f / 1.1f;
    EXPECT_NEAR(audioEngine().nextTrackGain, expected, 1e-4f);
    EXPECT_FLOAT_EQ(audioEngine().trackGain, 1.0f) << "the untagged track plays as it is";
    float volume = 0;
    ASSERT_EQ(sndChannelGetVolume(audioEngine().nextChannel, &volume), SND_OK);
    EXPECT_NEAR(volume, playerState().volume * expected, 1e-4f);

    playToTheEnd(3000);
    ASSERT_EQ(playingRow(), "rg_flac.flac");
    EXPECT_NEAR(audioEngine().trackGain, expected, 1e-4f);
    ASSERT_EQ(sndChannelGetVolume(audioEngine().channel, &volume), SND_OK);
    EXPECT_NEAR(volume, playerState().volume * expected, 1e-4f);
    // A change of the settings reaches the track that took over.
    playerSetReplayGainMode(ReplayGainMode::Off);
    ASSERT_EQ(sndChannelGetVolume(audioEngine().channel, &volume), SND_OK);
    EXPECT_FLOAT_EQ(volume, playerState().volume);
}

}  // namespace
