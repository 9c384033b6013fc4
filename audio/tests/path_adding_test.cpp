// Adding folders, playlists and files through the player's intent: the rows
// in order, greyed rows for files that are not there, the progress, cancelling,
// and saving the list as a playlist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "audio/playlist_file.h"
#include "audio/tests/engine_test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kWav = "sine1k_44100_stereo.wav";
const std::string kMp3 = "tones_22050_mono.mp3";

class PathAddingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "tessra-adding-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        EngineTest::TearDown();
    }
    // Copies a fixture to `relative` under the test's folder; its full path.
    std::string copyFixture(const std::string& fixture, const std::string& relative) {
        const fs::path to = fs::path(folder_) / relative;
        fs::create_directories(to.parent_path());
        fs::copy_file(fixturePath(fixture), to);
        return to.string();
    }
    std::string writeText(const std::string& relative, const std::string& text) {
        const fs::path to = fs::path(folder_) / relative;
        fs::create_directories(to.parent_path());
        std::ofstream(to, std::ios::binary) << text;
        return to.string();
    }
    // "title|duration|missing reason" for each added row.
    static std::vector<std::string> addedRows() {
        std::vector<std::string> rows;
        for (const TrackRecord& t : playerState().tracks)
            if (!t.builtIn) rows.push_back(t.title + "|" + t.durationText + "|" + t.missingReason);
        return rows;
    }
    bool logged(const std::string& line) {
        for (const std::string& l : messageLog().lines)
            if (l == line) return true;
        return false;
    }
    std::string folder_;
};

TEST_F(PathAddingTest, FoldersPlaylistsAndFilesBecomeRowsInTheOrderGiven) {
    copyFixture(kWav, "album/track 10.wav");
    copyFixture(kMp3, "album/track 2.mp3");
    copyFixture(kWav, "album/cd 1/intro.wav");
    writeText("album/notes.txt", "not audio");
    writeText("album/fake.mp3", "not audio either");
    const std::string single = copyFixture(kMp3, "single.mp3");
    const std::string list = writeText("lists/mix.m3u8",
                                       "#EXTM3U\r\n#EXTINF:3,A Named Tone\r\n../single.mp3\r\n"
                                       "#EXTINF:9,Gone Song\r\n../gone.mp3\r\nhttp://example.com/stream\r\n");
    const std::string missing = folder_ + "/not there.wav";

    playerAddPaths({folder_ + "/album", list, single, missing});
    EXPECT_TRUE(playerState().adding.running);
    playerUpdate();  // the worker runs inline: every row has arrived
    EXPECT_FALSE(playerState().adding.running);
    playerUpdate();  // and their lengths

    EXPECT_EQ(addedRows(), (std::vector<std::string>{
                               "intro|0:03|", "track 2|0:03|", "track 10|0:03|",  // the folder, walked
                               "A Named Tone|0:03|", "Gone Song|--:--|No such file or directory",  // the playlist
                               "single|0:03|",                                      // a file
                               "not there|--:--|No such file or directory",         // named, not there
                           }));
    EXPECT_FALSE(playerState().adding.running);
    EXPECT_TRUE(logged("Added 3 files from the folder " + folder_ + "/album."));
    EXPECT_TRUE(logged("Added 2 entries from the playlist " + list + "."));
    EXPECT_TRUE(logged("Left out of " + list + ": not a file on this computer: http://example.com/stream."));

    // A playlist's title is what the filter finds, as it is what the row
    // shows, also for an entry that is not there and so is never read.
    playerSetFilter("gone song");
    ASSERT_EQ(shownRowCount(playerState()), 1);
    EXPECT_EQ(playerState().tracks[static_cast<size_t>(shownRowAt(playerState(), 0))].title, "Gone Song");
}

// A big folder comes in a few hundred rows per update, in walk order, with
// the estimate its count gave; the loop is told not to wait meanwhile.
TEST_F(PathAddingTest, ABigFolderIsListedABoundedNumberOfRowsPerUpdate) {
    std::ifstream fixture(fixturePath(kWav), std::ios::binary);
    std::string head(4096, '\0');  // what the walk reads to know it is audio
    fixture.read(head.data(), static_cast<std::streamsize>(head.size()));
    constexpr int kFiles = 700;
    for (int i = 1; i <= kFiles; ++i) writeText("big/" + std::to_string(i) + ".wav", head);

    playerAddPaths({folder_ + "/big"});
    std::vector<size_t> listedAfterEachUpdate;
    for (int update = 0; update < 10 && playerState().adding.running; ++update) {
        playerUpdate();
        listedAfterEachUpdate.push_back(addedRows().size());
        if (playerState().adding.running) {
            EXPECT_EQ(playerState().adding.estimate, static_cast<size_t>(kFiles));
            EXPECT_EQ(playerSecondsUntilDue(), 0.0) << "rows are waiting to be listed";
        }
    }
    EXPECT_EQ(listedAfterEachUpdate, (std::vector<size_t>{512, kFiles}));
    const std::vector<TrackRecord>& rows = playerState().tracks;
    ASSERT_EQ(rows.size(), 3u + kFiles);
    for (int i = 1; i <= kFiles; ++i) EXPECT_EQ(rows[static_cast<size_t>(2 + i)].title, std::to_string(i));
    EXPECT_TRUE(logged("Added 700 files from the folder " + folder_ + "/big."));
}

TEST_F(PathAddingTest, AMissingRowSaysWhyWhenPlayedAndPlaysNothing) {
    const std::string missing = folder_ + "/gone.mp3";
    playerAddPaths({missing}, true);  // asked to play it at once
    playerUpdate();
    ASSERT_EQ(playerState().tracks.size(), 4u);
    EXPECT_EQ(playerState().currentIndex, 3);
    EXPECT_TRUE(logged("Failed to load track: " + missing + " (No such file or directory)"));
    EXPECT_TRUE(logged("Failed to load external audio: " + missing));
    EXPECT_FALSE(playerState().isPlaying);
    EXPECT_FALSE(playerState().opening);
}

TEST_F(PathAddingTest, TheFirstRowFoundPlaysWhenAsked) {
    const std::string song = copyFixture(kWav, "songs/b.wav");
    copyFixture(kWav, "songs/a.wav");
    playerAddPaths({folder_ + "/songs"}, true);
    playerUpdate();  // the rows, and the first one opened on the worker
    playerUpdate();  // opened: plays
    EXPECT_EQ(playerState().currentIndex, 3);
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_EQ(nowPlayingTitle(playerState()), "a");
}

// An untagged file keeps the title its playlist gave it, in the row and in
// the panel alike.
TEST_F(PathAddingTest, APlaylistTitleShowsInThePanelAsInTheRow) {
    copyFixture(kWav, "songs/a.wav");
    const std::string list = folder_ + "/songs/list.m3u";
    std::ofstream(list) << "#EXTM3U\n#EXTINF:3,Evening Song\na.wav\n";
    playerAddPaths({list}, true);
    playerUpdate();  // the row, and its file opened on the worker
    playerUpdate();  // opened: plays; its length and (no) tags read
    ASSERT_TRUE(playerState().isPlaying);
    EXPECT_EQ(playerState().tracks[3].title, "Evening Song");
    EXPECT_EQ(nowPlayingTitle(playerState()), "Evening Song");
}

TEST_F(PathAddingTest, AddsKeepTheirOrderAndCancellingDropsWhatIsStillComing) {
    copyFixture(kWav, "first/x.wav");
    const std::string second = copyFixture(kMp3, "second.mp3");
    playerAddPaths({folder_ + "/first"});
    playerAddPaths({second});
    for (int i = 0; i < 3; ++i) playerUpdate();
    EXPECT_EQ(addedRows(), (std::vector<std::string>{"x|0:03|", "second|0:03|"}));

    // The worker runs inline, so the rows are in the mailbox already: the
    // cancel must keep them out.
    playerAddPaths({folder_ + "/first", second});
    playerCancelAdding();
    EXPECT_FALSE(playerState().adding.running);
    for (int i = 0; i < 3; ++i) playerUpdate();
    EXPECT_EQ(addedRows().size(), 2u);
    EXPECT_TRUE(logged("Adding stopped after 0 rows."));
}

// A path listed before an add began is not listed again by it, whichever
// way it comes; within one add (a playlist naming a file twice) it may be.
// The add's last line says how many it left out.
TEST_F(PathAddingTest, PathsListedBeforeAnAddAreNotListedAgain) {
    const std::string a = copyFixture(kWav, "album/a.wav");
    copyFixture(kMp3, "album/b.mp3");
    const std::string c = copyFixture(kWav, "extra/c.wav");
    const std::string twice = writeText("lists/twice.m3u", a + "\n" + a + "\n");
    const std::string album = folder_ + "/album";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> add;
        std::vector<std::string> titles;  // of the added rows after both
        std::string listedLine;           // "" when nothing was left out
    };
    const Case cases[] = {
        {"a folder added again", [&] { playerAddPaths({album}); }, [&] { playerAddPaths({album}); }, {"a", "b"},
         "Added 0 files; 2 were in the list already."},
        {"a folder with a file listed by itself", [&] { playerAddPaths({a}); }, [&] { playerAddPaths({album}); },
         {"a", "b"}, "Added 1 file; 1 was in the list already."},
        {"a playlist naming a new file twice", [] {}, [&] { playerAddPaths({twice}); }, {"a", "a"}, ""},
        {"a playlist of a listed file", [&] { playerAddPaths({album}); }, [&] { playerAddPaths({twice}); },
         {"a", "b"}, "Added 0 files; 2 were in the list already."},
        {"dropped files, one listed", [&] { playerAddFiles({a}); }, [&] { playerAddFiles({a, c}); }, {"a", "c"},
         "Added 1 file; 1 was in the list already."},
        {"a removed row is listed again",
         [&] {
             playerAddPaths({album});
             playerUpdate();
             playerPlayRow(static_cast<int32_t>(kBuiltInTrackCount));  // a
             playerRemoveChosenRow();
         },
         [&] { playerAddPaths({album}); }, {"b", "a"}, "Added 1 file; 1 was in the list already."},
    };
    for (const Case& k : cases) {
        playerDestroy();
        playerCreate({PlayerOutput::Offline, 0, nullptr});
        k.before();
        for (int i = 0; i < 2; ++i) playerUpdate();
        newLines();
        k.add();
        for (int i = 0; i < 2; ++i) playerUpdate();
        std::vector<std::string> titles;
        for (const TrackRecord& t : playerState().tracks)
            if (!t.builtIn) titles.push_back(t.title);
        EXPECT_EQ(titles, k.titles) << k.name;
        std::vector<std::string> listedLines;
        for (const std::string& line : newLines())
            if (line.find("in the list already") != std::string::npos) listedLines.push_back(line);
        EXPECT_EQ(listedLines, k.listedLine.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{k.listedLine})
            << k.name;
    }
}

// Asked to play what it finds first, an add of what is listed already plays
// the row that lists it, and leaves alone the one that plays already.
TEST_F(PathAddingTest, AnAddOfListedPathsPlaysTheirRowButNeverRestartsIt) {
    copyFixture(kWav, "album/a.wav");
    const std::string b = copyFixture(kMp3, "album/b.mp3");
    const std::string album = folder_ + "/album";
    playerAddPaths({album}, true);
    for (int i = 0; i < 2; ++i) playerUpdate();
    ASSERT_TRUE(playerState().isPlaying);
    const auto first = static_cast<int32_t>(kBuiltInTrackCount);
    ASSERT_EQ(playerState().currentIndex, first);
    renderMs(500);
    const uint32_t before = positionMs();
    ASSERT_GT(before, 0u);

    playerAddPaths({album}, true);
    for (int i = 0; i < 2; ++i) playerUpdate();
    EXPECT_EQ(playerState().currentIndex, first);
    EXPECT_GE(positionMs(), before);  // not started again
    EXPECT_EQ(playerState().tracks.size(), kBuiltInTrackCount + 2u);

    playerOpenFiles({b});
    for (int i = 0; i < 2; ++i) playerUpdate();
    EXPECT_EQ(playerState().currentIndex, first + 1);
    EXPECT_TRUE(playerState().isPlaying);
    EXPECT_EQ(playerState().tracks.size(), kBuiltInTrackCount + 2u);
}

// Cancel stops the add that runs and only that one: those asked for after it
// still come, in their order.
TEST_F(PathAddingTest, CancelStopsTheRunningAddAndTheWaitingOnesStillRun) {
    copyFixture(kWav, "first/x.wav");
    const std::string second = copyFixture(kMp3, "second.mp3");
    const std::string third = copyFixture(kWav, "third.wav");
    // The worker runs inline: the first add's rows are in the mailbox, and
    // the other two wait for it to be taken in.
    playerAddPaths({folder_ + "/first"});
    playerAddPaths({second});
    playerAddPaths({third});
    playerCancelAdding();
    EXPECT_TRUE(logged("Adding stopped after 0 rows."));
    EXPECT_TRUE(playerState().adding.running);
    for (int i = 0; i < 4; ++i) playerUpdate();
    EXPECT_EQ(addedRows(), (std::vector<std::string>{"second|0:03|", "third|0:03|"}));
    EXPECT_FALSE(playerState().adding.running);
}

TEST_F(PathAddingTest, TheListSavesAsAPlaylistThatReadsBackAsTheRows) {
    const std::string a = copyFixture(kWav, "music/a.wav");
    const std::string gone = folder_ + "/music/gone.mp3";
    playerAddPaths({a, gone, "/elsewhere/b.mp3"});
    playerUpdate();  // the rows
    playerUpdate();  // their lengths
    const std::string path = folder_ + "/music/saved.m3u8";
    playerSavePlaylist(path);
    playerUpdate();
    EXPECT_TRUE(logged("Saved the playlist " + path + " (3 entries)."));

    PlaylistRead read;
    std::string error;
    ASSERT_TRUE(readPlaylistFile(path, read, &error)) << error;
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].path, a);
    EXPECT_EQ(read.entries[0].title, "a");
    EXPECT_EQ(read.entries[0].seconds, 3);
    EXPECT_EQ(read.entries[1].path, gone);
    EXPECT_EQ(read.entries[2].path, "/elsewhere/b.mp3");
    std::ifstream text(path);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "#EXTM3U");
    std::getline(text, line);
    std::getline(text, line);
    EXPECT_EQ(line, "a.wav");  // relative: it lies under the playlist's folder

    playerSavePlaylist(folder_ + "/no/such/folder/x.m3u8");
    playerUpdate();
    EXPECT_TRUE(logged("Could not save the playlist " + folder_ + "/no/such/folder/x.m3u8: No such file or directory."));
}

// The chooser asks before a file is replaced, but only about the name as
// typed: the ".m3u8" added to a bare name must not replace a file unasked.
TEST_F(PathAddingTest, ABareNameSavesAsM3u8ButNeverOverAFileNobodyWasAskedAbout) {
    playerAddPaths({copyFixture(kWav, "music/a.wav")});
    playerUpdate();
    const std::string mix = folder_ + "/music/mix";
    playerSavePlaylist(mix);
    playerUpdate();
    EXPECT_TRUE(logged("Saved the playlist " + mix + ".m3u8 (1 entry)."));
    {
        std::ofstream(mix + ".m3u8") << "kept\n";
    }
    playerSavePlaylist(mix);
    playerUpdate();
    EXPECT_TRUE(logged("Could not save the playlist " + mix + ".m3u8: a file of that name is there already; choose it by "
                       "its full name to replace it."));
    std::ifstream kept(mix + ".m3u8");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/music"), fs::directory_iterator()), 2)
        << "a temporary file was left behind";

    playerSavePlaylist(mix + ".m3u8");  // named in full: the chooser asked
    playerUpdate();
    EXPECT_TRUE(logged("Saved the playlist " + mix + ".m3u8 (1 entry)."));
    std::ifstream replaced(mix + ".m3u8");
    std::getline(replaced, line);
    EXPECT_EQ(line, "#EXTM3U");
}

TEST(AddProgressText, CountsWithCommasAndAnAboutOnlyOnceKnown) {
    struct Case {
        size_t added;
        size_t estimate;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Adding 0 …"},
        {12, 0, "Adding 12 …"},
        {3412, 10000, "Adding 3,412 of about 10,000 …"},
        {999, 1000, "Adding 999 of about 1,000 …"},
        {1234567, 1000, "Adding 1,234,567 of about 1,234,567 …"},  // past the estimate: never "of fewer"
    };
    for (const Case& c : cases) EXPECT_EQ(addProgressText(AddProgress{true, c.added, c.estimate}), c.text);
}

}  // namespace
