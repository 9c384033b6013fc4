// The folder walk: natural order, which files count as audio by their bytes,
// link loops, unreadable folders and cancelling.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/folder_walk.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `count` MPEG-1 Layer III frames (128 kb/s, 44.1 kHz, 417 bytes each) with
// no tag, after the bytes `before`.
Bytes mpegFrames(int count = 3, Bytes before = {}) {
    const size_t start = before.size();
    before.resize(start + static_cast<size_t>(count) * 417 + 4, 0);
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    for (int i = 0; i < count; ++i) std::copy(header, header + 4, before.begin() + static_cast<long>(start + i * 417u));
    return before;
}

// A sync-like word and then bytes of no pattern, as in any binary file.
Bytes syncWordThenJunk() {
    Bytes bytes{0xFF, 0xFB, 0x90, 0x64};
    uint32_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>(state >> 24));
    }
    return bytes;
}

Bytes withZeros(Bytes bytes, size_t total) {
    bytes.resize(std::max(bytes.size(), total), 0);
    return bytes;
}

TEST(NaturalCompare, OrdersNamesAsPeopleCount) {
    struct Case {
        const char* a;
        const char* b;
        int sign;  // of naturalCompare(a, b)
    };
    const Case cases[] = {
        {"track 2.mp3", "track 10.mp3", -1},
        {"track 10.mp3", "track 9.mp3", 1},
        {"Track 1", "track 2", -1},          // case does not decide before the number
        {"a", "B", -1},
        {"B", "a", 1},
        {"abc", "ABC", 1},                   // equal but for case: byte order, upper first
        {"07 x", "7 x", 1},                  // equal by value: fewer leading zeros first
        {"007", "8", -1},
        {"disc 1/10", "disc 1/9", 1},
        {"x", "x1", -1},                     // a prefix goes first
        {"99999999999999999999999", "100000000000000000000000", -1},  // longer than any integer type
        {"same", "same", 0},
        {"", "a", -1},
        {"a2b10", "a2b9", 1},
        {"\xc3\xa9t\xc3\xa9", "ete", 1},     // bytes above ASCII compare as bytes
    };
    for (const Case& c : cases) {
        const int got = naturalCompare(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
        const int back = naturalCompare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

TEST(AudioProbe, KnowsTheStreamsTheSoundLibraryPlaysByTheirBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool audio;
    };
    Bytes riffAvi = withZeros(ascii("RIFF\x10\x00\x00\x00" "AVI LIST"s), 64);
    Bytes lyingFrame = mpegFrames();
    lyingFrame[417] = 0;  // the second frame is not where the first says it ends
    const Case cases[] = {
        {"ID3v2 tag", withZeros(ascii("ID3\x04"), 64), true},
        {"ID3 with a size byte over 0x7F", withZeros(ascii("ID3\x04\x00\x00\x80\x00\x00\x00"s), 64), false},
        {"three MPEG frames without a tag", mpegFrames(), true},
        {"two chained MPEG frames and no third", mpegFrames(2), false},
        {"three MPEG frames after some junk", mpegFrames(3, Bytes(100, 0x55)), true},
        {"one sync-like word, then junk", syncWordThenJunk(), false},
        // Kinds found in the folders people add, each given a run of frames
        // its tables could hold by chance: the magic decides.
        {"zoneinfo", mpegFrames(3, withZeros(ascii("TZif2"), 44)), false},
        {"terminfo", mpegFrames(3, withZeros(Bytes{0x1A, 0x01, 0x20, 0x00}, 12)), false},
        {"terminfo, 32-bit numbers", mpegFrames(3, withZeros(Bytes{0x1E, 0x02, 0x20, 0x00}, 12)), false},
        {"X cursor", mpegFrames(3, withZeros(ascii("Xcur\x10\x00\x00\x00"s), 16)), false},
        {"ELF object", mpegFrames(3, withZeros(ascii("\x7f" "ELF\x02\x01\x01"s), 64)), false},
        {"static library", mpegFrames(3, withZeros(ascii("!<arch>\n"), 64)), false},
        {"one MPEG frame header and nothing after", withZeros(Bytes{0xFF, 0xFB, 0x90, 0x64}, 64), false},
        {"a frame whose successor is missing", lyingFrame, false},
        {"FLAC", withZeros(ascii("fLaC"), 64), true},
        {"Ogg", withZeros(ascii("OggS"), 64), true},
        {"WAV", withZeros(ascii("RIFF\x24\x00\x00\x00WAVEfmt "s), 64), true},
        {"RF64 WAV", withZeros(ascii("RF64\xff\xff\xff\xffWAVE"), 64), true},
        {"RIFF that is a video", riffAvi, false},
        {"AIFF", withZeros(ascii("FORM\x00\x00\x00\x10" "AIFF"s), 64), true},
        {"AU", withZeros(ascii(".snd"), 64), true},
        {"CAF", withZeros(ascii("caff"), 64), true},
        {"M4A", withZeros(ascii("\x00\x00\x00\x20" "ftypM4A "s), 64), true},
        {"MP4 of brand isom", withZeros(ascii("\x00\x00\x00\x20" "ftypisom"s), 64), true},
        {"QuickTime movie", withZeros(ascii("\x00\x00\x00\x14" "ftypqt  "s), 64), false},
        {"HEIF picture", withZeros(ascii("\x00\x00\x00\x18" "ftypheic"s), 64), false},
        {"WavPack", withZeros(ascii("wvpk"), 64), true},
        {"Monkey's Audio", withZeros(ascii("MAC "), 64), true},
        {"ASF", withZeros(ascii("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s), 64), true},
        {"ASF GUID cut short", ascii("\x30\x26\xB2\x75\x8E\x66\xCF\x11"s), false},
        {"Musepack SV8", withZeros(ascii("MPCK"), 64), true},
        {"Musepack SV7", withZeros(ascii("MP+\x07"), 64), true},
        {"TTA", withZeros(ascii("TTA1"), 64), true},
        {"text", ascii("just some words, no audio here\n"), false},
        {"PNG", withZeros(ascii("\x89PNG\r\n\x1a\n"), 64), false},
        {"empty", Bytes{}, false},
        {"three bytes", ascii("fLa"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesLookLikeAudio(c.bytes.data(), c.bytes.size()), c.audio) << c.name;
}

// Real files as the generator makes them: MPEG audio of each version, with
// an ID3v2 tag and without, is still taken; random bytes are not.
TEST(AudioProbe, TakesRealMp3sWithAndWithoutTags) {
    const struct {
        const char* fixture;
        bool audio;
    } cases[] = {
        {"tag_id3v2_latin1.mp3", true},       // an ID3v2 tag
        {"tag_untagged.mp3", true},           // MPEG-2, no tag
        {"tones_22050_mono.mp3", true},
        {"sine1k_44100_stereo.mp3", true},    // MPEG-1
        {"tones_32000_stereo_192k.mp3", true},
        {"random.mp3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileLooksLikeAudio(std::string(TESSRA_TEST_FIXTURES) + "/" + c.fixture), c.audio) << c.fixture;
}

class FolderWalkTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessra-walk-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // An unreadable folder left by a test must be readable to be removed.
        std::error_code ignored;
        for (const std::string& folder : locked_) chmod(folder.c_str(), 0755);
        fs::remove_all(root_, ignored);
    }

    void write(const std::string& relative, const Bytes& bytes) {
        const fs::path path = fs::path(root_) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    void writeFlac(const std::string& relative) { write(relative, withZeros(ascii("fLaC"), 64)); }
    void lock(const std::string& relative) {
        const std::string path = root_ + "/" + relative;
        locked_.push_back(path);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    }

    // The walk's files below the root, in the order found, and its result.
    std::vector<std::string> walk(FolderWalkResult* result = nullptr, size_t batchSize = 256,
                                  std::vector<std::string>* skipped = nullptr) {
        std::vector<std::string> found;
        FolderWalkOptions options;
        options.batchSize = batchSize;
        options.onBatch = [&](std::vector<std::string>&& batch) {
            for (std::string& path : batch) found.push_back(path.substr(root_.size() + 1));
        };
        options.onSkippedFolder = [&](const std::string& folder, const std::string&) {
            if (skipped != nullptr) skipped->push_back(folder.substr(root_.size() + 1));
        };
        const FolderWalkResult got = walkFolder(root_, options);
        if (result != nullptr) *result = got;
        return found;
    }

    // How many regular files the listing pass finds under the root.
    size_t filesListed(const std::atomic<bool>* cancel = nullptr) const {
        FolderWalkOptions options;
        options.cancel = cancel;
        return listFolder(root_, options).files;
    }
    std::string root_;
    std::vector<std::string> locked_;
};

TEST_F(FolderWalkTest, FoldersComeBeforeTheirFilesAndBothInNaturalOrder) {
    for (const char* name : {"track 10.flac", "track 2.flac", "Track 1.flac", "disc 10/a.flac", "disc 2/b.flac",
                             "disc 2/inner/c.flac", "disc 2/a.flac"})
        writeFlac(name);
    FolderWalkResult result;
    // Batches of two: the order holds across batch boundaries.
    EXPECT_EQ(walk(&result, 2), (std::vector<std::string>{"disc 2/inner/c.flac", "disc 2/a.flac", "disc 2/b.flac",
                                                         "disc 10/a.flac", "Track 1.flac", "track 2.flac",
                                                         "track 10.flac"}));
    EXPECT_EQ(result.audioFiles, 7u);
    EXPECT_FALSE(result.cancelled);
}

TEST_F(FolderWalkTest, OnlyFilesWhoseBytesAreAudioAreKept) {
    write("real.mp3", mpegFrames());
    write("no extension", withZeros(ascii("OggS"), 64));
    write("fake.mp3", ascii("this is a text file named like a song\n"));
    write("cover.jpg", withZeros(ascii("\xff\xd8\xff\xe0"), 64));
    write("empty.flac", Bytes{});
    write("notes.txt", ascii("liner notes"));
    FolderWalkResult result;
    EXPECT_EQ(walk(&result), (std::vector<std::string>{"no extension", "real.mp3"}));
    EXPECT_EQ(result.filesLookedAt, 6u);
    EXPECT_EQ(filesListed(), 6u);
}

TEST_F(FolderWalkTest, ALinkLoopAndTheSameFolderTwiceAreWalkedOnce) {
    writeFlac("a/song.flac");
    fs::create_directory_symlink("..", root_ + "/a/up");          // back to the root: a loop
    fs::create_directory_symlink(root_ + "/a", root_ + "/b");     // the same folder under another name
    fs::create_symlink(root_ + "/nowhere", root_ + "/dangling");  // names nothing
    std::vector<std::string> skipped;
    FolderWalkResult result;
    EXPECT_EQ(walk(&result, 256, &skipped), (std::vector<std::string>{"a/song.flac"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"a/up", "b"}));
    EXPECT_EQ(filesListed(), 1u);
}

TEST_F(FolderWalkTest, AnUnreadableFolderIsSkippedAndTheRestWalked) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    writeFlac("open/a.flac");
    writeFlac("shut/b.flac");
    writeFlac("z.flac");
    lock("shut");
    std::vector<std::string> skipped;
    FolderWalkResult result;
    EXPECT_EQ(walk(&result, 256, &skipped), (std::vector<std::string>{"open/a.flac", "z.flac"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"shut"}));
    EXPECT_EQ(result.foldersSkipped, 1u);
}

TEST_F(FolderWalkTest, ARootThatIsNoFolderYieldsNothing) {
    writeFlac("song.flac");
    FolderWalkOptions options;
    size_t batches = 0;
    size_t skips = 0;
    options.onBatch = [&](std::vector<std::string>&&) { ++batches; };
    options.onSkippedFolder = [&](const std::string&, const std::string&) { ++skips; };
    EXPECT_EQ(walkFolder(root_ + "/song.flac", options).audioFiles, 0u);
    EXPECT_EQ(walkFolder(root_ + "/missing", options).audioFiles, 0u);
    EXPECT_EQ(batches, 0u);
    EXPECT_EQ(skips, 2u);
}

// The listing counts every regular file (the estimate); the second pass reads
// them, and a folder gone in between is skipped by its name.
TEST_F(FolderWalkTest, TheListingCountsAndAFolderGoneBeforeTheReadingIsSkipped) {
    writeFlac("keep/a.flac");
    writeFlac("gone/b.flac");
    std::ofstream(root_ + "/keep/notes.txt") << "text";
    std::vector<std::string> skipped;
    std::vector<std::string> found;
    FolderWalkOptions options;
    options.onSkippedFolder = [&](const std::string& folder, const std::string&) { skipped.push_back(folder); };
    options.onBatch = [&](std::vector<std::string>&& batch) { found.insert(found.end(), batch.begin(), batch.end()); };
    const FolderListing listing = listFolder(root_, options);
    EXPECT_EQ(listing.files, 3u);
    std::filesystem::remove_all(root_ + "/gone");
    const FolderWalkResult result = walkListing(listing, options);
    EXPECT_EQ(found, (std::vector<std::string>{root_ + "/keep/a.flac"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{root_ + "/gone"}));
    EXPECT_EQ(result.filesLookedAt, 2u);
    EXPECT_EQ(result.foldersSkipped, 1u);
}

// A file listed by the first pass that is a FIFO by the second (nobody
// writes it, so a plain open would wait for ever): the walk goes on past it,
// and the next walk and a probe of the name still end.
TEST_F(FolderWalkTest, AFileThatBecomesAFifoDuringTheWalkIsPassedOver) {
    writeFlac("a.flac");
    writeFlac("b.flac");
    writeFlac("c.flac");
    FolderWalkOptions options;
    std::vector<std::string> found;
    options.onBatch = [&](std::vector<std::string>&& batch) {
        for (std::string& path : batch) found.push_back(path.substr(root_.size() + 1));
    };
    const FolderListing listing = listFolder(root_, options);
    ASSERT_EQ(listing.files, 3u);
    const std::string pipe = root_ + "/b.flac";
    ASSERT_EQ(unlink(pipe.c_str()), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    const FolderWalkResult result = walkListing(listing, options);
    EXPECT_EQ(found, (std::vector<std::string>{"a.flac", "c.flac"}));
    EXPECT_EQ(result.filesLookedAt, 3u);
    EXPECT_FALSE(fileLooksLikeAudio(pipe));
    EXPECT_EQ(walk(), (std::vector<std::string>{"a.flac", "c.flac"}));  // a FIFO is never listed
}

TEST_F(FolderWalkTest, CancellingStopsTheWalkAfterTheBatchInHand) {
    for (int i = 1; i <= 20; ++i) writeFlac("f" + std::to_string(i) + ".flac");
    std::atomic<bool> cancel{false};
    std::vector<std::string> found;
    FolderWalkOptions options;
    options.cancel = &cancel;
    options.batchSize = 3;
    options.onBatch = [&](std::vector<std::string>&& batch) {
        found.insert(found.end(), batch.begin(), batch.end());
        cancel = true;
    };
    const FolderWalkResult result = walkFolder(root_, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(filesListed(&cancel), 0u);
}

}  // namespace
