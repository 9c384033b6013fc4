#include <gtest/gtest.h>

#include "audio/playback.h"
#include "audio/tests/engine_test_support.h"
#include "audio/track_files.h"

using Lines = std::vector<std::string>;

namespace {
const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";
const std::string kThird = "Tidal Glass by Tidal Glass";
}  // namespace

class PlaybackTest : public EngineTest {
protected:
    // A short added file (3.5 s) so tests can run a track to its end.
    std::string addShortTrack() {
        const std::string path = fixturePath("tones_22050_mono.mp3");
        addTrack(path);
        return path;
    }
    static Lines column(std::string TrackRecord::*field) {
        Lines out;
        for (const TrackRecord& track : playerState().tracks) out.push_back(track.*field);
        return out;
    }
    static Lines ids() { return column(&TrackRecord::id); }
    static Lines titles() { return column(&TrackRecord::title); }
    static Lines durations() { return column(&TrackRecord::durationText); }
    bool channelPlaying() {
        bool playing = false;
        sndChannelIsPlaying(audioEngine().channel, &playing);
        return playing;
    }
};

TEST_F(PlaybackTest, StartsWithTheThreeBuiltInRowsAndNothingChosen) {
    const PlayerState& p = playerState();
    EXPECT_EQ(ids(), (Lines{kFirst, kSecond, kThird}));
    EXPECT_EQ(titles(), ids());
    EXPECT_EQ(durations(), (Lines{"2:29", "3:43", "3:29"}));
    EXPECT_EQ(p.currentIndex, -1);
    EXPECT_EQ(p.selectedId, "");
    EXPECT_EQ(p.nowPlayingTitle, "No Track Loaded");
}

TEST_F(PlaybackTest, NextWhileABuiltInTrackPlaysLogsTheWholeRoad) {
    chooseRow(0);
    playSelected();
    newLines();
    nextTrack();
    EXPECT_EQ(newLines(), (Lines{"Current track index (before Next): 0",
                                 "Current track index (after Next): 1", "Sound stopped.",
                                 "Audio stopped and visualizer reset.",
                                 kSecond + " loaded successfully.", "Sound is playing.",
                                 kSecond + " is now playing."}));
    const PlayerState& p = playerState();
    EXPECT_EQ(p.currentIndex, 1);
    EXPECT_EQ(p.nowPlayingTitle, kSecond);
    EXPECT_TRUE(p.isPlaying);
    // The measured length replaces the table's text (the same, for our tracks).
    EXPECT_EQ(p.tracks[1].durationText, "3:43");
    EXPECT_TRUE(channelPlaying());
}

TEST_F(PlaybackTest, SkippingWrapsAtBothEnds) {
    const struct {
        int32_t start;
        bool next;
        int32_t expected;
        const char* before;
        const char* after;
    } cases[] = {
        {-1, true, 0, "Current track index (before Next): -1", "Current track index (after Next): 0"},
        {2, true, 0, "Current track index (before Next): 2", "Current track index (after Next): 0"},
        {-1, false, 2, "Current track index (before Previous): -1", "Current track index (after Previous): 2"},
        {0, false, 2, "Current track index (before Previous): 0", "Current track index (after Previous): 2"},
        {1, false, 0, "Current track index (before Previous): 1", "Current track index (after Previous): 0"},
    };
    for (const auto& c : cases) {
        playerState().currentIndex = c.start;
        newLines();
        c.next ? nextTrack() : previousTrack();
        const Lines lines = newLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.before);
        EXPECT_EQ(lines[1], c.after);
        EXPECT_EQ(playerState().currentIndex, c.expected);
        EXPECT_EQ(playerState().nowPlayingTitle, playerState().tracks[static_cast<size_t>(c.expected)].id);
    }
}

TEST_F(PlaybackTest, ChoosingARowStopsAndDoubleClickPlays) {
    chooseRow(1);
    playSelected();
    ASSERT_TRUE(playerState().isPlaying);
    newLines();

    chooseRow(2);
    EXPECT_EQ(newLines(), (Lines{"Sound stopped.", "Audio stopped and visualizer reset."}));
    EXPECT_FALSE(playerState().isPlaying);
    EXPECT_EQ(playerState().nowPlayingTitle, "No Track Loaded");
    EXPECT_EQ(playerState().selectedId, kThird);
    EXPECT_FALSE(channelPlaying());
}

TEST_F(PlaybackTest, PlayWithNothingChosenSaysSo) {
    playSelected();
    EXPECT_EQ(newLines(), Lines{"No audio selected."});
    EXPECT_FALSE(playerState().isPlaying);
}

TEST_F(PlaybackTest, AnAddedFileThatCannotLoadLeavesThePlayerStopped) {
    const std::string path = fixturePath("random.mp3");
    addTrack(path);
    EXPECT_EQ(playerState().tracks.back().durationText, "--:--");
    chooseRow(3);
    newLines();
    playSelected();
    EXPECT_EQ(newLines(), (Lines{"Failed to load track: " + path, "Failed to load external audio: " + path}));
    EXPECT_FALSE(playerState().isPlaying);
    EXPECT_EQ(playerState().nowPlayingTitle, "No Track Loaded");
}

TEST_F(PlaybackTest, AnAddedFilePlaysUnderItsStem) {
    const std::string path = addShortTrack();
    chooseRow(3);
    newLines();
    playSelected();
    EXPECT_EQ(newLines(), (Lines{"Track loaded: " + path, "Sound is playing.", path + " is now playing."}));
    EXPECT_EQ(playerState().nowPlayingTitle, "tones_22050_mono");
    EXPECT_TRUE(playerState().isExternal);
}

// ---- End of a track -------------------------------------------------------------

TEST_F(PlaybackTest, EndOfTrackStopsRepeatsOrAdvances) {
    addShortTrack();
    const struct {
        const char* name;
        bool repeat;
        bool repeatAll;
        bool expectPlaying;
        int32_t expectIndex;
    } cases[] = {
        {"both off: stop, row stays chosen", false, false, false, 3},
        {"repeat: back to the start", true, false, true, 3},
        {"repeat all on the last row: wrap to row 0", false, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerState().repeat = c.repeat;
        playerState().repeatAll = c.repeatAll;
        chooseRow(3);
        playSelected();
        // Run the single pass to its end: the channel parks at the length.
        sndChannelSetLoopMode(audioEngine().channel, SND_LOOP_OFF);
        renderMs(3700);
        uint32_t length = 0;
        sndSoundGetLengthMs(audioEngine().sound, &length);
        ASSERT_GE(positionMs(), length);
        onTrackFinished();
        EXPECT_EQ(playerState().isPlaying, c.expectPlaying);
        EXPECT_EQ(playerState().currentIndex, c.expectIndex);
        EXPECT_EQ(channelPlaying(), c.expectPlaying);
        if (c.expectPlaying) {
            EXPECT_LT(positionMs(), 100u);
        }
        stopPlayback();
    }
}

TEST_F(PlaybackTest, RepeatSwitchedOnDuringASinglePassRestartsAtTheEnd) {
    addShortTrack();
    chooseRow(3);
    playSelected();
    renderMs(3700);
    EXPECT_FALSE(channelPlaying());  // parked at its end
    toggleRepeat();
    EXPECT_EQ(newLines().back(), "Repeat mode enabled.");
    onTrackFinished();
    EXPECT_TRUE(newLines().empty());
    renderMs(500);
    EXPECT_TRUE(channelPlaying());
    EXPECT_GE(positionMs(), 400u);
    EXPECT_LT(positionMs(), 600u);
}

TEST_F(PlaybackTest, RepeatSetWhenATrackStartsMakesItLoop) {
    addShortTrack();
    toggleRepeat();
    chooseRow(3);
    playSelected();
    toggleRepeat();  // takes effect only at the next start
    renderMs(4000);
    EXPECT_TRUE(channelPlaying());
    EXPECT_LT(positionMs(), 3500u);
}

TEST_F(PlaybackTest, SeekMovesThePlayingPosition) {
    addShortTrack();
    chooseRow(3);
    playSelected();
    seekTo(1750);
    renderMs(100);
    EXPECT_NEAR(static_cast<double>(positionMs()), 1850.0, 30.0);
}

// ---- Names --------------------------------------------------------------------

TEST(TrackNamesTest, StemAndDisplayName) {
    const struct {
        const char* path;
        const char* stem;
        const char* display;
    } cases[] = {
        {"/music/song.final.mp3", "song.final", "song.final"},
        {"/music/.mp3", ".mp3", ""},
        {"/music/noext", "noext", "noext"},
        {"C:\\Music\\song.final.mp3", "song.final", "song.final"},
        {"/music/space name.wav", "space name", "space name"},
        {"/music/日本.mp3", "日本", "日本"},
        {"/music/a:b.mp3", "a:b", "a:b"},
        {"/music/..", "..", "."},
        {"/dir.d/file", "file", "file"},
        {"plain.wav", "plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathStem(c.path), c.stem) << c.path;
        EXPECT_EQ(trackDisplayName(c.path), c.display) << c.path;
    }
}

// ---- Adding and removing ------------------------------------------------------

TEST_F(PlaybackTest, AddingAppendsARowAndRemovingTakesOnlyTheChosenAddedRow) {
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");
    addTrack(wav);
    addTrack(wav);  // the same file twice gives two rows
    addTrack(fixturePath("empty.mp3"));
    PlayerState& p = playerState();
    EXPECT_EQ(p.tracks.size(), 6u);
    EXPECT_EQ(p.tracks[3].title, "sine1k_44100_stereo");
    EXPECT_EQ(p.tracks[3].durationText, "0:03");
    EXPECT_FALSE(p.tracks[3].builtIn);
    EXPECT_EQ(p.tracks[5].durationText, "--:--");
    EXPECT_TRUE(newLines().empty());

    chooseRow(1);
    removeSelectedAddedTrack();  // a built-in row: nothing happens
    EXPECT_EQ(p.tracks.size(), 6u);

    chooseRow(4);
    playSelected();
    newLines();
    removeSelectedAddedTrack();
    EXPECT_EQ(newLines(), (Lines{"Sound stopped.", "Audio stopped and visualizer reset."}));
    EXPECT_EQ(p.tracks.size(), 5u);
    EXPECT_EQ(p.tracks[3].id, wav);
    EXPECT_EQ(p.tracks[4].durationText, "--:--");
    EXPECT_EQ(p.currentIndex, -1);
    EXPECT_FALSE(p.isExternal);

    removeSelectedAddedTrack();  // nothing chosen: nothing happens
    EXPECT_EQ(p.tracks.size(), 5u);
    playSelected();
    EXPECT_EQ(newLines(), Lines{"No audio selected."});
}
