// Reading tags: each way a tag can be stored, against the fixtures made by
// scripts/make_test_fixtures.sh; hostile tags; the text clean-up; the row's
// title rule; the cover folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/cover_cache.h"
#include "audio/playback.h"
#include "audio/track_tags.h"

namespace {

std::string fixture(const std::string& name) { return std::string(TESSRA_TEST_FIXTURES) + "/" + name; }

// The file's bytes; "" for anything but a readable regular file.
std::string fileBytes(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TrackTags tagsFromBytes(const std::string& path) {
    const std::string bytes = fileBytes(path);
    return readTrackTagsFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Text the list may show as it is: valid UTF-8 with no control characters.
bool isClean(const std::string& text) { return cleanTagText(text) == text; }

// A fresh folder under the test's temporary folder.
std::string tempDir(const char* name) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + "XXXXXX";
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

// ---- Each way a tag is stored ------------------------------------------------------

TEST(TrackTagsTest, ReadsEveryFormAsUtf8) {
    const std::string cover = fileBytes(fixture("tag_cover.png"));
    ASSERT_FALSE(cover.empty());
    const struct {
        const char* file;
        const char* title;
        const char* artist;
        const char* album;
        int track;
        int year;
        bool hasCover;
    } cases[] = {
        {"tag_untagged.mp3", "", "", "", 0, 0, false},
        {"tag_id3v2_latin1.mp3", "Café Crème", "Müller & Søn", "Ça Va", 4, 1999, false},
        {"tag_id3v2_utf16.mp3", "夜の歌", "Ёлка Ω", "Ἀλβούμ 🎵", 12, 2021, false},
        {"tag_id3v1.mp3", "Déjà Vu", "Señor", "Olé", 7, 1984, false},
        {"tag_ape.mp3", "Ape Title", "Ape Artist", "Ape Album", 2, 2005, true},
        {"tag_cover.mp3", "Covered", "Picture Band", "With Art", 1, 2010, true},
        {"tag_artist_only.mp3", "", "Lonely Artist", "", 0, 0, false},
        {"tag_flac.flac", "Flac Title", "Flac Artist", "Flac Album", 3, 2003, true},
        {"tag_vorbis.ogg", "Vorbis Title", "", "Vorbis Album", 5, 2015, false},
        {"tag_opus.opus", "Opus Title", "Opus Artist", "", 9, 2020, true},
        {"tag_wav_info.wav", "Wav Title", "Wav Artist", "Wav Album", 6, 1970, false},
        {"tag_wav_id3v2.wav", "Wav Id3 Title", "Wav Id3 Artist", "", 0, 0, true},
        {"tag_m4a.m4a", "M4a Title", "M4a Artist", "M4a Album", 3, 2004, false},
        {"tag_wavpack.wv", "Wv Title", "Wv Artist", "Wv Album", 3, 2004, false},
        {"tag_wma.wma", "Wma Title", "Wma Artist", "Wma Album", 3, 2004, false},
        // A tag unsynchronised as a whole is read as any other.
        {"tag_unsynchronised.mp3", "Kept Apart", "Sync Band", "", 0, 0, false},
        // Hostile: a tag with an 8 MB title is left out whole, unread, also
        // when unsynchronisation hides its frames' sizes.
        {"tag_hostile_huge_frame.mp3", "", "", "", 0, 0, false},
        {"tag_hostile_unsynchronised_huge_frame.mp3", "", "", "", 0, 0, false},
        // An 8 MB title in a FLAC comment block: the block is left out, the
        // cover beside it read; in an Ogg comment packet, the tags are left out.
        {"tag_hostile_huge_comment.flac", "", "", "", 0, 0, true},
        {"tag_hostile_huge_comment.ogg", "", "", "", 0, 0, false},
        // A frame larger than its tag ends the tag: nothing in it is trusted.
        {"tag_hostile_lying_size.mp3", "", "", "", 0, 0, false},
        // Plain text files and nothing at all.
        {"text_renamed.wav", "", "", "", 0, 0, false},
        {"empty.mp3", "", "", "", 0, 0, false},
        {"no_such_file.mp3", "", "", "", 0, 0, false},
        {"", "", "", "", 0, 0, false},  // the fixtures' folder: not a file
    };
    for (const auto& c : cases) {
        const TrackTags tags = readTrackTags(fixture(c.file));
        EXPECT_EQ(tags.title, c.title) << c.file;
        EXPECT_EQ(tags.artist, c.artist) << c.file;
        EXPECT_EQ(tags.album, c.album) << c.file;
        EXPECT_EQ(tags.trackNumber, c.track) << c.file;
        EXPECT_EQ(tags.year, c.year) << c.file;
        if (c.hasCover) EXPECT_EQ(tags.cover, cover) << c.file;
        else EXPECT_EQ(tags.cover, "") << c.file;

        // The same bytes from memory (what the fuzz target reads) give the same.
        const TrackTags fromBytes = tagsFromBytes(fixture(c.file));
        EXPECT_EQ(fromBytes.title, tags.title) << c.file;
        EXPECT_EQ(fromBytes.artist, tags.artist) << c.file;
        EXPECT_EQ(fromBytes.album, tags.album) << c.file;
        EXPECT_EQ(fromBytes.trackNumber, tags.trackNumber) << c.file;
        EXPECT_EQ(fromBytes.cover.size(), tags.cover.size()) << c.file;
    }
}

TEST(TrackTagsTest, TextThatDoesNotDecodeComesOutCleanUtf8) {
    const TrackTags tags = readTrackTags(fixture("tag_hostile_broken_encoding.mp3"));
    for (const std::string* text : {&tags.title, &tags.artist, &tags.album}) {
        EXPECT_TRUE(isClean(*text)) << *text;
        EXPECT_LE(text->size(), kTagTextMaxBytes);
    }
    // Control characters a terminal or the list would act on are gone.
    EXPECT_EQ(tags.album, "Al[31mbum");
}

// ---- Text clean-up -----------------------------------------------------------------

TEST(TrackTagsTest, CleanTagTextRepairsDropsTrimsAndCaps) {
    const std::string ok = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Plain", "Plain"},
        {"  spaced  ", "spaced"},
        {"日本 – Ω 🎵", "日本 – Ω 🎵"},
        {"tab\there\nnew\rline\x7f", "tabherenewline"},
        {"c1\xC2\x85next", "c1next"},                      // U+0085, a C1 control
        {"nbsp\xC2\xA0kept", "nbsp\xC2\xA0kept"},          // U+00A0 is text
        {"bad\xFF" "byte", "bad" + ok + "byte"},
        {"caf\xE9", "caf" + ok},                           // Latin-1 that reached us raw
        {"over\xC0\xAFlong", "over" + ok + ok + "long"},  // overlong '/'
        {"sur\xED\xA0\x80rogate", "sur" + ok + ok + ok + "rogate"},
        {"past\xF4\x90\x80\x80max", "past" + ok + ok + ok + ok + "max"},
        {"cut\xE6\x97", "cut" + ok + ok},                  // a sequence cut short
        {"\x01\x02 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanTagText(c.in), c.out) << c.in;

    // Cut to the cap on a character boundary: 3-byte characters never split.
    const std::string longText(kTagTextMaxBytes, 'a');
    EXPECT_EQ(cleanTagText(longText + "tail"), longText);
    std::string kana;
    while (kana.size() < kTagTextMaxBytes + 10) kana += "\xE3\x81\x82";  // あ
    const std::string cut = cleanTagText(kana);
    EXPECT_LE(cut.size(), kTagTextMaxBytes);
    EXPECT_GT(cut.size(), kTagTextMaxBytes - 3);
    EXPECT_EQ(cut.size() % 3, 0u);
    // Beyond any real title: garbage, dropped.
    EXPECT_EQ(cleanTagText(std::string(kTagTextDropBytes + 1, 'a')), "");
}

// ---- The row's title -----------------------------------------------------------------

TEST(TrackTagsTest, RowTitleIsArtistDashTitleOrTitleOrTheStem) {
    const struct {
        const char* path;
        const char* title;
        const char* artist;
        const char* shown;
    } cases[] = {
        {"/m/01 song.mp3", "Song", "Band", "Band \xE2\x80\x93 Song"},
        {"/m/01 song.mp3", "Song", "", "Song"},
        {"/m/01 song.mp3", "", "Band", "01 song"},  // no title: the stem, artist or not
        {"/m/01 song.mp3", "", "", "01 song"},
        {"/m/.mp3", "", "", ""},                    // today's stem rule, exactly
        {"/m/a.b.c.flac", "", "", "a.b.c"},
        {"/m/x.mp3", "日本", "Ω", "Ω \xE2\x80\x93 日本"},
    };
    for (const auto& c : cases) EXPECT_EQ(rowTitleOf(c.path, c.title, c.artist), c.shown) << c.path << c.title;
}

// ---- The cover folder ------------------------------------------------------------------

TEST(CoverCacheTest, FolderFollowsXdgCacheHomeThenHome) {
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keepCache = savedCache != nullptr ? savedCache : "";
    const std::string keepHome = savedHome != nullptr ? savedHome : "";
    const struct {
        const char* cache;  // null: unset
        const char* home;
        const char* dir;
    } cases[] = {
        {"/c", "/h", "/c/tessra/covers"},
        {nullptr, "/h", "/h/.cache/tessra/covers"},
        {"relative", "/h", "/h/.cache/tessra/covers"},  // not absolute: ignored
        {"", "/h", "/h/.cache/tessra/covers"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        if (c.cache != nullptr) setenv("XDG_CACHE_HOME", c.cache, 1);
        else unsetenv("XDG_CACHE_HOME");
        if (c.home != nullptr) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        EXPECT_EQ(coverCacheDir(), c.dir) << (c.cache ? c.cache : "(unset)");
    }
    if (savedCache != nullptr) setenv("XDG_CACHE_HOME", keepCache.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    if (savedHome != nullptr) setenv("HOME", keepHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST(CoverCacheTest, ACoverIsWrittenOncePrivatelyUnderItsHash) {
    const std::string root = tempDir("covers");
    ASSERT_FALSE(root.empty());
    const std::string dir = root + "/cache/tessra/covers";
    const std::string png = fileBytes(fixture("tag_cover.png"));

    const std::string path = storeCover(dir, png);
    // sha256 of the bytes, 64 hex digits, and the type's extension.
    ASSERT_EQ(path.size(), dir.size() + 1 + 64 + 4) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    EXPECT_EQ(fileBytes(path), png);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const std::string& folder : {root + "/cache", root + "/cache/tessra", dir}) {
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // Written once: the same bytes find the file there; other bytes get their own.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const ino_t inode = info.st_ino;
    EXPECT_EQ(storeCover(dir, png), path);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode) << "not rewritten";
    const std::string other = storeCover(dir, png + "x");
    EXPECT_NE(other, path);
    EXPECT_FALSE(other.empty());

    // Not a picture, too big, or nowhere to write: nothing.
    EXPECT_EQ(storeCover(dir, "not a picture at all"), "");
    EXPECT_EQ(storeCover(dir, png + std::string(kCoverMaxBytes, '\0')), "");
    EXPECT_EQ(storeCover("", png), "");
    EXPECT_EQ(storeCover(fixture("empty.mp3") + "/covers", png), "") << "a file in the way";
    // No temporary file is left beside the covers.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    std::filesystem::remove_all(root);
}

}  // namespace
