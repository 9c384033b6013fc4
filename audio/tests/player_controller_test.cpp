// The player controller: what each intent logs and leaves behind, and the
// rules that run in playerUpdate() with no frame drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "audio/player_controller.h"
#include "audio/tests/engine_test_support.h"

using Lines = std::vector<std::string>;

namespace {

const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";

class PlayerControllerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        playerController().watch = PlayStateWatch{};
        playerController().spectrumShown = true;
    }

    // A 3.5 s added file, row 3, so a test can run a track to its end.
    std::string addShortTrack() {
        const std::string path = fixturePath("tones_22050_mono.mp3");
        playerAddFiles({path});
        return path;
    }

    float channelGain() {
        float gain = -1.0f;
        sndChannelGetVolume(audioEngine().channel, &gain);
        return gain;
    }
    bool channelMuted() {
        bool muted = false;
        sndChannelGetMute(audioEngine().channel, &muted);
        return muted;
    }
};

// ---- Intents ------------------------------------------------------------------------

enum class Start { NothingChosen, FirstRowPlaying, FirstRowPaused, FirstRowStopped };

struct IntentCase {
    const char* name;
    Start start;
    std::function<void()> intent;
    Lines lines;                 // what the intent logs, in order
    bool playing;                // isPlaying afterwards
    int32_t row;                 // currentIndex afterwards
    std::string title;           // nowPlayingTitle afterwards
};

void PrintTo(const IntentCase& c, std::ostream* out) { *out << c.name; }

class IntentTest : public PlayerControllerTest, public ::testing::WithParamInterface<IntentCase> {};

TEST_P(IntentTest, LogsAndLeavesThePlayerAsTheButtonDoes) {
    const IntentCase& c = GetParam();
    if (c.start != Start::NothingChosen) {
        playerPlayRow(0);
        ASSERT_TRUE(playerState().isPlaying);
        if (c.start == Start::FirstRowPaused) playerTogglePause();
        if (c.start == Start::FirstRowStopped) playerStop();
    }
    playerUpdate();
    newLines();
    const uint64_t revision = playerRevision();

    c.intent();

    EXPECT_EQ(newLines(), c.lines);
    const PlayerState& p = playerState();
    EXPECT_EQ(p.isPlaying, c.playing);
    EXPECT_EQ(p.currentIndex, c.row);
    EXPECT_EQ(p.nowPlayingTitle, c.title);
    EXPECT_GT(playerRevision(), revision) << "the screen must learn of every intent";
}

const Lines kStopLines{"Sound stopped.", "Audio stopped and visualizer reset."};
const Lines kPlayFirstLines{kFirst + " loaded successfully.", "Sound is playing.", kFirst + " is now playing."};
const std::string kNoTrack = "No Track Loaded";

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Intents, IntentTest,
    ::testing::Values(
        IntentCase{"PlayWithNothingChosen", Start::NothingChosen, playerPlay,
                   {"Play button clicked.", "No audio selected."}, false, -1, kNoTrack},
        IntentCase{"PlayRowFromNothing", Start::NothingChosen, [] { playerPlayRow(1); },
                   {"Audio stopped and visualizer reset.", kSecond + " loaded successfully.",
                    "Sound is playing.", kSecond + " is now playing."},
                   true, 1, kSecond},
        IntentCase{"ChooseRowWhilePlaying", Start::FirstRowPlaying, [] { playerChooseRow(1); },
                   kStopLines, false, 1, kNoTrack},
        IntentCase{"ChooseRowOutOfRange", Start::FirstRowPlaying, [] { playerChooseRow(7); }, {}, true, 0,
                   kFirst},
        IntentCase{"PlayWhilePlayingRestarts", Start::FirstRowPlaying, playerPlay,
                   join({{"Play button clicked."}, kStopLines, kPlayFirstLines}), true, 0, kFirst},
        IntentCase{"Pause", Start::FirstRowPlaying, playerTogglePause, {"Sound paused."}, true, 0, kFirst},
        IntentCase{"PlayPauseWhilePlayingPauses", Start::FirstRowPlaying, playerPlayPause, {"Sound paused."},
                   true, 0, kFirst},
        IntentCase{"PlayPauseWhilePausedResumes", Start::FirstRowPaused, playerPlayPause, {"Sound resumed."},
                   true, 0, kFirst},
        IntentCase{"PlayPauseWhileStoppedPlays", Start::FirstRowStopped, playerPlayPause,
                   join({{"Play button clicked."}, kPlayFirstLines}), true, 0, kFirst},
        IntentCase{"ResumeWhilePausedResumes", Start::FirstRowPaused, playerResume, {"Sound resumed."}, true, 0,
                   kFirst},
        IntentCase{"ResumeWhilePlayingDoesNothing", Start::FirstRowPlaying, playerResume, {}, true, 0, kFirst},
        IntentCase{"ResumeWhileStoppedPlays", Start::FirstRowStopped, playerResume,
                   join({{"Play button clicked."}, kPlayFirstLines}), true, 0, kFirst},
        IntentCase{"PauseOnlyWhilePlayingPauses", Start::FirstRowPlaying, playerPause, {"Sound paused."}, true,
                   0, kFirst},
        IntentCase{"PauseOnlyWhilePausedDoesNothing", Start::FirstRowPaused, playerPause, {}, true, 0, kFirst},
        IntentCase{"PauseOnlyWhileStoppedDoesNothing", Start::FirstRowStopped, playerPause, {}, false, 0,
                   kNoTrack},
        IntentCase{"PauseWhileStoppedSaysNothing", Start::FirstRowStopped, playerTogglePause, {}, false, 0,
                   kNoTrack},
        IntentCase{"Stop", Start::FirstRowPlaying, playerStop, kStopLines, false, 0, kNoTrack},
        IntentCase{"Next", Start::FirstRowPlaying, playerNext,
                   join({{"Current track index (before Next): 0", "Current track index (after Next): 1"},
                         kStopLines,
                         {kSecond + " loaded successfully.", "Sound is playing.", kSecond + " is now playing."}}),
                   true, 1, kSecond},
        IntentCase{"Previous", Start::FirstRowPlaying, playerPrevious,
                   join({{"Current track index (before Previous): 0", "Current track index (after Previous): 2"},
                         kStopLines,
                         {"Tidal Glass by Tidal Glass loaded successfully.", "Sound is playing.",
                          "Tidal Glass by Tidal Glass is now playing."}}),
                   true, 2, "Tidal Glass by Tidal Glass"},
        IntentCase{"Volume", Start::FirstRowPlaying, [] { playerSetVolume(0.3f); }, {"Volume set to 0.300000"},
                   true, 0, kFirst},
        IntentCase{"VolumeTypedAboveTheRange", Start::FirstRowPlaying, [] { playerSetVolume(8.0f); },
                   {"Volume set to 1.000000"}, true, 0, kFirst},
        IntentCase{"VolumeTypedBelowTheRange", Start::FirstRowPlaying, [] { playerSetVolume(-1.0f); },
                   {"Volume set to 0.000000"}, true, 0, kFirst},
        IntentCase{"VolumeWithNothingPlayedSaysNothing", Start::NothingChosen, [] { playerSetVolume(0.3f); }, {},
                   false, -1, kNoTrack},
        IntentCase{"Mute", Start::FirstRowPlaying, playerToggleMute, {"Audio muted."}, true, 0, kFirst},
        IntentCase{"MuteAfterStopSaysNothing", Start::FirstRowStopped, playerToggleMute, {}, false, 0, kNoTrack},
        IntentCase{"Repeat", Start::NothingChosen, playerToggleRepeat, {"Repeat mode enabled."}, false, -1,
                   kNoTrack},
        IntentCase{"RepeatAll", Start::NothingChosen, playerToggleRepeatAll, {"Repeat all mode enabled."}, false,
                   -1, kNoTrack},
        IntentCase{"SeekSaysNothing", Start::FirstRowPlaying, [] { playerSeekMs(60000); }, {}, true, 0, kFirst},
        IntentCase{"RemoveABuiltInRowDoesNothing", Start::FirstRowPlaying, playerRemoveChosenRow, {}, true, 0,
                   kFirst},
        IntentCase{"AddFilesSaysNothingAndPlaysNothing", Start::NothingChosen,
                   [] { playerAddFiles({fixturePath("sine1k_44100_stereo.wav")}); }, {}, false, -1, kNoTrack},
        // A play that fails is not reported as playing and does not count as it.
        IntentCase{"PlayThatFails", Start::FirstRowStopped,
                   [] {
                       sndTestFailNext(SND_FAIL_PLAY_SOUND);
                       playerPlay();
                   },
                   {"Play button clicked.", kFirst + " loaded successfully.", "Failed to play sound."}, false, 0,
                   kNoTrack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerControllerTest, PausedIsTrueOnlyForAPausedTrack) {
    EXPECT_FALSE(playerPaused()) << "nothing played yet";
    playerPlayRow(0);
    EXPECT_FALSE(playerPaused());
    playerTogglePause();
    EXPECT_TRUE(playerPaused());
    playerTogglePause();
    EXPECT_FALSE(playerPaused());
    playerTogglePause();
    playerStop();
    EXPECT_FALSE(playerPaused()) << "a stopped track is not paused, even if it was when it stopped";
}

TEST_F(PlayerControllerTest, VolumeAndMuteTheControlsShowCarryToTheNextTrack) {
    playerSetVolume(0.25f);
    playerToggleMute();
    playerPlayRow(0);
    EXPECT_FLOAT_EQ(channelGain(), 0.25f);
    EXPECT_TRUE(channelMuted());

    playerSetMuted(false);
    playerSetMuted(false);  // already unmuted: nothing to do
    playerNext();
    EXPECT_FLOAT_EQ(channelGain(), 0.25f);
    EXPECT_FALSE(channelMuted());
    EXPECT_EQ(std::count(messageLog().lines.begin(), messageLog().lines.end(), std::string("Audio unmuted.")), 1);

    playerSetVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(playerState().volume, 0.0f);
}

TEST_F(PlayerControllerTest, RemovingTheChosenAddedRowStopsAndForgetsIt) {
    addShortTrack();
    playerPlayRow(3);
    newLines();
    playerRemoveChosenRow();
    EXPECT_EQ(newLines(), kStopLines);
    EXPECT_EQ(playerState().tracks.size(), 3u);
    EXPECT_EQ(playerState().currentIndex, -1);
}

// ---- Rules without frames ------------------------------------------------------------

TEST_F(PlayerControllerTest, UpdatesAloneEndRepeatOrAdvanceATrack) {
    addShortTrack();
    const struct {
        const char* name;
        bool repeat;
        bool repeatAll;
        Lines lines;  // logged by the update that sees the end
        bool playing;
        int32_t row;
        std::string title;
    } cases[] = {
        {"both off: stop, row stays chosen", false, false,
         {"Sound has stopped", "Sound stopped.", "Audio stopped and visualizer reset."}, false, 3, kNoTrack},
        {"repeat: back to the start", true, false, {"Sound has stopped"}, true, 3, "tones_22050_mono"},
        {"repeat all on the last row: wrap to row 0", false, true,
         join({{"Sound has stopped"}, kStopLines, kPlayFirstLines}), true, 0, kFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerState().repeat = false;  // a single pass, so the channel parks at its end
        playerPlayRow(3);
        playerState().repeat = c.repeat;
        playerState().repeatAll = c.repeatAll;
        playerUpdate();
        newLines();
        EXPECT_NEAR(playerSecondsUntilDue(), 3.5, 0.05);

        renderMs(3700);
        EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "a parked pass is due at once";
        const uint64_t revision = playerRevision();
        playerUpdate();
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_GT(playerRevision(), revision);
        const PlayerState& p = playerState();
        EXPECT_EQ(p.isPlaying, c.playing);
        EXPECT_EQ(p.currentIndex, c.row);
        EXPECT_EQ(p.nowPlayingTitle, c.title);
        // What the panel shows was read after the rule, not before it.
        EXPECT_LT(p.elapsedSeconds, 0.1f);
        if (c.playing) {
            EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "the watch has a start to log";
            playerUpdate();
            EXPECT_EQ(newLines(), Lines{"Sound is playing in the background"});
        }
        playerStop();
        playerUpdate();
    }
}

TEST_F(PlayerControllerTest, NothingIsDueWhilePausedOrStoppedAndQuietUpdatesChangeNothing) {
    EXPECT_TRUE(std::isinf(playerSecondsUntilDue()));
    playerPlayRow(0);
    playerUpdate();
    playerTogglePause();
    playerUpdate();
    EXPECT_TRUE(std::isinf(playerSecondsUntilDue()));
    const uint64_t revision = playerRevision();
    renderMs(100);
    playerUpdate();
    playerUpdate();
    EXPECT_EQ(playerRevision(), revision) << "a paused track gives the screen nothing new";
}

TEST_F(PlayerControllerTest, ASpectrumNobodySeesIsLeftAloneUntilShownAgain) {
    addShortTrack();  // a sweep: every stretch has a spectrum of its own
    playerPlayRow(3);
    renderMs(300);
    playerUpdate();
    const std::vector<float> heard(playerState().spectrumLevels, playerState().spectrumLevels + kSpectrumBarCount);
    ASSERT_GT(*std::max_element(heard.begin(), heard.end()), 0.0f);

    playerSetSpectrumShown(false);
    renderMs(500);
    playerUpdate();
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), playerState().spectrumLevels)) << "read while hidden";
    EXPECT_GT(playerState().elapsedSeconds, 0.7f) << "the rest of the update still ran";

    playerSetSpectrumShown(true);
    EXPECT_FALSE(std::equal(heard.begin(), heard.end(), playerState().spectrumLevels))
        << "shown again, the spectrum must be current before the next update";
}

// A sound shorter than a millisecond reads a length of 0 ms: it finishes once,
// and the stopped track is not taken for finishing again in later updates.
TEST_F(PlayerControllerTest, ASubMillisecondTrackStopsOnce) {
    const std::string path = testing::TempDir() + "tessra_twenty_frames.wav";
    {
        const uint32_t frames = 20, rate = 44100, dataBytes = frames * 2;
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);  // PCM
        u16(1);  // mono
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(dataBytes);
        for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(i * 1000));
    }
    playerAddFiles({path});
    playerPlayRow(3);
    ASSERT_TRUE(playerState().isPlaying) << "the library refused the short file";
    renderMs(50);
    newLines();
    for (int i = 0; i < 5; ++i) playerUpdate();
    const Lines lines = newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Sound stopped.")), 1);
    EXPECT_FALSE(playerState().isPlaying);

    // With Repeat on from the start the channel loops by itself: its 0 ms
    // position is not an end, and updates leave it alone.
    playerToggleRepeat();
    playerPlayRow(3);
    playerUpdate();
    const uint64_t revision = playerRevision();
    for (int i = 0; i < 5; ++i) playerUpdate();
    EXPECT_EQ(playerRevision(), revision) << "the end-of-track rule fired on a looping channel";
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_GT(playerSecondsUntilDue(), 0.0) << "a hidden window's loop would spin";
    std::remove(path.c_str());
}

}  // namespace
