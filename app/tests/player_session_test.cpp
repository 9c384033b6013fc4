// The settings taken from the player and put back into a fresh one: a sorted
// list comes back in its order and can still go back to its unsorted one,
// through the file's text; and whether the player still matches settings is
// decided by the list's revision, not by its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player_session.h"
#include "app/player_settings.h"
#include "audio/player_intents.h"

namespace {

std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const TrackRecord& row : playerState().tracks) out.push_back(row.title);
    return out;
}

class PlayerSessionTest : public ::testing::Test {
protected:
    void SetUp() override { playerCreate({PlayerOutput::Offline, 0, nullptr}); }
    void TearDown() override { playerDestroy(); }
};

TEST_F(PlayerSessionTest, ASortedDraggedFilteredListComesBackThroughTheFile) {
    playerAddFiles({"/m/b.mp3", "/m/c.mp3", "/m/a.mp3", "/m/d.mp3"});
    playerMoveRow(6, 3);  // d to the top of the added rows
    const std::vector<std::string> unsorted = titles();
    playerSortRows({TrackSortField::Title, true});
    playerSetShuffle(true);
    playerSetFilter("a");
    playerSetReplayGainMode(ReplayGainMode::Album);
    playerSetReplayGainPreamp(-2.5f);
    playerSetReplayGainUntagged(-6.0f);
    playerSetReplayGainClipping(false);
    const std::vector<std::string> sorted = titles();

    PlayerSettings read;
    ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(currentPlayerSettings()), read));
    EXPECT_EQ(read.trackPaths, (std::vector<std::string>{"/m/d.mp3", "/m/b.mp3", "/m/c.mp3", "/m/a.mp3"}));

    playerCreate({PlayerOutput::Offline, 0, nullptr});
    restorePlayerSession(read);
    EXPECT_EQ(titles(), sorted);
    EXPECT_EQ(playerState().sort, (TrackSort{TrackSortField::Title, true}));
    EXPECT_TRUE(playerState().shuffle);
    EXPECT_EQ(playerState().filterText, "a");
    EXPECT_EQ(playerState().replayGain, (ReplayGainSettings{ReplayGainMode::Album, -2.5f, -6.0f, false}));
    playerSortRows({});
    EXPECT_EQ(titles(), unsorted);
}

// Every change the file keeps is noticed, though rows are never compared one
// by one: a sort or a drag changes no path, yet the order must be saved.
TEST_F(PlayerSessionTest, EveryChangeTheFileKeepsIsNoticed) {
    const struct {
        const char* name;
        void (*change)();
        bool stillMatches;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a sort", [] { playerSortRows({TrackSortField::Title, true}); }, false},
        {"a drag", [] { playerMoveRow(4, 3); }, false},
        {"a filter", [] { playerSetFilter("x"); }, false},
        {"shuffle", [] { playerSetShuffle(true); }, false},
        {"ReplayGain mode", [] { playerSetReplayGainMode(ReplayGainMode::Track); }, false},
        {"ReplayGain preamp", [] { playerSetReplayGainPreamp(-3.0f); }, false},
        {"ReplayGain untagged gain", [] { playerSetReplayGainUntagged(2.0f); }, false},
        {"ReplayGain clipping prevention", [] { playerSetReplayGainClipping(false); }, false},
        {"play on", [] { playerSetPlayOn(true); }, false},
        {"resume at start", [] { playerSetResumeAtStart(true); }, false},
        {"a row added", [] { playerAddFiles({"/m/c.mp3"}); }, false},
        {"a row removed", [] { playerChooseRow(3); playerRemoveChosenRow(); }, false},
        {"a row chosen", [] { playerChooseRow(3); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        playerAddFiles({"/m/a.mp3", "/m/b.mp3"});
        const PlayerSettings before = currentPlayerSettings();
        c.change();
        EXPECT_EQ(playerMatchesSettings(before), c.stillMatches);
        EXPECT_TRUE(playerMatchesSettings(currentPlayerSettings()));
    }
}

// With Resume at Start the settings keep the chosen row and, while it plays,
// its place to the last whole 10 s: a change within the same 10 s is no
// change, so the file is written once every 10 s, not at every frame.
TEST_F(PlayerSessionTest, TheResumePointKeepsTheRowAndWholeTenSeconds) {
    const std::string second = "Second Light by The Quiet Engines";
    playerPlayRow(1);
    playerUpdate();
    EXPECT_EQ(currentPlayerSettings().resumeAt, ResumePoint{}) << "kept only with Resume at Start on";
    playerSetResumeAtStart(true);
    const struct {
        const char* name;
        uint32_t seekMs;
        bool pause;
        ResumePoint expected;
    } cases[] = {
        {"12.3 s in", 12345, false, {second, 10000, true, false, false}},
        {"19 s in: the same step", 19000, false, {second, 10000, true, false, false}},
        {"20.5 s in: the next step", 20500, false, {second, 20000, true, false, false}},
        {"paused", 20500, true, {second, 20000, true, true, false}},
    };
    PlayerSettings before = currentPlayerSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playerSeekMs(c.seekMs);
        if (c.pause) playerTogglePause();
        playerUpdate();
        const PlayerSettings now = currentPlayerSettings();
        EXPECT_EQ(now.resumeAt, c.expected);
        EXPECT_EQ(playerMatchesSettings(before), before.resumeAt == c.expected);
        EXPECT_TRUE(playerMatchesSettings(now));
        before = now;
    }
    playerStop();
    EXPECT_EQ(currentPlayerSettings().resumeAt, (ResumePoint{second, 0, false, false, false}));
}

// A file that never started playing when it was resumed is written down as
// tried, and the next start, reading that back, leaves it alone.
TEST_F(PlayerSessionTest, AResumeThatNeverPlayedIsNotTriedAtTheNextStart) {
    const std::string gone = testing::TempDir() + "tessra_not_there.mp3";
    playerAddFiles({gone});
    playerSetResumeAtStart(true);
    bool recorded = false;
    playerResumeAt({gone, 2000, true, false, false}, [&recorded] {
        recorded = currentPlayerSettings().resumeAt.tried;
        return true;
    });
    EXPECT_TRUE(recorded) << "the settings written before the open must say it is being tried";
    playerUpdate();
    ASSERT_FALSE(playerState().isPlaying);

    PlayerSettings read;
    ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(currentPlayerSettings()), read));
    EXPECT_TRUE(read.resumeAt.tried);

    playerCreate({PlayerOutput::Offline, 0, nullptr});
    restorePlayerSession(read);
    bool triedAgain = false;
    playerResumeAt(read.resumeAt, [&triedAgain] { return triedAgain = true; });
    playerUpdate();
    EXPECT_FALSE(triedAgain);
    EXPECT_FALSE(playerState().isPlaying);
    EXPECT_FALSE(playerState().opening);
    EXPECT_EQ(currentPlayerSettings().resumeAt, ResumePoint{}) << "nothing left to resume after that";
}

}  // namespace
