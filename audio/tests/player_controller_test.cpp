// The player controller: what each intent logs and leaves behind, the files
// opened and measured on the worker, and the rules that run in playerUpdate()
// with no frame drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include "audio/play_state_watch.h"
#include "audio/tests/engine_test_support.h"

using Lines = std::vector<std::string>;

namespace {

// These strings are both the id and the title of a built-in row, so the tables can use one
// constant for the log lines, for chosenRowId() and for nowPlayingTitle().
const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";
const std::string kThird = "Tidal Glass by Tidal Glass";
const std::string kNoTrack = "No Track Loaded";

// The first of these lines appears only when a track was playing. A play that begins with nothing
// playing logs the second line alone, which is why some cases below spell that line out instead of
// using this constant.
const Lines kStopLines{"Sound stopped.", "Audio stopped and visualizer reset."};
const Lines kPlayFirstLines{kFirst + " loaded successfully.", "Sound is playing.", kFirst + " is now playing."};

// Strings the expected lines together in the order given. The order counts, because the result is
// compared with the log as a whole vector: an extra, missing or swapped line fails the case.
Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The helpers below ask the engine's channel directly rather than PlayerState, so that a test can
// hold what is heard against what the state claims.
class PlayerControllerTest : public EngineTest {
protected:
    // A 3.5 s added file, row 3, so a test can run a track to its end.
    std::string addShortTrack() {
        // It becomes row 3 because the built-in tracks hold rows 0 to 2, so this has to be the
        // first add on a fresh player. The returned path is also the row's id. Its length is still
        // unknown here and arrives with the next playerUpdate().
        const std::string path = fixturePath("tones_22050_mono.mp3");
        playerAddFiles({path});
        return path;
    }

    // Takes a pointer to a member and collects that field from every row in list order. Comparing
    // the result with a whole list checks the number of rows and their order along with the
    // values.
    static Lines column(std::string TrackRecord::*field) {
        Lines out;
        for (const TrackRecord& track : playerState().tracks) out.push_back(track.*field);
        return out;
    }

    float channelGain() {
        // No real gain is negative, so if the read writes nothing the -1 stays and fails any
        // expected volume, including an expected 0.
        float gain = -1.0f;
        sndChannelGetVolume(audioEngine().channel, &gain);
        return gain;
    }
    bool channelMuted() {
        bool muted = false;
        sndChannelGetMute(audioEngine().channel, &muted);
        return muted;
    }
    // A paused channel counts as playing here, as it does for isPlaying: the Pause cases expect
    // true from both. Only a stop, an end or a failed start makes it false.
    bool channelPlaying() { return channelIsPlaying(audioEngine().channel); }
};

TEST_F(PlayerControllerTest, StartsWithTheThreeBuiltInRowsAndNothingChosen) {
    const PlayerState& p = playerState();
    EXPECT_EQ(column(&TrackRecord::id), (Lines{kFirst, kSecond, kThird}));
    // Only built-in rows are sure to have equal id and title. An added row has its path as id and
    // takes its title from the file name or the tags.
    EXPECT_EQ(column(&TrackRecord::title), column(&TrackRecord::id));
    EXPECT_EQ(column(&TrackRecord::durationText), (Lines{"2:29", "3:43", "3:29"}));
    // -1 stands for no row chosen. chosenRowId() has to answer it with an empty string, since -1
    // must never be used as an index into tracks.
    EXPECT_EQ(p.currentIndex, -1);
    EXPECT_EQ(chosenRowId(p), "");
    EXPECT_FALSE(chosenRowIsAdded(p));
    EXPECT_EQ(nowPlayingTitle(p), kNoTrack);
    EXPECT_EQ(loopModeOf(p), LoopMode::None);
}

// ---- Intents ------------------------------------------------------------------------

enum class Start { NothingChosen, FirstRowPlaying, FirstRowPaused, FirstRowStopped };

// One start state, one call and everything that must hold afterwards. The table below fills the
// fields by position, so a field added or moved here shifts the meaning of each entry there.
struct IntentCase {
    const char* name;
    Start start;
    std::function<void()> intent;
    Lines lines;                 // what the intent logs, in order
    bool playing;                // isPlaying afterwards, and whether the channel plays
    int32_t row;                 // currentIndex afterwards
    std::string title;           // nowPlayingTitle afterwards
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it a failure would show the struct as raw bytes instead of the case's name.
void PrintTo(const IntentCase& c, std::ostream* out) { *out << c.name; }

class IntentTest : public PlayerControllerTest, public ::testing::WithParamInterface<IntentCase> {};

// Brings the player to the start state, empties the log, runs the single intent and compares. No
// playerUpdate() follows the intent, so the lines and the state checked are those the call itself
// produced; anything that waits for the worker does not show up here.
TEST_P(IntentTest, LogsAndLeavesThePlayerAsTheButtonDoes) {
    const IntentCase& c = GetParam();
    // The three other start states are all reached through row 0. It is a built-in track, which
    // plays within the call, so the assert can follow without an update; paused and stopped then
    // go one intent further.
    if (c.start != Start::NothingChosen) {
        playerPlayRow(0);
        ASSERT_TRUE(playerState().isPlaying);
        if (c.start == Start::FirstRowPaused) playerTogglePause();
        if (c.start == Start::FirstRowStopped) playerStop();
    }
    // The update lets the play-state watch log its own line about the start, and newLines() then
    // throws that line away with the rest of the set-up. Without the update the watch would still
    // have that start to report. The revision is read after both, so only the intent can raise it.
    playerUpdate();
    newLines();
    const uint64_t revision = playerRevision();

    c.intent();

    EXPECT_EQ(newLines(), c.lines);
    const PlayerState& p = playerState();
    EXPECT_EQ(p.isPlaying, c.playing);
    EXPECT_EQ(channelPlaying(), c.playing) << "what is heard must match what is shown";
    EXPECT_EQ(p.currentIndex, c.row);
    // The test for a negative row has to come before the cast: -1 as a size_t is a huge index.
    EXPECT_EQ(chosenRowId(p), c.row < 0 ? "" : p.tracks[static_cast<size_t>(c.row)].id);
    EXPECT_EQ(nowPlayingTitle(p), c.title);
    // This holds even for intents that log nothing and change nothing, such as choosing row 7 of 3
    // or resuming a track that already plays.
    EXPECT_GT(playerRevision(), revision) << "the screen must learn of every intent";
}

// The lambda at the end turns each name into a test name, so names must be unique and made of
// letters, digits and underscores only. Expected values follow from the start on row 0 at volume
// 0.5: a step up gives 0.55, a step down 0.45, Next goes to row 1 and Previous wraps to row 2.
// Typed volumes are clamped before they are logged, so 8.0 is reported as 1.000000.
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
        // Enter: the chosen row as a double click would play it, else the Play button.
        IntentCase{"PlayChosenRowWithNothingChosen", Start::NothingChosen, playerPlayChosenRow,
                   {"Play button clicked.", "No audio selected."}, false, -1, kNoTrack},
        IntentCase{"PlayChosenRowWhileStopped", Start::FirstRowStopped, playerPlayChosenRow,
                   join({kStopLines, kPlayFirstLines}), true, 0, kFirst},
        IntentCase{"PlayChosenRowWhilePausedRestarts", Start::FirstRowPaused, playerPlayChosenRow,
                   join({kStopLines, kPlayFirstLines}), true, 0, kFirst},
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
                         {kThird + " loaded successfully.", "Sound is playing.", kThird + " is now playing."}}),
                   true, 2, kThird},
        IntentCase{"Volume", Start::FirstRowPlaying, [] { playerSetVolume(0.3f); }, {"Volume set to 0.300000"},
                   true, 0, kFirst},
        IntentCase{"VolumeTypedAboveTheRange", Start::FirstRowPlaying, [] { playerSetVolume(8.0f); },
                   {"Volume set to 1.000000"}, true, 0, kFirst},
        IntentCase{"VolumeTypedBelowTheRange", Start::FirstRowPlaying, [] { playerSetVolume(-1.0f); },
                   {"Volume set to 0.000000"}, true, 0, kFirst},
        IntentCase{"VolumeWithNothingPlayedSaysNothing", Start::NothingChosen, [] { playerSetVolume(0.3f); }, {},
                   false, -1, kNoTrack},
        IntentCase{"VolumeStepUp", Start::FirstRowPlaying, [] { playerStepVolume(true); },
                   {"Volume set to 0.550000"}, true, 0, kFirst},
        IntentCase{"VolumeStepDown", Start::FirstRowPlaying, [] { playerStepVolume(false); },
                   {"Volume set to 0.450000"}, true, 0, kFirst},
        IntentCase{"Mute", Start::FirstRowPlaying, playerToggleMute, {"Audio muted."}, true, 0, kFirst},
        IntentCase{"MuteAfterStopSaysNothing", Start::FirstRowStopped, playerToggleMute, {}, false, 0, kNoTrack},
        IntentCase{"Repeat", Start::NothingChosen, playerToggleRepeat, {"Repeat mode enabled."}, false, -1,
                   kNoTrack},
        IntentCase{"RepeatAll", Start::NothingChosen, playerToggleRepeatAll, {"Repeat all mode enabled."}, false,
                   -1, kNoTrack},
        IntentCase{"LoopModePlaylist", Start::FirstRowPlaying, [] { playerSetLoopMode(LoopMode::Playlist); },
                   {"Repeat all mode enabled."}, true, 0, kFirst},
        IntentCase{"SeekSaysNothing", Start::FirstRowPlaying, [] { playerSeekMs(60000); }, {}, true, 0, kFirst},
        IntentCase{"SeekBySaysNothing", Start::FirstRowPlaying, [] { playerSeekBy(-5000); }, {}, true, 0, kFirst},
        IntentCase{"RemoveABuiltInRowDoesNothing", Start::FirstRowPlaying, playerRemoveChosenRow, {}, true, 0,
                   kFirst},
        IntentCase{"AddFilesSaysNothingAndPlaysNothing", Start::NothingChosen,
                   [] { playerAddFiles({fixturePath("sine1k_44100_stereo.wav")}); }, {}, false, -1, kNoTrack},
        // A play that fails is not reported as playing and does not count as it.
        IntentCase{"PlayThatFails", Start::FirstRowStopped,
                   [] {
                       // Armed inside the intent, not before it, because the start state plays row
                       // 0 first and that play would otherwise meet the failure. Only the play
                       // call fails: the load before it still logs its success, and row 0 stays
                       // chosen while the title falls back to no track.
                       sndTestFailNext(SND_FAIL_PLAY_SOUND);
                       playerPlay();
                   },
                   {"Play button clicked.", kFirst + " loaded successfully.", "Failed to play sound."}, false, 0,
                   kNoTrack}),
    [](const auto& info) { return std::string(info.param.name); });

// A row that is not there plays nothing, not the row chosen before.
TEST_F(PlayerControllerTest, PlayingARowThatIsNotThereLeavesThePlayerAlone) {
    // Choosing row 0 first gives a wrong fallback something to play, so falling back to the chosen
    // row would be noticed.
    playerChooseRow(0);
    newLines();
    // -1 is the value for no row, 3 is the first index past the three built-in rows, and 100 is
    // far outside.
    for (int32_t row : {-1, 3, 100}) {
        playerPlayRow(row);
        EXPECT_TRUE(newLines().empty()) << row;
        EXPECT_FALSE(playerState().isPlaying) << row;
        EXPECT_EQ(playerState().currentIndex, 0) << row;
    }
}

TEST_F(PlayerControllerTest, PausedIsTrueOnlyForAPausedTrack) {
    EXPECT_FALSE(playerState().paused) << "nothing played yet";
    playerPlayRow(0);
    EXPECT_FALSE(playerState().paused);
    // The flag has to change within the intent itself, without waiting for an update. The update
    // that follows reads it again from the player and must come to the same answer, or the button
    // would flicker.
    playerTogglePause();
    EXPECT_TRUE(playerState().paused);
    playerUpdate();
    EXPECT_TRUE(playerState().paused) << "the update reads the same";
    playerTogglePause();
    EXPECT_FALSE(playerState().paused);
    // Pausing first means the stop has a set flag to clear; stopping a running track would pass
    // even if stop left the flag alone.
    playerTogglePause();
    playerStop();
    EXPECT_FALSE(playerState().paused) << "a stopped track is not paused, even if it was when it stopped";
    playerUpdate();
    EXPECT_FALSE(playerState().paused);
}

TEST_F(PlayerControllerTest, VolumeAndMuteTheControlsShowCarryToTheNextTrack) {
    // Nothing plays yet, so there is no channel to take these values. They are kept in the state,
    // and the start of row 0 has to apply both to its new channel.
    playerSetVolume(0.25f);
    playerToggleMute();
    EXPECT_TRUE(playerState().muted) << "the choice stands with nothing playing";
    playerPlayRow(0);
    EXPECT_FLOAT_EQ(channelGain(), 0.25f);
    EXPECT_TRUE(channelMuted());

    newLines();
    playerToggleMute();
    // Next starts another track on a channel of its own, which must again be given the volume and
    // the mute state as they stand now.
    playerNext();
    EXPECT_FLOAT_EQ(channelGain(), 0.25f);
    EXPECT_FALSE(channelMuted());
    const Lines lines = newLines();
    // Exactly one, from the toggle: carrying the state over to the next track must not log it a
    // second time.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Audio unmuted.")), 1);

    // Each ordered comparison with NaN is false, so a clamp built from comparisons alone could let
    // it through to the channel. The intent has to end on a real volume, and that is 0.
    playerSetVolume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(playerState().volume, 0.0f);
}

// ReplayGain acts on the channel as volume x factor: at the start of a
// track (from the gains read as the file opened, before the rule's table
// says which one), through a volume change, and on every change of the
// settings while it plays; a built-in track has no tags and plays at the
// volume alone until an untagged gain is set.
TEST_F(PlayerControllerTest, ChannelGainIsTheVolumeTimesTheTracksReplayGain) {
    // About 0.473. Multiplied by the peak of 0.988547 it stays below 1, so clipping prevention has
    // nothing to hold back at this gain.
    const float rgTrack = std::pow(10.0f, -6.5f / 20.0f);  // rg_flac.flac: track -6.5 dB (peak 0.988547)
    // +1.2 dB is a factor of about 1.148, and 1.148 x 1.1 would put the peak at 1.26. Clipping
    // prevention therefore limits the factor to 1 / 1.1, about 0.909.
    const float rgAlbumHeld = 1.0f / 1.1f;                  // album +1.2 dB, held under its peak of 1.1
    playerSetVolume(0.4f);
    playerAddFiles({fixturePath("rg_flac.flac")});
    playerPlayRow(3);
    playerUpdate();
    ASSERT_TRUE(playerState().isPlaying);
    EXPECT_EQ(playerState().replayGain.mode, ReplayGainMode::Auto) << "the default";
    EXPECT_FLOAT_EQ(channelGain(), 0.4f * rgAlbumHeld) << "Auto in order: the album gain";

    newLines();
    playerSetVolume(0.8f);
    EXPECT_FLOAT_EQ(channelGain(), 0.8f * rgAlbumHeld);
    EXPECT_EQ(newLines(), Lines{"Volume set to 0.800000"}) << "the user's volume, not the product";

    // The steps run in order on one playing track, and each keeps the settings left by those
    // before it. A preamp of 3.04 is rounded to 3.0, giving -6.5 + 3.0 = -3.5 dB. One of 20 is
    // held at 15, giving +8.5 dB, a factor of 2.66 that the peak limits to about 1.012 until
    // clipping prevention goes off. Album mode at the end still has that preamp: 1.2 + 15 = 16.2
    // dB.
    const struct {
        const char* name;
        std::function<void()> change;
        Lines lines;
        float factor;
    } steps[] = {
        {"track mode", [] { playerSetReplayGainMode(ReplayGainMode::Track); }, {"ReplayGain mode set to track."},
         rgTrack},
        {"same mode again", [] { playerSetReplayGainMode(ReplayGainMode::Track); }, {}, rgTrack},
        {"preamp", [] { playerSetReplayGainPreamp(3.04f); }, {"ReplayGain preamp set to +3.0 dB."},
         std::pow(10.0f, -3.5f / 20.0f)},
        {"preamp past the peak", [] { playerSetReplayGainPreamp(20.0f); }, {"ReplayGain preamp set to +15.0 dB."},
         1.0f / 0.988547f},
        {"clipping prevention off", [] { playerSetReplayGainClipping(false); },
         {"ReplayGain clipping prevention disabled."}, std::pow(10.0f, 8.5f / 20.0f)},
        {"untagged gain leaves a tagged file", [] { playerSetReplayGainUntagged(-6.0f); },
         {"ReplayGain for untagged files set to -6.0 dB."}, std::pow(10.0f, 8.5f / 20.0f)},
        {"off", [] { playerSetReplayGainMode(ReplayGainMode::Off); }, {"ReplayGain mode set to off."}, 1.0f},
        {"album mode", [] { playerSetReplayGainMode(ReplayGainMode::Album); }, {"ReplayGain mode set to album."},
         std::pow(10.0f, 16.2f / 20.0f)},
    };
    for (const auto& step : steps) {
        // No update runs between the change and the checks, so each setting must reach the playing
        // channel within its own call. Setting a value that already stands logs nothing.
        step.change();
        EXPECT_EQ(newLines(), step.lines) << step.name;
        EXPECT_NEAR(channelGain(), 0.8f * step.factor, 1e-5f) << step.name;
    }

    // The mode is still album and the preamp still +15 dB, yet only the untagged gain of -6 dB
    // counts: 0.8 x 0.501 is about 0.401. The preamp is not added to an untagged track.
    playerPlayRow(0);
    EXPECT_NEAR(channelGain(), 0.8f * std::pow(10.0f, -6.0f / 20.0f), 1e-6f) << "a built-in track is untagged";
    // 0 dB is a factor of exactly 1, so the product can be compared without a tolerance.
    playerSetReplayGainUntagged(0.0f);
    EXPECT_EQ(channelGain(), 0.8f) << "exactly the volume again";
}

// Steps land on the 1 % grid, so repeated steps reach both ends exactly and
// the controller holds them there.
TEST_F(PlayerControllerTest, VolumeStepsAreWholePercentsThatReachBothEndsExactly) {
    // These cases call the step function alone. A step is five points, and the result lies on
    // whole percents: 0.537 and five points make 58.7 %, which lands on 0.59. From 0.02 a step
    // down gives -0.03, so whoever calls the function has to clamp.
    const struct {
        float from;
        bool up;
        float to;
    } cases[] = {
        {0.5f, true, 0.55f},  {0.5f, false, 0.45f},
        {0.537f, true, 0.59f},  // a slider's value joins the grid
        {0.02f, false, -0.03f}, {0.98f, true, 1.03f},  // not clamped: the intent clamps
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(volumeStep(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");

    // From 0.5 ten steps reach 1.0, and two more push against the end. The 25 steps down need only
    // 20. Both ends are compared exactly, because rounding errors must not add up over the steps.
    for (int i = 0; i < 12; ++i) playerStepVolume(true);
    EXPECT_EQ(playerState().volume, 1.0f);
    for (int i = 0; i < 25; ++i) playerStepVolume(false);
    EXPECT_EQ(playerState().volume, 0.0f);
    // One step up from the bottom gives 0.05 at once: the steps that went beyond 0 were not saved
    // up.
    playerStepVolume(true);
    EXPECT_FLOAT_EQ(playerState().volume, 0.05f);
}

// ---- Seeking by an offset ------------------------------------------------------------

TEST_F(PlayerControllerTest, SeekByStaysWithinTheTrack) {
    playerPlayRow(0);
    playerUpdate();
    const uint32_t length = playerState().lengthMs;
    // The cases start 10 s in and move by up to 20 s, so the track has to be clearly longer for
    // the landing places to differ.
    ASSERT_GT(length, 60000u);
    // Worked out in 64 signed bits because offsets may be negative. From 10000 this offset lands
    // on the length exactly, and one more millisecond would be past it.
    const int64_t toEnd = int64_t{length} - 10000;  // from 10 s in
    // The two extreme offsets guard the arithmetic: 10000 plus the largest int64_t does not fit in
    // an int64_t, so the limit has to be applied without forming that sum.
    const struct {
        const char* name;
        int64_t offsetMs;
        uint32_t landedMs;
    } cases[] = {
        {"forward", 5000, 15000},
        {"back", -4000, 6000},
        {"to the start exactly", -10000, 0},
        {"before the start", -20000, 0},
        {"smallest offset", std::numeric_limits<int64_t>::min(), 0},
        {"to the end exactly", toEnd, length},
        {"past the end: to the end, not the next track", toEnd + 1, length},
        {"largest offset", std::numeric_limits<int64_t>::max(), length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from 10 s. The update copies the channel's place into positionMs,
        // which is the value playerSeekBy() counts from.
        playerSeekMs(10000);
        playerUpdate();
        ASSERT_EQ(playerState().positionMs, 10000u);
        // No case expects 12345, so it shows when the call returns true without writing the place
        // it landed on.
        uint32_t landed = 12345;
        EXPECT_TRUE(playerSeekBy(c.offsetMs, &landed));
        EXPECT_EQ(landed, c.landedMs);
        // The channel stands there too; at the end, on its last millisecond.
        EXPECT_NEAR(positionMs(), c.landedMs, 1.0);
        EXPECT_EQ(playerState().currentIndex, 0);
    }

    // A position read past a length that shrank counts as the end.
    playerController().state.positionMs = length + 10000;
    // The position was written straight into the state, with no update to correct it. It is first
    // cut back to the length, so 5 s back gives length - 5000. Counting from the raw value would
    // give length + 5000, which would then be cut to the length.
    uint32_t landed = 0;
    EXPECT_TRUE(playerSeekBy(-5000, &landed));
    EXPECT_EQ(landed, length - 5000);
}

TEST_F(PlayerControllerTest, SeekByDoesNothingWithoutAPlayingTrack) {
    // Needed by the last case only. Its open is answered in a playerUpdate(), and none runs before
    // the seeks, so the file is still opening when they are made.
    const std::string path = addShortTrack();
    const struct {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"nothing chosen", [] {}},
        {"a row chosen, never played", [] { playerChooseRow(1); }},
        {"stopped after playing", [] {
             playerPlayRow(0);
             playerUpdate();
             playerStop();
         }},
        {"an added file still opening", [] { playerPlayRow(3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        newLines();
        // A refused seek returns false and leaves the output as it was, so a caller may use the
        // value only after a true.
        uint32_t landed = 12345;
        EXPECT_FALSE(playerSeekBy(5000, &landed));
        EXPECT_FALSE(playerSeekBy(-5000, &landed));
        EXPECT_EQ(landed, 12345u) << "untouched";
        EXPECT_FALSE(playerState().isPlaying);
        EXPECT_TRUE(newLines().empty());
        // Stops whatever the case began, and the update takes in answers still on their way, so
        // that nothing of one case plays or logs in the next.
        playerStop();
        playerUpdate();
    }
}

// Past the end lands at the end, where the end-of-track rule decides what
// comes next, as for a track that played to its end.
TEST_F(PlayerControllerTest, SeekPastTheEndLeavesTheNextStepToTheEndOfTrackRule) {
    // The same seek in three loop modes. The seek itself only moves the channel; stopping,
    // repeating or going on is decided by the next playerUpdate().
    const struct {
        const char* name;
        LoopMode mode;
        bool playing;
        int32_t row;
    } cases[] = {
        {"no repeat: stops on the row", LoopMode::None, false, 0},
        {"repeat: plays the row again", LoopMode::Track, true, 0},
        {"repeat all: the next row", LoopMode::Playlist, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerSetLoopMode(LoopMode::None);  // a single pass, so the channel parks at its end
        playerPlayRow(0);
        playerUpdate();
        // Set after the start on purpose. A track started with Repeat on loops in the channel
        // itself and never stands at its end, so the rule under test would not run.
        playerSetLoopMode(c.mode);
        ASSERT_TRUE(playerSeekBy(std::numeric_limits<int64_t>::max()));
        // The seek leaves the channel on its last millisecond. Rendering 50 ms carries it over the
        // end, which the update then finds.
        renderMs(50);
        playerUpdate();
        EXPECT_EQ(playerState().isPlaying, c.playing);
        EXPECT_EQ(playerState().currentIndex, c.row);
        // All three outcomes leave the place near the start. A value near the length would mean
        // that the state was read before the rule had acted.
        EXPECT_LT(playerState().positionMs, 100u);
        playerStop();
        playerUpdate();
    }
}

// ---- Loop mode --------------------------------------------------------------------------

// A desktop asks for a loop mode; the player presses only the buttons that
// reach it, as a person would, so the usual lines are logged.
TEST_F(PlayerControllerTest, SetLoopModeTogglesOnlyTheFlagsThatDiffer) {
    const Lines repeatOn{"Repeat mode enabled."}, repeatOff{"Repeat mode disabled."};
    const Lines allOn{"Repeat all mode enabled."}, allOff{"Repeat all mode disabled."};
    // All twelve pairings of the three modes with the four flag states. Where both flags must
    // change, Repeat goes first, as the order of the lines shows. Playlist needs Repeat off,
    // because Repeat would win over Repeat All.
    const struct {
        LoopMode wanted;
        bool repeat, repeatAll;  // flags before
        Lines lines;
    } cases[] = {
        {LoopMode::None, false, false, {}},
        {LoopMode::None, true, false, repeatOff},
        {LoopMode::None, false, true, allOff},
        {LoopMode::None, true, true, join({repeatOff, allOff})},
        {LoopMode::Track, false, false, repeatOn},
        {LoopMode::Track, true, false, {}},
        // Repeat wins over Repeat All, so Repeat All may stay on.
        {LoopMode::Track, false, true, repeatOn},
        {LoopMode::Track, true, true, {}},
        {LoopMode::Playlist, false, false, allOn},
        {LoopMode::Playlist, true, false, join({repeatOff, allOn})},
        {LoopMode::Playlist, false, true, {}},
        {LoopMode::Playlist, true, true, repeatOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wanted " << static_cast<int>(c.wanted) << " from repeat "
                                          << c.repeat << ", repeat all " << c.repeatAll);
        // The flags are written directly, so each pair can be set up without going through the
        // intents. Emptying the log then leaves only the lines of the call being tested.
        playerController().state.repeat = c.repeat;
        playerController().state.repeatAll = c.repeatAll;
        newLines();
        playerSetLoopMode(c.wanted);
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(loopModeOf(playerState()), c.wanted);
    }
}

// ---- Added files: opened on the worker --------------------------------------------------

TEST_F(PlayerControllerTest, AnAddedFileOpensOnTheWorkerAndPlaysAfterTheNextUpdate) {
    const std::string path = addShortTrack();
    // Takes in the row's measurement first, so the update after the play has only the open to
    // answer.
    playerUpdate();
    newLines();

    playerPlayRow(3);
    // Nothing was playing, so only the second of the two stop lines appears. No line about loading
    // may come yet, as the file is still with the worker.
    EXPECT_EQ(newLines(), Lines{"Audio stopped and visualizer reset."});
    const PlayerState& p = playerState();
    EXPECT_TRUE(p.opening);
    EXPECT_FALSE(p.isPlaying);
    // The choice of row takes effect at once, while isPlaying and the title wait for sound. The
    // list can mark the row although the panel still shows no track.
    EXPECT_EQ(p.currentIndex, 3);
    EXPECT_TRUE(chosenRowIsAdded(p));
    EXPECT_EQ(nowPlayingTitle(p), kNoTrack);
    EXPECT_EQ(audioEngine().channel, 0u) << "nothing plays before the update";
    EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "the loop must not sleep through the open's answer";

    playerUpdate();
    // One update does it all: it takes in the opened sound, starts it, and lets the watch note the
    // change. The log names the file by its full path, whereas the panel shows the name without
    // folder or extension.
    EXPECT_EQ(newLines(), (Lines{"Track loaded: " + path, "Sound is playing.", path + " is now playing.",
                                 "Sound is playing in the background"}));
    EXPECT_FALSE(p.opening);
    EXPECT_TRUE(p.isPlaying);
    EXPECT_TRUE(channelPlaying());
    EXPECT_EQ(nowPlayingTitle(p), "tones_22050_mono");
    EXPECT_EQ(chosenRowId(p), path);
    EXPECT_NEAR(p.lengthMs, 3500.0, 50.0) << "the length of the file now loaded";
}

TEST_F(PlayerControllerTest, AnAddedFileThatCannotOpenLeavesTheSoundBeforeItAndPlaysNothing) {
    const std::string path = fixturePath("random.mp3");
    playerAddFiles({path});
    playerPlayRow(0);
    // This update lets the watch see row 0 playing, which is why it has a stop to report further
    // down.
    playerUpdate();
    // Kept to show that a failed open replaces nothing: the engine must hold this same sound at
    // the end.
    SndSound* before = audioEngine().sound;
    EXPECT_EQ(playerState().tracks[3].durationText, "--:--");
    newLines();

    playerPlayRow(3);
    // The old track is silenced as soon as the new row is asked for, before anyone knows whether
    // the file opens. When the open fails, the old track does not start again.
    EXPECT_EQ(newLines(), kStopLines);
    playerUpdate();
    EXPECT_EQ(newLines(), (Lines{"Failed to load track: " + path, "Failed to load external audio: " + path,
                                 "Sound has stopped"}));
    const PlayerState& p = playerState();
    EXPECT_FALSE(p.isPlaying);
    EXPECT_FALSE(p.opening);
    EXPECT_EQ(p.currentIndex, 3);
    EXPECT_EQ(nowPlayingTitle(p), kNoTrack);
    EXPECT_EQ(audioEngine().sound, before);
}

TEST_F(PlayerControllerTest, AnAddedFileWithNoSoundSystemFailsAtOnce) {
    const std::string path = addShortTrack();
    // The engine goes away under a controller that still lives. The play then finds no sound
    // system and fails within the call instead of handing the file to the worker, so opening stays
    // false and the next update has nothing to say.
    shutdownAudioEngine(audioEngine());
    newLines();
    playerPlayRow(3);
    EXPECT_EQ(newLines(), (Lines{"Audio stopped and visualizer reset.", "Failed to load external audio: " + path}));
    EXPECT_FALSE(playerState().opening);
    playerUpdate();
    EXPECT_TRUE(newLines().empty());
    EXPECT_FALSE(playerState().isPlaying);
}

// The user moved on before the open came back: its sound is dropped, and only
// what was asked last plays.
TEST_F(PlayerControllerTest, AStaleOpenPlaysNothing) {
    const std::string shortPath = fixturePath("tones_22050_mono.mp3");
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    // Row 3 is the short file and row 4 the other one. The last case asks for the same file twice,
    // so the file name alone cannot tell the old answer from the new one.
    const struct {
        const char* name;
        std::function<void()> movedOn;
        bool playing;
        int32_t row;
        std::string title;
        bool soundLoaded;  // the engine holds a sound afterwards
    } cases[] = {
        {"stopped", [] { playerStop(); }, false, 3, kNoTrack, false},
        {"another row chosen", [] { playerChooseRow(1); }, false, 1, kNoTrack, false},
        {"a built-in row played", [] { playerPlayRow(0); }, true, 0, kFirst, true},
        {"another added row played", [] { playerPlayRow(4); }, true, 4, "sine1k_44100_stereo", true},
        {"the same row played again", [] { playerPlay(); }, true, 3, "tones_22050_mono", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, because soundLoaded expects the engine to be empty in the
        // first two. A sound left by an earlier case would spoil that.
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        playerAddFiles({shortPath, wav});
        playerUpdate();
        newLines();

        playerPlayRow(3);
        // No update runs between the play and the change of mind, so the first open is still
        // unanswered. The single update that follows has to drop that answer and act on the later
        // request alone.
        c.movedOn();
        playerUpdate();
        const Lines lines = newLines();
        const PlayerState& p = playerState();
        EXPECT_EQ(p.isPlaying, c.playing);
        EXPECT_EQ(channelPlaying(), c.playing);
        EXPECT_FALSE(p.opening);
        EXPECT_EQ(p.currentIndex, c.row);
        EXPECT_EQ(nowPlayingTitle(p), c.title);
        EXPECT_EQ(audioEngine().sound != nullptr, c.soundLoaded);
        // One start at most, even where two opens came back. Two of these lines would mean that
        // the stale sound was played first and then replaced.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find(" is now playing.") != std::string::npos; }),
                  c.playing ? 1 : 0);
        // A dropped open is not logged as loaded. The line appears once, and only where row 3 is
        // also what plays in the end, even though the last case opened that file twice.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Track loaded: " + shortPath),
                  c.row == 3 && c.playing ? 1 : 0);
    }
}

// ---- Adding and removing rows ----------------------------------------------------------

TEST_F(PlayerControllerTest, AddedRowsAreMeasuredOnTheWorkerAndOnlyAChosenAddedRowIsRemoved) {
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    const std::string empty = fixturePath("empty.mp3");
    playerAddFiles({wav, wav, empty});  // the same file twice gives two rows
    // A reference to the live state, not a copy, so the checks further down see the rows change
    // without asking again.
    const PlayerState& p = playerState();
    ASSERT_EQ(p.tracks.size(), 6u);
    EXPECT_EQ(p.tracks[3].title, "sine1k_44100_stereo");
    EXPECT_FALSE(p.tracks[3].builtIn);
    // Both rows have the same path and therefore the same id, so only the key can tell them apart.
    EXPECT_NE(p.tracks[3].key, p.tracks[4].key);
    // Until it is measured a row shows an empty length, which differs from the "--:--" of a file
    // that was tried and could not be read.
    for (size_t row = 3; row < 6; ++row) {
        EXPECT_TRUE(p.tracks[row].durationPending) << row;
        EXPECT_EQ(p.tracks[row].durationText, "") << row;
    }
    playerUpdate();
    EXPECT_EQ(column(&TrackRecord::durationText), (Lines{"2:29", "3:43", "3:29", "0:03", "0:03", "--:--"}));
    // A failed measurement is an answer too: the empty file is no longer pending, though it has no
    // length.
    EXPECT_FALSE(p.tracks[5].durationPending);
    EXPECT_TRUE(newLines().empty());

    playerChooseRow(1);
    playerRemoveChosenRow();  // a built-in row: nothing happens
    EXPECT_EQ(p.tracks.size(), 6u);

    // Row 4 is the second copy of the same file. Removing it while it plays stops the sound first,
    // keeps the first copy at row 3 and moves the empty file from row 5 to row 4.
    playerPlayRow(4);
    playerUpdate();
    ASSERT_TRUE(p.isPlaying);
    newLines();
    playerRemoveChosenRow();
    EXPECT_EQ(newLines(), kStopLines);
    EXPECT_FALSE(channelPlaying());
    ASSERT_EQ(p.tracks.size(), 5u);
    EXPECT_EQ(p.tracks[3].id, wav);
    EXPECT_EQ(p.tracks[4].id, empty);
    // The choice is cleared rather than left at 4, where it would now point at the file that moved
    // up. The Play at the end proves it by finding nothing selected.
    EXPECT_EQ(p.currentIndex, -1);
    EXPECT_FALSE(chosenRowIsAdded(p));

    playerRemoveChosenRow();  // nothing chosen: nothing happens
    EXPECT_EQ(p.tracks.size(), 5u);
    playerPlay();
    EXPECT_EQ(newLines(), (Lines{"Play button clicked.", "No audio selected."}));
}

// A measurement names its row by key: a row removed while it was measured
// does not hand its length to the row that took its place.
TEST_F(PlayerControllerTest, AMeasurementForARemovedRowIsDropped) {
    playerAddFiles({fixturePath("sine1k_44100_stereo.wav"), fixturePath("empty.mp3")});
    playerChooseRow(3);
    // Removed before any update, so the measurement of the first file has not been taken in yet.
    // The empty file moves up to row 3 and must show its own "--:--", not the 0:03 of the file
    // that was there.
    playerRemoveChosenRow();
    ASSERT_EQ(playerState().tracks.size(), 4u);
    playerUpdate();
    EXPECT_EQ(playerState().tracks[3].durationText, "--:--");
}

// Tags come back with the length: a tagged row shows "Artist – Title" in the
// list and the panel, an untagged one its name, and a cover lands in the
// cover folder.
TEST_F(PlayerControllerTest, AddedRowsTakeTheirTagsWithTheirLength) {
    // A writable array, because mkdtemp() puts the name it made in place of the six X characters.
    char cache[] = "/tmp/tessra-covers-XXXXXX";
    ASSERT_NE(mkdtemp(cache), nullptr);
    // The variable must be set before the player is created, as that is when the folder is read.
    // It is unset straight afterwards so that nothing created later picks up this folder.
    setenv("XDG_CACHE_HOME", cache, 1);
    playerCreate({PlayerOutput::Offline, 0, nullptr});  // reads the cover folder
    unsetenv("XDG_CACHE_HOME");
    playerAddFiles({fixturePath("tag_cover.mp3"), fixturePath("tag_vorbis.ogg"), fixturePath("tag_untagged.mp3"),
                    fixturePath("tag_artist_only.mp3")});
    const PlayerState& p = playerState();
    EXPECT_EQ(p.tracks[3].title, "tag_cover") << "the name until the tags are read";
    const uint64_t before = playerRevision();
    playerUpdate();
    EXPECT_GT(playerRevision(), before);
    // A row shows artist and title only if it has both. The file with just an artist keeps its
    // file name as title, although the artist is stored in the record. The escaped bytes are the
    // en dash in UTF-8.
    EXPECT_EQ(column(&TrackRecord::title),
              (Lines{kFirst, kSecond, kThird, "Picture Band \xE2\x80\x93 Covered", "Vorbis Title", "tag_untagged",
                     "tag_artist_only"}));
    const TrackRecord& covered = p.tracks[3];
    EXPECT_EQ(covered.tagTitle, "Covered");
    EXPECT_EQ(covered.artist, "Picture Band");
    EXPECT_EQ(covered.album, "With Art");
    EXPECT_EQ(covered.trackNumber, 1);
    EXPECT_EQ(covered.year, 2010);
    EXPECT_GT(covered.lengthMs, 400u);
    EXPECT_EQ(covered.durationText, "0:00");
    // rfind() with a start of 0 can match only at the very beginning, so a result of 0 means that
    // the path starts with the cover folder.
    EXPECT_EQ(covered.coverPath.rfind(std::string(cache) + "/tessra/covers/", 0), 0u) << covered.coverPath;
    std::ifstream cover(covered.coverPath, std::ios::binary), png(fixturePath("tag_cover.png"), std::ios::binary);
    // Compares whole contents: the picture must be written out byte for byte as it was embedded,
    // not converted.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cover), {}), std::string(std::istreambuf_iterator<char>(png), {}));
    EXPECT_EQ(p.tracks[4].coverPath, "");
    EXPECT_EQ(p.tracks[6].artist, "Lonely Artist");

    playerPlayRow(3);
    playerUpdate();
    ASSERT_TRUE(p.isPlaying);
    EXPECT_EQ(nowPlayingTitle(p), "Picture Band \xE2\x80\x93 Covered");
    playerPlayRow(5);
    playerUpdate();
    ASSERT_TRUE(p.isPlaying);
    EXPECT_EQ(nowPlayingTitle(p), "tag_untagged");
    std::filesystem::remove_all(cache);
}

// ---- Rules without frames ------------------------------------------------------------

TEST_F(PlayerControllerTest, UpdatesAloneEndRepeatOrAdvanceATrack) {
    // Added once for all cases. The player is not created anew in the loop, so the file stays at
    // row 3, the last row.
    addShortTrack();
    const struct {
        const char* name;
        LoopMode mode;  // set once the single pass has started
        Lines lines;    // logged by the update that sees the end
        bool playing;
        int32_t row;
        std::string title;
        Lines watched;  // logged by the update after it
        uint32_t heardMs;  // of the new track, when the update sees the end
    } cases[] = {
        {"both off: stop, row stays chosen", LoopMode::None,
         {"Sound has stopped", "Sound stopped.", "Audio stopped and visualizer reset."}, false, 3, kNoTrack, {}, 0},
        {"repeat switched on during the pass: back to the start", LoopMode::Track, {"Sound has stopped"}, true, 3,
         "tones_22050_mono", {"Sound is playing in the background"}, 0},
        // Opened ahead and taken over by the mixer at the end, 200 ms before
        // the update: the sound never stopped, so the watch has nothing to say.
        {"repeat all on the last row: wrap to row 0", LoopMode::Playlist, join({kStopLines, kPlayFirstLines}), true,
         0, kFirst, {}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerSetLoopMode(LoopMode::None);  // a single pass, so the channel parks at its end
        playerPlayRow(3);
        playerUpdate();
        ASSERT_TRUE(playerState().isPlaying);
        playerSetLoopMode(c.mode);
        playerUpdate();  // the next row, opened ahead where the rules have one
        newLines();
        // With a track playing, the time until the next update is needed is what is left of the
        // track, here nearly all of its 3.5 s.
        EXPECT_NEAR(playerSecondsUntilDue(), 3.5, 0.05);

        // 200 ms more than the track's 3500. Where the next track was opened ahead, it has already
        // sounded for those 200 ms, which is the 200 in its heardMs.
        renderMs(3700);
        EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "a parked pass is due at once";
        const uint64_t revision = playerRevision();
        playerUpdate();
        // In the first case the watch's "Sound has stopped" stands before "Sound stopped.", so
        // within an update the watch looks at the channel before the end-of-track rule acts.
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_GT(playerRevision(), revision);
        const PlayerState& p = playerState();
        EXPECT_EQ(p.isPlaying, c.playing);
        EXPECT_EQ(p.currentIndex, c.row);
        EXPECT_EQ(nowPlayingTitle(p), c.title);
        // What the panel shows was read after the rule, not before it.
        EXPECT_LT(p.positionMs, c.heardMs + 100u);
        if (c.playing) {
            // Only the repeat case gets here. The watch logged the stop before the rule started
            // the track again, so the new start is still unlogged and the next update is wanted at
            // once.
            if (!c.watched.empty()) {
                EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "the watch has a start to log";
            }
            playerUpdate();
            EXPECT_EQ(newLines(), c.watched);
            // It plays on from the start.
            renderMs(500);
            // Another 500 ms on top of heardMs, with 100 ms of room either way: the wrapped track
            // should stand near 700 ms, the repeated one near 500.
            playerUpdate();
            EXPECT_TRUE(channelPlaying());
            EXPECT_GE(p.positionMs, c.heardMs + 400u);
            EXPECT_LT(p.positionMs, c.heardMs + 600u);
        }
        playerStop();
        playerUpdate();
    }
}

// Play On goes down the list at the end of a row and stops after the last;
// Repeat, Repeat All and Shuffle keep their own rules with it on.
TEST_F(PlayerControllerTest, PlayOnGoesDownTheListAndLeavesTheOtherRulesAlone) {
    // Negative, so it cannot be mistaken for a row, and not -1, which already means that no row is
    // chosen.
    constexpr int32_t kAsWithout = -2;  // the row the same run without Play On ends on
    const struct {
        const char* name;
        bool playOn;
        int32_t row;    // played, out of two added rows (3 and 4)
        LoopMode mode;  // set once the single pass has started
        bool shuffle;
        bool playing;   // after the end of the row
        int32_t next;
    } cases[] = {
        {"off: a middle row stops", false, 3, LoopMode::None, false, false, 3},
        {"a middle row goes on to the next", true, 3, LoopMode::None, false, true, 4},
        {"the last row stops", true, 4, LoopMode::None, false, false, 4},
        {"repeat all on the last row wraps to the top", true, 4, LoopMode::Playlist, false, true, 0},
        {"repeat plays the row again", true, 3, LoopMode::Track, false, true, 3},
        {"shuffle picks as it would without", true, 3, LoopMode::None, true, true, kAsWithout},
    };
    const std::string path = fixturePath("tones_22050_mono.mp3");
    // Plays the case's row to its end; the row chosen and whether it plays after.
    const auto runToEnd = [&path](const auto& c, bool playOn) {
        // Both runs of the shuffle case create the player from the same values, so their picks can
        // be compared with each other.
        playerCreate({PlayerOutput::Offline, 0, nullptr, 7});
        playerAddFiles({path, path});
        playerSetPlayOn(playOn);
        playerSetShuffle(c.shuffle);
        playerPlayRow(c.row);
        playerUpdate();
        EXPECT_TRUE(playerState().isPlaying);
        playerSetLoopMode(c.mode);
        // Room for 480 frames of two channels. Each block counts as 10 ms, so the 370 rounds of
        // the loop give 3.7 s, which is past the end of the 3.5 s row.
        std::vector<float> block(2 * 480);
        for (int ms = 0; ms < 3700; ms += 10) sndSystemRender(audioEngine().system, block.data(), 480);
        playerUpdate();  // the end of the row
        playerUpdate();  // an added row's open comes back
        return std::make_pair(playerState().currentIndex, playerState().isPlaying);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the shuffle case needs the run without Play On; the pair for the others is never
        // read. It has to come first, since the channel checked below must belong to the run with
        // the case's own setting.
        const auto without = c.next == kAsWithout ? runToEnd(c, false) : std::make_pair(-1, false);
        const auto [row, playing] = runToEnd(c, c.playOn);
        EXPECT_EQ(playing, c.playing);
        EXPECT_EQ(row, c.next == kAsWithout ? without.first : c.next);
        EXPECT_EQ(channelPlaying(), c.playing);
        if (c.next == kAsWithout) {
            EXPECT_EQ(playing, without.second);
        }
    }
}

TEST_F(PlayerControllerTest, PlayOnLogsEachChangeOnce) {
    // The second call asks for what already holds and logs nothing. The toggle after it always
    // changes the value, so two lines come from three calls.
    playerSetPlayOn(true);
    playerSetPlayOn(true);
    playerTogglePlayOn();
    EXPECT_EQ(newLines(), (Lines{"Play On enabled.", "Play On disabled."}));
    EXPECT_FALSE(playerState().playOn);
}

// ---- Resume at Start ------------------------------------------------------------------

// The row and place a previous run left: chosen, and played from there when it
// was playing, with the try made durable before the play begins.
TEST_F(PlayerControllerTest, ResumePicksUpTheRowAndPlaceOrSaysWhyNot) {
    const std::string path = fixturePath("tones_22050_mono.mp3");  // 3.5 s
    const std::string broken = fixturePath("random.mp3");
    // The added files are rows 3 to 5, with the 3.5 s file at 4 and the broken one at 5. A point's
    // three flags mean that it was playing, that it was paused, and that it was already being
    // tried. Times in the log are cut to whole seconds: 1500 shows as 0:01, and 3600, just past
    // the end, as 0:03.
    const struct {
        const char* name;
        ResumePoint point;
        bool recorded;     // what recording the try answers
        Lines lines;       // logged by the resume and the update after it
        bool tryRecorded;  // recordTry was called
        int32_t row;       // chosen after
        bool playing;
        bool paused;
        uint32_t fromMs;   // where it plays from
    } cases[] = {
        {"an added file playing", {path, 2000, true, false, false}, true,
         {"Audio stopped and visualizer reset.", "Resuming " + path + " at 0:02.", "Track loaded: " + path,
          "Sound is playing.", path + " is now playing.", "Sound is playing in the background"},
         true, 4, true, false, 2000},
        {"an added file paused", {path, 1500, true, true, false}, true,
         {"Audio stopped and visualizer reset.", "Resuming " + path + " at 0:01.", "Track loaded: " + path,
          "Sound is playing.", path + " is now playing.", "Sound is playing in the background"},
         true, 4, true, true, 1500},
        {"a built-in track", {kSecond, 5000, true, false, false}, true,
         {"Audio stopped and visualizer reset.", "Resuming " + kSecond + " at 0:05.", kSecond + " loaded successfully.",
          "Sound is playing.", kSecond + " is now playing.", "Sound is playing in the background"},
         true, 1, true, false, 5000},
        {"stopped at exit: chosen only", {path, 0, false, false, false}, true,
         {"Audio stopped and visualizer reset."}, false, 4, false, false, 0},
        {"a place past the end: from the start", {path, 3600, true, false, false}, true,
         {"Audio stopped and visualizer reset.", "Resuming " + path + " at 0:03.", "Track loaded: " + path,
          "Resume position 0:03 is past the end of " + path + "; playing from the start.", "Sound is playing.",
          path + " is now playing.", "Sound is playing in the background"},
         true, 4, true, false, 0},
        {"a row no longer listed", {"/gone/away.mp3", 2000, true, false, false}, true,
         {"Resume skipped: /gone/away.mp3 is no longer in the list."}, false, -1, false, false, 0},
        {"tried before and never played", {path, 2000, true, false, true}, true,
         {"Resume skipped: " + path + " did not start playing last time."}, false, -1, false, false, 0},
        {"the try could not be recorded", {path, 2000, true, false, false}, false,
         {"Audio stopped and visualizer reset.", "Resume skipped: the attempt could not be recorded in the settings."},
         true, 4, false, false, 0},
        {"a file that does not open", {broken, 2000, true, false, false}, true,
         {"Audio stopped and visualizer reset.", "Resuming " + broken + " at 0:02.", "Failed to load track: " + broken,
          "Failed to load external audio: " + broken},
         true, 5, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        playerAddFiles({fixturePath("sine1k_44100_stereo.wav"), path, broken});
        playerUpdate();
        newLines();
        bool called = false;
        // These two start with the value that would fail the checks, so they come out right only
        // if the callback really ran and saw the proper state.
        bool tryingWhenCalled = false;
        bool openingWhenCalled = true;
        // The callback stands for writing the settings. It must find resumeTrying already set and
        // nothing opening or playing yet; if it answers false, the row stays chosen but is not
        // played.
        playerResumeAt(c.point, [&] {
            called = true;
            tryingWhenCalled = playerState().resumeTrying;
            openingWhenCalled = playerState().opening || playerState().isPlaying;
            return c.recorded;
        });
        playerUpdate();
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(called, c.tryRecorded);
        if (called) {
            EXPECT_TRUE(tryingWhenCalled) << "the try must be in the settings it records";
            EXPECT_FALSE(openingWhenCalled) << "recorded only before the play begins";
        }
        const PlayerState& p = playerState();
        EXPECT_EQ(p.currentIndex, c.row);
        EXPECT_EQ(p.isPlaying, c.playing);
        EXPECT_EQ(p.paused, c.paused);
        // Only a play that never started leaves the try standing, for the
        // settings to keep: the next start skips it.
        EXPECT_EQ(p.resumeTrying, c.tryRecorded && c.recorded && !c.playing);
        if (!c.playing) continue;
        EXPECT_GE(p.positionMs, c.fromMs);
        EXPECT_LT(p.positionMs, c.fromMs + 50);
        renderMs(500);
        playerUpdate();
        const uint32_t advanced = c.paused ? 0 : 500;
        // The 20 ms of room are added on the left, which avoids subtracting from unsigned numbers.
        // A paused track must not have moved at all, so its advance is 0.
        EXPECT_GE(p.positionMs + 20, c.fromMs + advanced);
        EXPECT_LE(p.positionMs, c.fromMs + advanced + 50);
        EXPECT_EQ(channelPlaying(), true);
    }
}

// While the output is still starting, a resumed play waits for it and still
// starts at its place.
TEST_F(PlayerControllerTest, ResumeWaitingForTheOutputKeepsItsPlace) {
    const std::string path = fixturePath("tones_22050_mono.mp3");
    playerCreate({PlayerOutput::Offline, 1, nullptr});
    playerAddFiles({path});
    playerResumeAt({path, 2500, true, false, false}, [] { return true; });
    // The output becoming ready does not yet mean that the track plays, because the waiting play
    // is carried out by a later update. The loop therefore keeps updating, for up to 500 turns of
    // at least 2 ms each.
    ASSERT_TRUE(playerAwaitOutput(5.0));
    for (int i = 0; i < 500 && !playerState().isPlaying; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        playerUpdate();
    }
    ASSERT_TRUE(playerState().isPlaying);
    // Starting from the top after the wait would give a place near 0, so the lower bound shows
    // that the place was kept.
    EXPECT_GE(positionMs(), 2500u);
    EXPECT_LT(positionMs(), 2550u);
}

TEST_F(PlayerControllerTest, RepeatSetWhenATrackStartsMakesItLoop) {
    addShortTrack();
    playerToggleRepeat();
    playerPlayRow(3);
    playerUpdate();
    ASSERT_TRUE(playerState().isPlaying);
    playerToggleRepeat();  // takes effect only at the next start
    // Past the end of the 3.5 s track by about 500 ms. No update runs in between, so it is the
    // channel that loops, not the end-of-track rule, and the toggle just before does not change
    // that.
    renderMs(4000);
    EXPECT_TRUE(channelPlaying());
    EXPECT_LT(positionMs(), 3500u);
}

TEST_F(PlayerControllerTest, NothingIsDueWhilePausedOrStoppedAndQuietUpdatesChangeNothing) {
    // Infinity means that no update is needed until something else happens, so a caller may wait
    // without a time limit.
    EXPECT_TRUE(std::isinf(playerSecondsUntilDue()));
    playerPlayRow(0);
    playerUpdate();
    playerTogglePause();
    playerUpdate();
    EXPECT_TRUE(std::isinf(playerSecondsUntilDue()));
    const uint64_t revision = playerRevision();
    // Rendering does not move a paused channel, so the two updates read the same place again and
    // must not raise the revision.
    renderMs(100);
    playerUpdate();
    playerUpdate();
    EXPECT_EQ(playerRevision(), revision) << "a paused track gives the screen nothing new";
}

TEST_F(PlayerControllerTest, ASpectrumNobodySeesIsLeftAloneUntilShownAgain) {
    addShortTrack();  // a sweep: every stretch has a spectrum of its own
    playerPlayRow(3);
    playerUpdate();
    renderMs(300);
    playerUpdate();
    // A copy, because updates overwrite the levels in place and a pointer would compare the array
    // with itself.
    const std::vector<float> heard(playerState().spectrumLevels, playerState().spectrumLevels + kSpectrumBarCount);
    // At least one bar must be above zero. Two silent spectra would be equal and make the
    // comparisons below meaningless.
    ASSERT_GT(*std::max_element(heard.begin(), heard.end()), 0.0f);

    playerSetSpectrumShown(false);
    renderMs(500);
    playerUpdate();
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), playerState().spectrumLevels)) << "read while hidden";
    // 300 and 500 ms have been rendered, so the place should be near 800: hiding the spectrum
    // skips its reading and nothing else.
    EXPECT_GT(playerState().positionMs, 700u) << "the rest of the update still ran";

    playerSetSpectrumShown(true);
    EXPECT_FALSE(std::equal(heard.begin(), heard.end(), playerState().spectrumLevels))
        << "shown again, the spectrum must be current before the next update";
}

// A sound shorter than a millisecond reads a length of 0 ms: it finishes once,
// and the stopped track is not taken for finishing again in later updates.
TEST_F(PlayerControllerTest, ASubMillisecondTrackStopsOnce) {
    const std::string path = testing::TempDir() + "tessra_twenty_frames.wav";
    {
        // 20 frames at 44100 per second last about 0.45 ms, which comes to 0 in whole
        // milliseconds. At two bytes a frame the data takes 40 bytes.
        const uint32_t frames = 20, rate = 44100, dataBytes = frames * 2;
        std::ofstream out(path, std::ios::binary);
        // These helpers write the number as it lies in memory. WAV fields are little-endian, so
        // the test relies on a little-endian machine.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The RIFF size counts everything after this field: 36 bytes of headers and 40 of samples
        // make 76.
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);  // PCM
        u16(1);  // mono
        u32(rate);
        // Bytes per second, 88200 for one 16-bit channel. The next two fields are the bytes per
        // frame and the bits per sample, and the three have to agree.
        u32(rate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(dataBytes);
        for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(i * 1000));
    }
    playerAddFiles({path});
    playerPlayRow(3);
    playerUpdate();
    ASSERT_TRUE(playerState().isPlaying) << "the library refused the short file";
    renderMs(50);
    newLines();
    // The first update finds the end and stops the track. The other four see a place and a length
    // that are both 0, which must not be taken for a new end.
    for (int i = 0; i < 5; ++i) playerUpdate();
    const Lines lines = newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Sound stopped.")), 1);
    EXPECT_FALSE(playerState().isPlaying);

    // With Repeat on from the start the channel loops by itself: its 0 ms
    // position is not an end, and updates leave it alone.
    playerToggleRepeat();
    playerPlayRow(3);
    playerUpdate();
    ASSERT_TRUE(playerState().isPlaying);
    // One more update after the start, so that all the start still had to change is done before
    // the revision is noted.
    playerUpdate();
    const uint64_t revision = playerRevision();
    for (int i = 0; i < 5; ++i) playerUpdate();
    EXPECT_EQ(playerRevision(), revision) << "the end-of-track rule fired on a looping channel";
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_GT(playerSecondsUntilDue(), 0.0) << "a hidden window's loop would spin";
    EXPECT_FALSE(playerSeekBy(1000)) << "a length of 0 gives nothing to seek within";
    std::remove(path.c_str());
}

// ---- The play-state watch --------------------------------------------------------------

TEST(PlayStateWatch, LogsOnlyTheChanges) {
    PlayStateWatch watch;
    // The message log is shared and may hold lines from before, so only those after this point are
    // compared.
    const size_t before = messageLog().lines.size();
    // false, false, true, true (paused counts as playing), false, true
    for (bool playing : {false, false, true, true, false, true}) notePlayState(watch, playing);
    const Lines logged(messageLog().lines.begin() + static_cast<std::ptrdiff_t>(before), messageLog().lines.end());
    // A new watch takes the sound as not playing, so the first two values log nothing. The third,
    // fifth and sixth differ from the one before them and give one line each.
    EXPECT_EQ(logged, (Lines{"Sound is playing in the background", "Sound has stopped",
                             "Sound is playing in the background"}));
    EXPECT_TRUE(watch.wasPlaying);
}

}  // namespace
