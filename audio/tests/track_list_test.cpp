// The list and shuffle intents on a real player (offline, slow work inline):
// the filter following rows as they come, go and change, sorts and drags
// keeping the chosen row and the measurements on the right rows, a
// remembered order put back, and the shuffle's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

#include "audio/playback.h"
#include "audio/tests/engine_test_support.h"
#include "audio/track_list.h"

using Lines = std::vector<std::string>;

namespace {

// These are the titles of the built-in rows, which take indexes 0 to 2, so the first added row is
// index 3. The filter tests also depend on their letters: "a" is in the first and third but not
// the second, "e" in the first and second but not the third.
const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";
const std::string kThird = "Tidal Glass by Tidal Glass";

class TrackListTest : public EngineTest {
protected:
    // Every row in list order, whatever the filter hides; shownTitles gives only what passes the
    // filter.
    static Lines titles() {
        Lines out;
        for (const TrackRecord& row : playerState().tracks) out.push_back(row.title);
        return out;
    }
    // A place among the shown rows isn't an index into tracks, so each one goes through shownRowAt
    // first.
    static Lines shownTitles() {
        const PlayerState& p = playerState();
        Lines out;
        for (int32_t i = 0; i < shownRowCount(p); ++i)
            out.push_back(p.tracks[static_cast<size_t>(shownRowAt(p, i))].title);
        return out;
    }
    // Gives the index in the whole list, not among the shown rows, and -1 when no row has the
    // title. With equal titles the first row wins.
    static int32_t rowTitled(const std::string& title) {
        const auto& rows = playerState().tracks;
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const TrackRecord& r) { return r.title == title; });
        return it == rows.end() ? -1 : static_cast<int32_t>(it - rows.begin());
    }
};

TEST_F(TrackListTest, TheFilterFollowsRowsAddedRemovedAndRetagged) {
    playerAddFiles({"/m/Beta Song.mp3", "/m/alpha.mp3", "/m/Gamma.mp3"});
    // Capitals against "Beta Song" show that the filter ignores case.
    playerSetFilter("SONG");
    EXPECT_EQ(shownTitles(), (Lines{"Beta Song"}));
    playerSetFilter("a");
    EXPECT_EQ(shownTitles(), (Lines{kFirst, kThird, "Beta Song", "alpha", "Gamma"}));

    // "xyz" has no "a", so it joins the list without being shown, while "Another" appears without
    // the filter being set again.
    playerAddFiles({"/m/Another.mp3", "/m/xyz.mp3"});
    EXPECT_EQ(shownTitles(), (Lines{kFirst, kThird, "Beta Song", "alpha", "Gamma", "Another"}));
    // Removal works on the chosen row, so the row has to be chosen first.
    playerChooseRow(rowTitled("alpha"));
    playerRemoveChosenRow();
    EXPECT_EQ(shownTitles(), (Lines{kFirst, kThird, "Beta Song", "Gamma", "Another"}));

    // Tags read later: the row is matched again by its new text.
    PlayerController& c = playerController();
    // The index stays good across the filter changes below, because filtering hides rows without
    // moving them.
    const int32_t xyz = rowTitled("xyz");
    playerSetFilter("björk");
    EXPECT_EQ(shownTitles(), Lines{});
    // Writing the field alone doesn't refresh the filter; rowTextChanged has to follow, for a row
    // that starts to match as well as for one that stops matching, as the second pair shows.
    c.state.tracks[static_cast<size_t>(xyz)].artist = "Björk";
    rowTextChanged(c, xyz);
    EXPECT_EQ(shownTitles(), (Lines{"xyz"}));
    c.state.tracks[static_cast<size_t>(xyz)].artist.clear();
    rowTextChanged(c, xyz);
    EXPECT_EQ(shownTitles(), Lines{});

    playerSetFilter("");
    EXPECT_EQ(shownTitles(), titles());
    EXPECT_EQ(playerState().filterText, "");
}

// Tags read on the worker reach the filter through the update that takes
// them in.
TEST_F(TrackListTest, TagsReadInTheBackgroundAreFiltered) {
    // The filter is set before the files are added, so the row can only appear through its tags:
    // the name "tag_cover" doesn't contain "picture band".
    playerSetFilter("picture band");
    playerAddFiles({fixturePath("tag_cover.mp3"), fixturePath("tag_untagged.mp3")});
    EXPECT_EQ(shownRowCount(playerState()), 0) << "no tags read yet";
    // One update is enough because the slow work runs inline on this player; there is no thread to
    // wait for.
    playerUpdate();
    // Fatal, because the next line asks for shown row 0, which must exist.
    ASSERT_EQ(shownRowCount(playerState()), 1);
    EXPECT_EQ(playerState().tracks[static_cast<size_t>(shownRowAt(playerState(), 0))].artist, "Picture Band");
}

TEST_F(TrackListTest, ASortKeepsTheChosenRowAndTheUnsortedOrderComesBack) {
    playerAddFiles({"/m/b.mp3", "/m/c.mp3", "/m/a.mp3"});
    playerChooseRow(rowTitled("c"));
    const uint64_t revision = playerState().listRevision;

    playerSortRows({TrackSortField::Title, false});
    // Sorting ignores case: by plain byte order the capital "O", "S" and "T" would come before
    // "a".
    EXPECT_EQ(titles(), (Lines{"a", "b", "c", kFirst, kSecond, kThird}));
    // The choice follows the row rather than the position. "c" was added at index 4, is at 2 here,
    // and goes to 3 when the order is reversed.
    EXPECT_EQ(playerState().currentIndex, 2);
    EXPECT_GT(playerState().listRevision, revision) << "the settings must learn of the new order";
    EXPECT_TRUE(chosenRowIsAdded(playerState()));

    playerSortRows({TrackSortField::Title, true});
    EXPECT_EQ(titles(), (Lines{kThird, kSecond, kFirst, "c", "b", "a"}));
    EXPECT_EQ(playerState().currentIndex, 3);

    // Rows added while sorted go to the end, and to the end of the unsorted list.
    playerAddFiles({"/m/0.mp3"});
    // By title "0" would come before "a", so finding it last proves that new rows are appended and
    // not sorted in.
    EXPECT_EQ(titles().back(), "0");
    playerSortRows({TrackSortField::AsAdded, false});
    EXPECT_EQ(titles(), (Lines{kFirst, kSecond, kThird, "b", "c", "a", "0"}));
    EXPECT_EQ(playerState().currentIndex, 4);
    // Going back to the order of adding leaves the sort equal to a default one, so "unsorted" has
    // a single form to compare with.
    EXPECT_EQ(playerState().sort, (TrackSort{}));
}

// Lengths come back from the worker by row key: after a sort moved the rows,
// each length still lands on its own row.
TEST_F(TrackListTest, LengthsMeasuredAfterASortLandOnTheirOwnRows) {
    const std::string wav = fixturePath("sine1k_44100_stereo.wav");  // "0:03"
    playerAddFiles({"/missing/z.mp3", wav, "/missing/a.mp3"});
    // The sort comes before the first update, so the rows have already moved when their lengths
    // are taken in. A length applied by its old index would land on the wrong row.
    playerSortRows({TrackSortField::Title, true});
    playerUpdate();
    for (const TrackRecord& row : playerState().tracks) {
        if (row.builtIn) continue;
        EXPECT_EQ(row.durationText, row.id == wav ? "0:03" : "--:--") << row.id;
    }
}

TEST_F(TrackListTest, DragsMoveAddedRowsBelowTheBuiltInOnesInTheUnsortedListOnly) {
    playerAddFiles({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    // The cases run in sequence, each starting from the list the one before it left. `to` is the
    // index the row ends at: from a, b, c at 3 to 5, moving 3 to 5 puts "a" last. Targets are held
    // to the added rows, so 0 becomes 3 and 99 becomes 5. With six rows, index 6 names nothing and
    // the move is refused.
    const struct {
        const char* name;
        int32_t from;
        int32_t to;
        bool moved;
        Lines titles;
    } cases[] = {
        {"down", 3, 5, true, {kFirst, kSecond, kThird, "b", "c", "a"}},
        {"up", 5, 4, true, {kFirst, kSecond, kThird, "b", "a", "c"}},
        {"above the built-in rows stops below them", 5, 0, true, {kFirst, kSecond, kThird, "c", "b", "a"}},
        {"past the end stops at the end", 3, 99, true, {kFirst, kSecond, kThird, "b", "a", "c"}},
        {"a built-in row stays", 1, 4, false, {kFirst, kSecond, kThird, "b", "a", "c"}},
        {"onto itself", 4, 4, false, {kFirst, kSecond, kThird, "b", "a", "c"}},
        {"not a row", 6, 3, false, {kFirst, kSecond, kThird, "b", "a", "c"}},
    };
    playerChooseRow(3);  // "a"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playerMoveRow(c.from, c.to), c.moved);
        EXPECT_EQ(titles(), c.titles);
        // The chosen row is checked by title, since its index changes both when it is dragged
        // itself and when another row passes it.
        EXPECT_EQ(playerState().tracks[static_cast<size_t>(playerState().currentIndex)].title, "a");
    }
    // The dragged order is the unsorted order now.
    playerSortRows({TrackSortField::Title, false});
    playerSortRows({TrackSortField::AsAdded, false});
    // Case 3 is the last one that moved a row, so its list is the dragged order that must come
    // back after the sort.
    EXPECT_EQ(titles(), cases[3].titles);

    playerSortRows({TrackSortField::Title, false});
    EXPECT_FALSE(playerMoveRow(0, 1)) << "a sorted list is not dragged";
}

TEST_F(TrackListTest, ARememberedOrderIsPutBackWhenItCoversEveryRow) {
    // shownOrder holds places in the unsorted list: 0 to 2 are the built-in rows, 3 is "a" and 4
    // is "b". A real descending sort would put "Tidal Glass" first, but {4, 3, 0, 1, 2} must show
    // b and a first, which proves that the remembered order is used as it stands and not worked
    // out again.
    const struct {
        const char* name;
        std::vector<uint32_t> shownOrder;
        TrackSort sort;
        bool applied;
        Lines titles;
    } cases[] = {
        {"sorted", {4, 3, 0, 1, 2}, {TrackSortField::Title, true}, true, {"b", "a", kFirst, kSecond, kThird}},
        {"unsorted", {}, {}, true, {kFirst, kSecond, kThird, "a", "b"}},
        {"a place twice", {4, 4, 0, 1, 2}, {TrackSortField::Title, true}, false, {kFirst, kSecond, kThird, "a", "b"}},
        {"a row left out", {4, 3, 0, 1}, {TrackSortField::Title, true}, false, {kFirst, kSecond, kThird, "a", "b"}},
        {"past the end", {5, 3, 0, 1, 2}, {TrackSortField::Title, true}, false, {kFirst, kSecond, kThird, "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, so that rows and sort from the previous one don't carry
        // over.
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        PlayerRestore restore;
        restore.trackPaths = {"/m/a.mp3", "/m/b.mp3"};
        restore.sort = c.sort;
        restore.shownOrder = c.shownOrder;
        restore.filterText = "a";
        playerRestore(restore);
        EXPECT_EQ(titles(), c.titles);
        // An order that isn't a full permutation is dropped together with its sort, or the list
        // would claim a sort it doesn't have. The filter is independent of this and is kept either
        // way.
        EXPECT_EQ(playerState().sort, c.applied ? c.sort : TrackSort{});
        EXPECT_EQ(playerState().filterText, "a");
        EXPECT_EQ(shownRowCount(playerState()), 3) << "Velmora, Tidal Glass and a";
    }
}

// Remembered rows whose files have gone are found on the worker and dropped,
// one log line each, leaving the rest in their remembered order; a gone row
// that was chosen meanwhile is unchosen, another stays chosen.
TEST_F(TrackListTest, RememberedFilesThatHaveGoneAreDroppedAndTheRestKeepTheirOrder) {
    std::string dir = (std::filesystem::temp_directory_path() / "tessra-gone-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // "file" is an ordinary file, so "file/inside.mp3" has a parent that isn't a folder. Along
    // with the dangling link and the missing folder, these are different ways for a path to lead
    // nowhere.
    for (const char* name : {"kept a.mp3", "kept b.mp3", "file"}) std::ofstream(dir + "/" + name) << "x";
    std::filesystem::create_symlink(dir + "/nowhere.mp3", dir + "/dangling.mp3");
    // Listed in the order the paths are restored in, because the log lines are compared in that
    // order too.
    const Lines gone = {dir + "/gone.mp3", dir + "/file/inside.mp3", dir + "/dangling.mp3",
                        dir + "/unmounted/drive/b.mp3"};
    const struct {
        const char* chosen;
        // With the gone rows dropped, "kept a" stands second, at index 1.
        int32_t chosenAfter;  // -1: nothing chosen
    } cases[] = {{"kept a", 1}, {"dangling", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        // Takes the lines logged so far, so that the check below sees only those of this case.
        newLines();
        PlayerRestore restore;
        // Places 3 to 8 in the unsorted order; the list shows kept b, kept a first.
        restore.trackPaths = {gone[0], dir + "/kept a.mp3", gone[1], gone[2], dir + "/kept b.mp3", gone[3]};
        restore.sort = {TrackSortField::Title, true};
        // Place 7 is "kept b" and 4 is "kept a"; 0 to 2 are the built-in rows, and 3, 5, 6 and 8
        // are the gone files. Striking those four leaves 7, 4, 0, 1, 2, the order expected below.
        restore.shownOrder = {7, 4, 0, 1, 2, 3, 5, 6, 8};
        restore.filterText = "e";
        playerRestore(restore);
        // The choice is made before the update that finds the missing files, so the drop has to
        // deal with a row already chosen.
        playerChooseRow(rowTitled(c.chosen));
        const uint64_t revision = playerState().listRevision;
        playerUpdate();
        EXPECT_EQ(titles(), (Lines{"kept b", "kept a", kFirst, kSecond, kThird}));
        EXPECT_EQ(shownTitles(), (Lines{"kept b", "kept a", kFirst, kSecond})) << "filtered by \"e\"";
        EXPECT_EQ(playerState().currentIndex, c.chosenAfter);
        EXPECT_GT(playerState().listRevision, revision) << "the settings would keep the gone rows";
        Lines logged;
        for (const std::string& line : newLines())
            if (line.rfind("Remembered file is gone: ", 0) == 0) logged.push_back(line);
        Lines expected;
        for (const std::string& path : gone) expected.push_back("Remembered file is gone: " + path);
        EXPECT_EQ(logged, expected);
    }
    std::filesystem::remove_all(dir);
}

// ---- Shuffle ----------------------------------------------------------------------

constexpr uint64_t kSeed = 20261218;

// The added rows share one file and therefore one title, so these tests identify rows by key,
// which also holds when indexes shift.
class ShuffleTest : public TrackListTest {
protected:
    // The player from the base class is replaced by a seeded one, and shuffle is switched on only
    // after that, because makePlayer leaves it off.
    void SetUp() override {
        TrackListTest::SetUp();
        makePlayer();
        playerSetShuffle(true);
    }
    // Three built-in rows and five added ones, all playable.
    static void makePlayer() {
        playerCreate({PlayerOutput::Offline, 0, nullptr, kSeed});
        const std::string wav = fixturePath("sine1k_44100_stereo.wav");
        playerAddFiles({wav, wav, wav, wav, wav});
        // Takes in the work queued for the added files before a test starts to play them.
        playerUpdate();
    }
    // Gives the index of the first row whose key isn't in `keys`, skipping built-in rows when
    // addedOnly is set, or -1 when there is none.
    static int32_t firstRowNotIn(const std::vector<uint64_t>& keys, bool addedOnly) {
        const auto& rows = playerState().tracks;
        for (size_t i = 0; i < rows.size(); ++i)
            if (std::find(keys.begin(), keys.end(), rows[i].key) == keys.end() && !(addedOnly && rows[i].builtIn))
                return static_cast<int32_t>(i);
        return -1;
    }
    static int32_t rowCount() { return static_cast<int32_t>(playerState().tracks.size()); }
    // Needs a chosen row: an index of -1 cast to size_t would read far outside the list.
    static uint64_t currentKey() {
        const PlayerState& p = playerState();
        return p.tracks[static_cast<size_t>(p.currentIndex)].key;
    }
    // Moves on `steps` times (by Next, or by the end of the track) and returns
    // the row keys it went to.
    static std::vector<uint64_t> advance(int steps, bool byEndOfTrack) {
        std::vector<uint64_t> keys;
        for (int i = 0; i < steps; ++i) {
            // The end of a track is reported straight to the controller, so no audio has to play
            // through to get there.
            if (byEndOfTrack) onTrackFinished(playerController());
            else playerNext();
            playerUpdate();  // an added file opens on the worker
            keys.push_back(currentKey());
        }
        return keys;
    }
    // Takes its argument by value because it sorts it. Comparing whole sorted lists catches a row
    // played twice as well as one left out, which a set would not.
    static bool isEveryRowOnce(std::vector<uint64_t> keys) {
        std::vector<uint64_t> all;
        for (const TrackRecord& row : playerState().tracks) all.push_back(row.key);
        std::sort(keys.begin(), keys.end());
        std::sort(all.begin(), all.end());
        return keys == all;
    }
};

TEST_F(ShuffleTest, EachRowPlaysOncePerPassAndAPassEndsAsRepeatAllSays) {
    const struct {
        const char* name;
        bool byEndOfTrack;
        bool repeatAll;
        bool goesOn;  // after the last row of the pass
    } cases[] = {
        {"Next, Repeat All off: a new pass", false, false, true},
        {"Next, Repeat All on: a new pass", false, true, true},
        {"end of track, Repeat All on: a new pass", true, true, true},
        {"end of track, Repeat All off: stops", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Switching off and on drops what the previous case had played, since all the cases share
        // one player.
        playerSetShuffle(false);
        playerSetShuffle(true);  // a fresh pass
        playerSetLoopMode(c.repeatAll ? LoopMode::Playlist : LoopMode::None);
        playerStop();
        // With no row chosen, Next starts the pass instead of moving on from a row left over from
        // the last case.
        playerController().state.currentIndex = -1;
        playerNext();  // the first row of the pass
        playerUpdate();
        std::vector<uint64_t> pass = {currentKey()};
        // One row has been played already, so with eight rows seven more steps complete the pass.
        const std::vector<uint64_t> rest = advance(rowCount() - 1, c.byEndOfTrack);
        pass.insert(pass.end(), rest.begin(), rest.end());
        EXPECT_TRUE(isEveryRowOnce(pass));
        EXPECT_TRUE(playerState().isPlaying);

        const uint64_t last = currentKey();
        // Only the end of a track with Repeat All off stops here; Next goes on into a new pass
        // whatever Repeat All says.
        if (!c.goesOn) {
            onTrackFinished(playerController());
            playerUpdate();
            EXPECT_FALSE(playerState().isPlaying);
            EXPECT_EQ(currentKey(), last) << "the last row stays chosen";
            continue;
        }
        // A full pass of steps, so the second pass can be checked for completeness too, not just
        // for having started.
        const std::vector<uint64_t> next = advance(rowCount(), c.byEndOfTrack);
        EXPECT_TRUE(isEveryRowOnce(next));
        EXPECT_NE(next.front(), last) << "no row twice in a row across passes";
        EXPECT_NE(next, pass) << "a new pass is shuffled anew";
    }
}

TEST_F(ShuffleTest, PreviousWalksBackThroughWhatPlayedAndNextForwardAgain) {
    const std::vector<uint64_t> played = advance(4, false);
    std::vector<uint64_t> back;
    for (int i = 0; i < 3; ++i) {
        // No update in this loop: the chosen row changes at once, before an added file has been
        // opened. From played[3], three steps back give played[2], played[1] and played[0].
        playerPrevious();
        back.push_back(currentKey());
    }
    EXPECT_EQ(back, (std::vector<uint64_t>{played[2], played[1], played[0]}));
    playerPrevious();  // the first row of the pass: it plays again
    playerUpdate();
    EXPECT_EQ(currentKey(), played[0]);
    EXPECT_TRUE(playerState().isPlaying);
    // Going forward again retraces the rows already played instead of drawing new ones.
    EXPECT_EQ(advance(3, false), (std::vector<uint64_t>{played[1], played[2], played[3]}));
    // Only four rows are used up, despite all the walking back and forth, so the other four must
    // complete the pass without a repeat.
    const std::vector<uint64_t> rest = advance(rowCount() - 4, false);
    std::vector<uint64_t> pass = played;
    pass.insert(pass.end(), rest.begin(), rest.end());
    EXPECT_TRUE(isEveryRowOnce(pass));
}

TEST_F(ShuffleTest, RowsChosenAddedOrRemovedMidPassKeepOncePerPass) {
    std::vector<uint64_t> pass = advance(2, false);
    // A row chosen by hand that has not played yet joins the pass.
    playerPlayRow(firstRowNotIn(pass, false));
    playerUpdate();
    // The row played by hand counts as played, so the steps below must not come to it again.
    pass.push_back(currentKey());
    // A row added mid-pass plays in it; one removed before its turn is skipped.
    playerAddFiles({fixturePath("sine1k_44100_stereo.wav")});
    // Only added rows are considered, and only ones not played yet, so the row is taken out before
    // its turn.
    const int32_t doomed = firstRowNotIn(pass, true);
    ASSERT_GE(doomed, 0);
    playerChooseRow(doomed);
    playerRemoveChosenRow();
    // The count is read after the changes: eight rows plus one added minus one removed is eight,
    // and three have played, which leaves five steps.
    const std::vector<uint64_t> rest = advance(rowCount() - static_cast<int32_t>(pass.size()), false);
    pass.insert(pass.end(), rest.begin(), rest.end());
    EXPECT_TRUE(isEveryRowOnce(pass));
}

TEST_F(ShuffleTest, TheSeedDecidesTheOrderAndSwitchingLogs) {
    const std::vector<uint64_t> first = advance(rowCount(), false);
    // A second player with the same seed and the same rows. Keys are compared across the two
    // players, so the same order also needs the same keys for the rows.
    makePlayer();
    // Drops the lines logged so far, so that only the one from switching shuffle on is compared.
    newLines();
    playerSetShuffle(true);
    EXPECT_EQ(newLines(), (Lines{"Shuffle enabled."}));
    EXPECT_EQ(advance(rowCount(), false), first);
    newLines();
    // Read just before the toggle, to show that switching shuffle counts as a change of the
    // player's state.
    const uint64_t revision = playerRevision();
    playerToggleShuffle();
    EXPECT_EQ(newLines(), (Lines{"Shuffle disabled."}));
    EXPECT_FALSE(playerState().shuffle);
    EXPECT_GT(playerRevision(), revision);
    // Shuffle is off already, so setting it off again must log nothing.
    playerSetShuffle(false);
    EXPECT_EQ(newLines(), Lines{}) << "no change, no line";
}

}  // namespace
