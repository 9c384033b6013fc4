// The player's rules called directly, for what the intents cannot set up:
// skipping from any row (none chosen included), loading a built-in track,
// and the names an added file gets. What the intents log and leave behind is
// in player_controller_test.cpp.
#include <gtest/gtest.h>

#include "audio/playback.h"
#include "audio/tests/engine_test_support.h"

using Lines = std::vector<std::string>;

namespace {
const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";
}  // namespace

using PlaybackTest = EngineTest;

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
    PlayerController& c = playerController();
    for (const auto& k : cases) {
        c.state.currentIndex = k.start;
        newLines();
        k.next ? nextTrack(c) : previousTrack(c);
        const Lines lines = newLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], k.before);
        EXPECT_EQ(lines[1], k.after);
        EXPECT_EQ(playerState().currentIndex, k.expected);
        EXPECT_TRUE(playerState().isPlaying);
        EXPECT_EQ(nowPlayingTitle(playerState()), playerState().tracks[static_cast<size_t>(k.expected)].id);
    }
}

// A built-in track's row shows the length measured when it was loaded; a
// load that fails leaves the engine's sound and the row as they were.
TEST_F(PlaybackTest, LoadingABuiltInTrackMeasuresItOrLeavesTheSoundAlone) {
    const struct {
        const char* name;
        std::string id;
        bool withSystem;
        bool loads;
        Lines lines;
    } cases[] = {
        {"a built-in title", kSecond, true, true, {kSecond + " loaded successfully."}},
        {"an unknown title", "No Such Track", true, false, {"Audio ID not found: No Such Track"}},
        {"no sound system", kSecond, false, false, {"FMOD system not initialized."}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        PlayerController& c = playerController();
        // What the row shows until the track is measured: nothing, here.
        c.state.tracks[1].durationText = "";
        ASSERT_TRUE(loadEmbeddedTrack(c, kFirst));
        SndSound* before = audioEngine().sound;
        if (!k.withSystem) shutdownAudioEngine(audioEngine());
        newLines();

        EXPECT_EQ(loadEmbeddedTrack(c, k.id), k.loads);
        EXPECT_EQ(newLines(), k.lines);
        if (k.loads) {
            EXPECT_NE(audioEngine().sound, before);
            EXPECT_NE(audioEngine().sound, nullptr);
            EXPECT_EQ(playerState().tracks[1].durationText, "3:43");
        } else {
            if (k.withSystem) {
                EXPECT_EQ(audioEngine().sound, before);
            }
            EXPECT_EQ(playerState().tracks[1].durationText, "");
        }
    }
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
