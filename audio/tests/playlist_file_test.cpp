// Playlist files: what M3U and PLS text reads as, M3U8 written and read back,
// and the atomic save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/playlist_file.h"

namespace fs = std::filesystem;

namespace {

// The default of -1 stands for "no length", so a case that leaves seconds out still checks
// something: both an entry without #EXTINF and one written as "#EXTINF:-1," must read as -1.
struct Expected {
    std::string path;
    std::string title;
    int seconds = -1;
};

// The size check is fatal and comes first, so the loop can't index past the shorter list. A fatal
// check only returns from this helper, so the caller's loop goes on to its next case; the name in
// each message tells the cases apart.
void expectEntries(const PlaylistRead& read, const std::vector<Expected>& expected, const std::string& name) {
    ASSERT_EQ(read.entries.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.entries[i].path, expected[i].path) << name << ", entry " << i;
        EXPECT_EQ(read.entries[i].title, expected[i].title) << name << ", entry " << i;
        EXPECT_EQ(read.entries[i].seconds, expected[i].seconds) << name << ", entry " << i;
    }
}

TEST(PlaylistRead, EntriesBecomeAbsoluteLocalPathsWithTheirTitles) {
    struct Case {
        const char* name;
        PlaylistFormat format;
        std::string text;
        std::vector<Expected> entries;
        // Only the number of refused entries is checked. The URI case has six lines: three become
        // paths, while the one with a server name, the http one and the one that decodes to a NUL
        // byte make up the 3 left out.
        size_t leftOut;
    };
    // The folder "/lists" is just text given to the parser, and entries are expected whether or
    // not such files exist. In the PLS case the keys come in the order 2, 1, 3 and in mixed case,
    // yet the entries follow their numbers. Title9 has no File9, so it makes no entry and isn't
    // counted as left out either.
    const Case cases[] = {
        {"relative, absolute and a missing file alike", PlaylistFormat::M3u,
         "a.mp3\nsub/b.flac\n/elsewhere/c.ogg\nnot/there.mp3\n",
         {{"/lists/a.mp3", ""}, {"/lists/sub/b.flac", ""}, {"/elsewhere/c.ogg", ""}, {"/lists/not/there.mp3", ""}},
         0},
        {"extended M3U with CRLF and a byte order mark", PlaylistFormat::M3u,
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:123,Artist - Song\r\na.mp3\r\n\r\n#EXTINF:-1,\r\nb.mp3\r\n",
         {{"/lists/a.mp3", "Artist - Song", 123}, {"/lists/b.mp3", ""}},
         0},
        {"an #EXTINF title belongs to the next entry only", PlaylistFormat::M3u,
         "#EXTINF:5,First\n# a comment\none.mp3\ntwo.mp3\n",
         {{"/lists/one.mp3", "First", 5}, {"/lists/two.mp3", ""}},
         0},
        {"attributes with a quoted comma before the title", PlaylistFormat::M3u,
         "#EXTINF:7 group=\"a,b\",The Title, with a comma\nx.mp3\n",
         {{"/lists/x.mp3", "The Title, with a comma", 7}},
         0},
        {"file URIs, percent-decoded, local only", PlaylistFormat::M3u,
         "file:///music/a%20b%23c.mp3\nFILE://localhost/music/%C3%A9t%C3%A9.mp3\nfile:/music/short.mp3\n"
         "file://server/music/x.mp3\nhttp://radio.example/stream\nfile:///bad%00nul.mp3\n",
         {{"/music/a b#c.mp3", ""}, {"/music/\xC3\xA9t\xC3\xA9.mp3", ""}, {"/music/short.mp3", ""}},
         3},
        {"a Latin-1 title is converted, a path kept as bytes", PlaylistFormat::M3u,
         "#EXTINF:1,Caf\xE9\nCaf\xE9.mp3\n",
         {{"/lists/Caf\xE9.mp3", "Caf\xC3\xA9", 1}},
         0},
        {"blanks around a line are not part of it", PlaylistFormat::M3u, "  \tspaced.mp3 \t\n",
         {{"/lists/spaced.mp3", ""}}, 0},
        {"PLS in number order, with titles and lengths", PlaylistFormat::Pls,
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=/abs/two.ogg\r\nTitle2=Two\r\nFile1=one.mp3\r\n"
         "Length1=61\r\nfile3=file:///abs/three%21.wav\r\nTitle9=No file\r\nVersion=2\r\n",
         {{"/lists/one.mp3", "", 61}, {"/abs/two.ogg", "Two"}, {"/abs/three!.wav", ""}},
         0},
        {"empty", PlaylistFormat::M3u, "", {}, 0},
    };
    for (const Case& c : cases) {
        const PlaylistRead read = parsePlaylist(c.text, c.format, "/lists");
        expectEntries(read, c.entries, c.name);
        EXPECT_EQ(read.leftOut.size(), c.leftOut) << c.name;
    }
}

// The case of the extension doesn't matter, but the dot does: "/a/m3u" is a file named m3u, not a
// playlist. A list directly under the root has the folder "/", not an empty string, so relative
// entries can still be joined to it.
TEST(PlaylistRead, FormatAndPlaylistNamesGoByTheExtension) {
    EXPECT_TRUE(isPlaylistPath("/a/list.m3u"));
    EXPECT_TRUE(isPlaylistPath("/a/LIST.M3U8"));
    EXPECT_TRUE(isPlaylistPath("/a/radio.Pls"));
    EXPECT_FALSE(isPlaylistPath("/a/song.mp3"));
    EXPECT_FALSE(isPlaylistPath("/a/m3u"));
    EXPECT_EQ(playlistFormatOf("/a/b.PLS"), PlaylistFormat::Pls);
    EXPECT_EQ(playlistFormatOf("/a/b.m3u8"), PlaylistFormat::M3u);
    EXPECT_EQ(folderOf("/a/b/c.m3u"), "/a/b");
    EXPECT_EQ(folderOf("/c.m3u"), "/");
}

// What is written reads back as the same entries, and relative where the
// file lies under the playlist's folder.
TEST(PlaylistWrite, M3u8ReadsBackAsWritten) {
    struct Case {
        const char* name;
        PlaylistEntry entry;
        std::string line;  // how the path is written
    };
    const Case cases[] = {
        {"under the folder: relative", {"/lists/sub/a.mp3", "Artist - A", 61}, "sub/a.mp3"},
        {"beside the folder: absolute", {"/listsmore/b.mp3", "B", -1}, "/listsmore/b.mp3"},
        {"elsewhere: absolute", {"/music/c d.flac", "", -1}, "/music/c d.flac"},
        {"a missing file is written like any other", {"/lists/gone.mp3", "Gone", 3}, "gone.mp3"},
        {"a name starting with '#'", {"/lists/#1 hit.mp3", "", -1}, "./#1 hit.mp3"},
        {"a name that looks like a URI", {"/lists/http://x.mp3", "", -1}, "./http://x.mp3"},
        {"a line end in the name", {"/music/two\nlines.mp3", "", -1}, "file:///music/two%0Alines.mp3"},
        {"a blank at the end of the name", {"/music/ends.mp3 ", "", -1}, "file:///music/ends.mp3%20"},
        {"a title with a line end", {"/lists/t.mp3", "one\r\ntwo", 9}, "t.mp3"},
        {"UTF-8 everywhere", {"/lists/\xC3\xA9t\xC3\xA9.mp3", "\xE6\x97\xA5\xE6\x9C\xAC", 1},
         "\xC3\xA9t\xC3\xA9.mp3"},
    };
    std::vector<PlaylistEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    const std::string text = formatM3u8(entries, "/lists");

    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "#EXTM3U");
    // Each entry takes exactly two lines, #EXTINF and then the path. A line end that slipped
    // through from a title or a name would shift every later pair, so these checks also prove that
    // none did.
    for (const Case& c : cases) {
        std::getline(lines, line);
        EXPECT_EQ(line.rfind("#EXTINF:", 0), 0u) << c.name;
        std::getline(lines, line);
        EXPECT_EQ(line, c.line) << c.name;
    }

    const PlaylistRead read = parsePlaylist(text, PlaylistFormat::M3u, "/lists");
    ASSERT_EQ(read.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // The path has to come back as it went in, not merely name the same file: "./#1 hit.mp3"
        // must read as "/lists/#1 hit.mp3", with the "./" gone.
        EXPECT_EQ(read.entries[i].path, entries[i].path) << cases[i].name;
        EXPECT_EQ(read.entries[i].seconds, entries[i].seconds) << cases[i].name;
        // Index 8 is the case "a title with a line end", so a case inserted before it means
        // changing this number. CR and LF each turn into one blank, hence two blanks between the
        // words.
        const std::string title = i == 8 ? "one  two" : entries[i].title;  // line ends become blanks
        EXPECT_EQ(read.entries[i].title, title) << cases[i].name;
    }
}

TEST(PlaylistWrite, FileUrisRoundTrip) {
    // The paths hold what encoding can get wrong: a blank, a literal percent sign, bytes above
    // ASCII, control bytes and the bare root.
    for (const std::string path : {"/a b/c%d.mp3", "/\xC3\xA9/\x01\x7F.ogg", "/plain/path.flac", "/"}) {
        std::string back;
        ASSERT_TRUE(fileUriToPath(pathToFileUri(path), back)) << path;
        EXPECT_EQ(back, path);
    }
    std::string ignored;
    // Three refusals: no path after the host part, a path that isn't absolute, and a host that
    // merely starts with "localhost".
    EXPECT_FALSE(fileUriToPath("file://", ignored));
    EXPECT_FALSE(fileUriToPath("file:relative.mp3", ignored));
    EXPECT_FALSE(fileUriToPath("file://localhost.example/x", ignored));
}

class PlaylistFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so it needs a writable buffer, and
        // folder_ is set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "tessra-playlist-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder_;
};

TEST_F(PlaylistFileTest, SavingReplacesTheFileWholeAndLeavesNoTemporary) {
    const std::string path = folder_ + "/saved.m3u8";
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the save replaces them.
    std::ofstream(path) << "old contents\n";
    const std::vector<PlaylistEntry> entries{{folder_ + "/a.mp3", "A", 2}, {"/elsewhere/b.mp3", "", -1}};
    std::string error;
    ASSERT_TRUE(writeM3u8File(path, entries, &error)) << error;
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    EXPECT_EQ(written.str(), "#EXTM3U\n#EXTINF:2,A\na.mp3\n#EXTINF:-1,\n/elsewhere/b.mp3\n");
    // Exactly one regular file may remain. A temporary left beside the playlist would make it two.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    PlaylistRead read;
    // The written "a.mp3" is relative, so reading it back also checks that it is joined to the
    // playlist's own folder.
    ASSERT_TRUE(readPlaylistFile(path, read, &error)) << error;
    expectEntries(read, {{folder_ + "/a.mp3", "A", 2}, {"/elsewhere/b.mp3", "", -1}}, "read back");
}

TEST_F(PlaylistFileTest, FailuresSayWhyAndLeaveTheOldFile) {
    std::string error;
    EXPECT_FALSE(writeM3u8File(folder_ + "/no/such/folder/x.m3u8", {}, &error));
    EXPECT_FALSE(error.empty());

    // A folder where the file should be: the rename fails, the folder stays.
    fs::create_directory(folder_ + "/taken.m3u8");
    // Something inside the folder lets the test see that its contents survive the failed save, not
    // just its name.
    fs::create_directory(folder_ + "/taken.m3u8/inside");
    // The message is cleared before a call whose message is checked, or text from the previous
    // failure would satisfy the check.
    error.clear();
    EXPECT_FALSE(writeM3u8File(folder_ + "/taken.m3u8", {{"/x.mp3", "", -1}}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder_ + "/taken.m3u8/inside"));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) entries += entry.path().filename() != "taken.m3u8";
    EXPECT_EQ(entries, 0u);  // no temporary left

    PlaylistRead read;
    error.clear();
    EXPECT_FALSE(readPlaylistFile(folder_ + "/missing.m3u", read, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(readPlaylistFile(folder_, read, &error));

    // A FIFO nobody writes, under a playlist's name: refused at once, not
    // waited on for a writer.
    const std::string fifo = folder_ + "/pipe.m3u";
    // The owner may read the FIFO, so permissions can't be what makes the read fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    error.clear();
    EXPECT_FALSE(readPlaylistFile(fifo, read, &error));
    EXPECT_EQ(error, "not a file");
}

}  // namespace
