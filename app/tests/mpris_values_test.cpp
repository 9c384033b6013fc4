// The values Tessra exports to desktop media controls and the rules that turn
// their requests into intents, without a bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/mpris_values.h"

namespace {

// Must stay equal to the first title in startState, since the snapshot of row 0 is compared with
// it.
const std::string kFirst = "Opening Theme by Velmora Ensemble";

// The duration here is only the list's text. The exported length comes from the player's lengthMs:
// row 0 says "3:00", yet a lengthMs of 200500 is what the snapshot reports.
TrackRecord row(const std::string& id, const std::string& title, const char* durationText, bool builtIn,
                uint64_t key) {
    TrackRecord track;
    track.id = id;
    track.title = title;
    track.durationText = durationText;
    track.builtIn = builtIn;
    track.key = key;
    return track;
}

// The player as it starts: its three built-in rows, nothing chosen.
PlayerState startState() {
    // Keys run from 1 to 3 here, and withAddedFile gives its row 4, so no two rows share one.
    PlayerState player;
    uint64_t key = 1;
    for (const char* title :
         {"Opening Theme by Velmora Ensemble", "Second Light by The Quiet Engines", "Tidal Glass by Tidal Glass"})
        player.tracks.push_back(row(title, title, "3:00", true, key++));
    return player;
}

// The state the player is in after the chosen row played for a while.
PlayerState playing(int32_t row, uint32_t positionMs, uint32_t lengthMs, PlayerState player = startState()) {
    // Works on its own copy of the player. The row must exist in that player's list: 0 to 2 in the
    // default one, 3 only once a file has been added.
    player.currentIndex = row;
    player.isPlaying = true;
    player.seekBarShown = true;
    player.positionMs = positionMs;
    player.lengthMs = lengthMs;
    return player;
}

// Leaves isPlaying alone, so a paused track has both flags set; on a stopped player the flag
// stands by itself.
PlayerState paused(PlayerState player) {
    player.paused = true;
    return player;
}

// An added file (row 3) playing, one second into its three; the panel shows
// the file's name without its extension.
// An untagged file's row as the list shows it: titled with its stem.
PlayerState withAddedFile(const std::string& path, const std::string& stem) {
    // The path serves as the row's id, and the snapshot's file URL is expected to be made from it.
    PlayerState player = startState();
    player.tracks.push_back(row(path, stem, "0:03", false, 4));
    return playing(3, 1000, 3000, player);
}

// ---- Snapshot -------------------------------------------------------------------------

TEST(MprisSnapshotTest, NothingChosenIsStoppedWithNoTrackAndNothingToPlay) {
    const MprisSnapshot s = mprisSnapshotOf(startState());
    EXPECT_EQ(s.playback, MprisPlayback::Stopped);
    EXPECT_EQ(s.trackId, "");
    EXPECT_EQ(s.title, "");
    EXPECT_FALSE(s.canPlay);
    EXPECT_FALSE(s.canPause);
    EXPECT_FALSE(s.canSeek);
    // Next and Previous depend on there being rows, not on one being chosen, so they stay
    // available while Play does not.
    EXPECT_TRUE(s.canGoNext) << "Next from nothing plays the first row";
    EXPECT_TRUE(s.canGoPrevious);
    // startState sets no volume, so this is what a default PlayerState exports.
    EXPECT_DOUBLE_EQ(s.volume, 0.5);
}

// Choosing a row is enough for Play and Pause, but track id, length and seeking wait until it
// plays.
TEST(MprisSnapshotTest, AChosenStoppedRowCanPlayButHasNoMetadata) {
    PlayerState player = startState();
    player.currentIndex = 1;
    // The stale channel of an earlier play still reads a length.
    player.lengthMs = 5000;
    const MprisSnapshot s = mprisSnapshotOf(player);
    EXPECT_EQ(s.playback, MprisPlayback::Stopped);
    EXPECT_TRUE(s.canPlay);
    EXPECT_TRUE(s.canPause);
    EXPECT_EQ(s.trackId, "");
    // The 5000 ms set above must not leak out: without isPlaying the length counts as unknown.
    EXPECT_EQ(s.lengthUs, 0);
    EXPECT_FALSE(s.canSeek);
    EXPECT_EQ(s.positionUs, 0);
}

TEST(MprisSnapshotTest, APlayingBuiltInTrackHasItsRowLengthAndThePanelTitle) {
    const MprisSnapshot s = mprisSnapshotOf(playing(0, 1234, 200500));
    EXPECT_EQ(s.playback, MprisPlayback::Playing);
    EXPECT_EQ(s.trackId, "/org/tessra/track/0");
    // The player counts milliseconds and the bus microseconds: 200500 ms becomes 200500000.
    EXPECT_EQ(s.lengthUs, 200500000);
    EXPECT_EQ(s.positionUs, 1234000);
    EXPECT_EQ(s.title, kFirst);
    EXPECT_EQ(s.url, "") << "a built-in track is no file";
    EXPECT_TRUE(s.canSeek);
}

TEST(MprisSnapshotTest, PausedAndPlayingDifferOnlyInStatus) {
    const MprisSnapshot a = mprisSnapshotOf(playing(2, 500, 9000));
    const MprisSnapshot b = mprisSnapshotOf(paused(playing(2, 500, 9000)));
    EXPECT_EQ(b.playback, MprisPlayback::Paused);
    const std::vector<const char*> names = mprisChangedProperties(a, b);
    // The names come as C strings, and comparing those would compare addresses, so they are copied
    // into std::string first.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), std::vector<std::string>{"PlaybackStatus"});
}

// startState has isPlaying false, and that decides before the paused flag is looked at.
TEST(MprisSnapshotTest, PausedFlagMeansNothingWhileStopped) {
    EXPECT_EQ(mprisSnapshotOf(paused(startState())).playback, MprisPlayback::Stopped);
}

TEST(MprisSnapshotTest, PositionIsClampedToTheLengthAndAnUnknownLengthCannotSeek) {
    // 9000 ms into a track of 8000 ms is reported as its end, 8000 ms or 8000000 microseconds.
    EXPECT_EQ(mprisSnapshotOf(playing(0, 9000, 8000)).positionUs, 8000000);
    const MprisSnapshot unknown = mprisSnapshotOf(playing(0, 0, 0));
    EXPECT_EQ(unknown.lengthUs, 0);
    EXPECT_FALSE(unknown.canSeek);
    EXPECT_EQ(unknown.trackId, "/org/tessra/track/0") << "still the current track";
}

TEST(MprisSnapshotTest, AnAddedFileHasAFileUrlAndItsTitleAsShown) {
    const MprisSnapshot s = mprisSnapshotOf(withAddedFile("/music/a b#1.wav", "a b#1"));
    EXPECT_EQ(s.trackId, "/org/tessra/track/3");
    // The space becomes %20 and the # becomes %23, since a bare # would begin a fragment and cut
    // the name short. The slashes stay as they are.
    EXPECT_EQ(s.url, "file:///music/a%20b%231.wav");
    EXPECT_EQ(s.title, "a b#1");
}

TEST(MprisSnapshotTest, ATaggedFileHasItsTagsAndCoverAndAnUntaggedOneNone) {
    PlayerState player = withAddedFile("/music/01.mp3", "01");
    TrackRecord& added = player.tracks[3];
    // The row's shown title joins artist and song with an en dash, written here as its UTF-8
    // bytes. The snapshot must take tagTitle instead, or the artist would appear twice in a
    // desktop's display.
    added.title = "Band \xE2\x80\x93 Song";
    added.tagTitle = "Song";
    added.artist = "Band";
    added.album = "Record";
    added.trackNumber = 7;
    added.coverPath = "/cache/tessra/covers/ab cd.png";
    const MprisSnapshot tagged = mprisSnapshotOf(player);
    EXPECT_EQ(tagged.title, "Song") << "the artist is told apart";
    EXPECT_EQ(tagged.artist, "Band");
    EXPECT_EQ(tagged.album, "Record");
    EXPECT_EQ(tagged.trackNumber, 7);
    // The cover's path is escaped in the same way as the track's own.
    EXPECT_EQ(tagged.artUrl, "file:///cache/tessra/covers/ab%20cd.png");

    const MprisSnapshot untagged = mprisSnapshotOf(withAddedFile("/music/01.mp3", "01"));
    // Without a tagTitle the row's shown title is used, here the file's stem.
    EXPECT_EQ(untagged.title, "01");
    EXPECT_EQ(untagged.artist, "");
    EXPECT_EQ(untagged.album, "");
    EXPECT_EQ(untagged.trackNumber, 0);
    EXPECT_EQ(untagged.artUrl, "");
}

TEST(MprisSnapshotTest, ATitleThatIsNotUtf8IsMadeValid) {
    // A file name in Latin-1: "caf\xe9"; the bus accepts only UTF-8.
    const MprisSnapshot s = mprisSnapshotOf(withAddedFile("/music/caf\xe9.wav", "caf\xe9"));
    // The lone byte E9 begins a UTF-8 sequence that never follows, so it is replaced by U+FFFD,
    // whose bytes are EF BF BD.
    EXPECT_EQ(s.title, "caf\xef\xbf\xbd");
    EXPECT_EQ(s.url, "file:///music/caf%E9.wav") << "the URL keeps the file's own bytes";
}

// ---- Loop status ------------------------------------------------------------------------

TEST(MprisLoopTest, RepeatWinsOverRepeatAll) {
    // The player has two separate flags where the bus has one value of three, so both flags set
    // must still map to one: Track.
    const struct {
        bool repeat, repeatAll;
        MprisLoop loop;
    } cases[] = {
        {false, false, MprisLoop::None},
        {true, false, MprisLoop::Track},
        {false, true, MprisLoop::Playlist},
        {true, true, MprisLoop::Track},
    };
    for (const auto& c : cases) {
        PlayerState player = startState();
        player.repeat = c.repeat;
        player.repeatAll = c.repeatAll;
        EXPECT_EQ(mprisSnapshotOf(player).loop, c.loop) << "repeat " << c.repeat << ", repeat all " << c.repeatAll;
    }
}

// Each name must parse back to its own value. A wrong case, a trailing space or an unlisted word
// is refused.
TEST(MprisLoopTest, NamesParseExactly) {
    for (MprisLoop loop : {MprisLoop::None, MprisLoop::Track, MprisLoop::Playlist}) {
        MprisLoop parsed = MprisLoop::None;
        EXPECT_TRUE(parseMprisLoop(mprisLoopName(loop), parsed));
        EXPECT_EQ(parsed, loop);
    }
    for (const char* bad : {"", "track", "Playlist ", "All"}) {
        // Starts from Playlist rather than None, so a failed parse that reset its output would
        // show.
        MprisLoop parsed = MprisLoop::Playlist;
        EXPECT_FALSE(parseMprisLoop(bad, parsed)) << bad;
        EXPECT_EQ(parsed, MprisLoop::Playlist) << "untouched after " << bad;
    }
}

// ---- URIs -------------------------------------------------------------------------------

TEST(MprisUriTest, LocalFileUrisGiveTheirPathAndOthersAreRefused) {
    // A file URI may name no host or localhost; another host, another scheme, a bare path or a
    // missing path is refused. Percent escapes are decoded, so %23 is a # in the path again.
    const struct {
        const char* uri;
        bool local;
        const char* path;
    } cases[] = {
        {"file:///music/song.mp3", true, "/music/song.mp3"},
        {"file:///music/a%20b%231.wav", true, "/music/a b#1.wav"},
        {"file://localhost/music/x.wav", true, "/music/x.wav"},
        {"file://otherhost/music/x.wav", false, ""},
        {"http://example.com/x.mp3", false, ""},
        {"/music/song.mp3", false, ""},
        {"file://", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // A marker that no case yields, to show that a refused URI leaves the output alone.
        std::string path = "(untouched)";
        EXPECT_EQ(localPathOfUri(c.uri, path), c.local) << c.uri;
        EXPECT_EQ(path, c.local ? std::string(c.path) : "(untouched)") << c.uri;
    }
}

TEST(MprisUriTest, ARelativePathIsTakenFromTheWorkingFolder) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The test creates no folder "sub", so "sub/.." has to be resolved from the text of the path.
    const std::string uri = fileUriOf("sub/../x.wav");
    std::string path;
    ASSERT_TRUE(localPathOfUri(uri, path)) << uri;
    EXPECT_EQ(path, std::string(cwd) + "/x.wav");
    // An empty path gives an empty URI, not one for the working folder.
    EXPECT_EQ(fileUriOf(""), "");
}

// ---- SetPosition -----------------------------------------------------------------

TEST(MprisSeekTest, SetPositionNeedsTheCurrentTrackAndAPositionWithinIt) {
    // Row 1 with 60000 ms, so positions up to and including 60000000 microseconds are valid. The
    // limit must be compared before converting to milliseconds: 60000001 divided by 1000 is 60000
    // as well and would slip through.
    const MprisSnapshot now = mprisSnapshotOf(playing(1, 10000, 60000));
    const struct {
        const char* trackId;
        int64_t positionUs;
        MprisSeek::Kind kind;
        uint32_t ms;
    } cases[] = {
        {"/org/tessra/track/1", 30000000, MprisSeek::Kind::SeekTo, 30000},
        {"/org/tessra/track/1", 0, MprisSeek::Kind::SeekTo, 0},
        {"/org/tessra/track/1", 60000000, MprisSeek::Kind::SeekTo, 60000},
        {"/org/tessra/track/1", 60000001, MprisSeek::Kind::Ignore, 0},
        {"/org/tessra/track/1", -1, MprisSeek::Kind::Ignore, 0},
        {"/org/tessra/track/0", 30000000, MprisSeek::Kind::Ignore, 0},
        {"/org/mpris/MediaPlayer2/TrackList/NoTrack", 30000000, MprisSeek::Kind::Ignore, 0},
    };
    for (const auto& c : cases) {
        const MprisSeek seek = mprisSetPosition(now, c.trackId, c.positionUs);
        EXPECT_EQ(seek.kind, c.kind) << c.trackId << " " << c.positionUs;
        // The milliseconds have a meaning only for SeekTo, so they are not compared for an ignored
        // request.
        if (c.kind == MprisSeek::Kind::SeekTo) {
            EXPECT_EQ(seek.ms, c.ms) << c.positionUs;
        }
    }
    EXPECT_EQ(mprisSetPosition(mprisSnapshotOf(startState()), "", 0).kind, MprisSeek::Kind::Ignore)
        << "no track: an empty id must not match";
}

// ---- What changed ---------------------------------------------------------------------

TEST(MprisChangeTest, EachValueNamesItsPropertyAndPositionNone) {
    // The base is a playing track of known length, which makes the canX values true; setting one
    // to false below is therefore a real change.
    const MprisSnapshot base = mprisSnapshotOf(playing(0, 1000, 60000));
    const struct {
        const char* name;
        // Edits the finished snapshot rather than the player, so one value changes alone. In the
        // player, a single change such as stopping moves several at once.
        std::function<void(MprisSnapshot&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing", [](MprisSnapshot&) {}, {}},
        {"position", [](MprisSnapshot& s) { s.positionUs += 5000000; }, {}},
        {"status", [](MprisSnapshot& s) { s.playback = MprisPlayback::Paused; }, {"PlaybackStatus"}},
        {"loop", [](MprisSnapshot& s) { s.loop = MprisLoop::Track; }, {"LoopStatus"}},
        {"shuffle", [](MprisSnapshot& s) { s.shuffle = true; }, {"Shuffle"}},
        {"volume", [](MprisSnapshot& s) { s.volume = 0.25; }, {"Volume"}},
        {"track", [](MprisSnapshot& s) { s.trackId = "/org/tessra/track/1"; }, {"Metadata"}},
        {"length", [](MprisSnapshot& s) { s.lengthUs = 1; }, {"Metadata"}},
        {"title", [](MprisSnapshot& s) { s.title = "x"; }, {"Metadata"}},
        {"url", [](MprisSnapshot& s) { s.url = "file:///x"; }, {"Metadata"}},
        {"artist", [](MprisSnapshot& s) { s.artist = "x"; }, {"Metadata"}},
        {"album", [](MprisSnapshot& s) { s.album = "x"; }, {"Metadata"}},
        {"track number", [](MprisSnapshot& s) { s.trackNumber = 7; }, {"Metadata"}},
        {"cover", [](MprisSnapshot& s) { s.artUrl = "file:///c.png"; }, {"Metadata"}},
        {"can play", [](MprisSnapshot& s) { s.canPlay = false; }, {"CanPlay"}},
        {"can pause", [](MprisSnapshot& s) { s.canPause = false; }, {"CanPause"}},
        {"can seek", [](MprisSnapshot& s) { s.canSeek = false; }, {"CanSeek"}},
        {"can go next", [](MprisSnapshot& s) { s.canGoNext = false; }, {"CanGoNext"}},
        {"can go previous", [](MprisSnapshot& s) { s.canGoPrevious = false; }, {"CanGoPrevious"}},
    };
    for (const auto& c : cases) {
        MprisSnapshot after = base;
        c.change(after);
        const std::vector<const char*> names = mprisChangedProperties(base, after);
        // Everything that describes the track shares the one name Metadata. A new position gives
        // an empty list, as it changes all the time while playing; jumps are left to
        // mprisPositionJumped.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.expected) << c.name;
    }
}

// The row stays chosen, so CanPlay and CanPause do not change and must not be named. The order of
// the names is compared too.
TEST(MprisChangeTest, StoppingChangesStatusMetadataAndSeekTogether) {
    const MprisSnapshot before = mprisSnapshotOf(playing(0, 1000, 60000));
    PlayerState stopped = playing(0, 1000, 60000);
    stopped.isPlaying = false;
    const std::vector<const char*> names = mprisChangedProperties(before, mprisSnapshotOf(stopped));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"PlaybackStatus", "Metadata", "CanSeek"}));
}

// The position is judged against what the elapsed time allows. Playing from 10000 for 0.5 s leads
// to 10500, and 10700 is still close enough, but 40000 is not. Resumed at an unknown moment within
// 2 s, a track may have moved by anything up to 2000 ms, so 1000 is no jump. Repeat takes 59900
// back to 100 on the same row and counts as one, while a change of row does not.
TEST(MprisChangeTest, OnlyAMoveThePlayingCannotExplainIsAJump) {
    const struct {
        const char* name;
        int32_t afterRow;
        uint32_t beforeMs, afterMs;
        bool beforePaused, afterPaused;
        double elapsedSeconds;
        bool jumped;
    } cases[] = {
        {"played on", 0, 10000, 10500, false, false, 0.5, false},
        {"a little ahead of the clock", 0, 10000, 10700, false, false, 0.5, false},
        {"a seek forward", 0, 10000, 40000, false, false, 0.5, true},
        {"a seek back", 0, 10000, 2000, false, false, 0.5, true},
        {"repeat starts over", 0, 59900, 100, false, false, 0.2, true},
        {"paused stays put", 0, 10000, 10000, true, true, 3.0, false},
        {"a seek while paused", 0, 10000, 12000, true, true, 3.0, true},
        {"resumed in between", 0, 10000, 11000, true, false, 2.0, false},
        {"another track", 1, 50000, 0, false, false, 0.1, false},
    };
    for (const auto& c : cases) {
        // Both states get the same length of 60000 ms, above every position in the table, so
        // clamping never alters a case.
        PlayerState beforeState = playing(0, c.beforeMs, 60000);
        beforeState.paused = c.beforePaused;
        PlayerState afterState = playing(c.afterRow, c.afterMs, 60000);
        afterState.paused = c.afterPaused;
        const MprisSnapshot before = mprisSnapshotOf(beforeState);
        const MprisSnapshot after = mprisSnapshotOf(afterState);
        // The two times are seconds on one clock, and the 100.0 is just a starting point for the
        // case's elapsed time.
        EXPECT_EQ(mprisPositionJumped(before, 100.0, after, 100.0 + c.elapsedSeconds), c.jumped) << c.name;
    }
    // With no track before, there is no position to have jumped from, even when play begins 30 s
    // in.
    const MprisSnapshot stopped = mprisSnapshotOf(startState());
    EXPECT_FALSE(mprisPositionJumped(stopped, 0.0, mprisSnapshotOf(playing(0, 30000, 60000)), 0.1))
        << "a start is no seek";
}

}  // namespace
