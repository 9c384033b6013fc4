/*
 * Checks how player settings are turned into text, read back, saved to a file and loaded at the
 * next start, and where that file lives. The text tests call the formatter and the parser in
 * memory; the file tests work in a temporary folder made afresh for a test or a table case, and
 * compare what is on disk, the returned status and the new log lines. Many checks use the
 * formatter's output as the expected file content, so its exact layout is pinned first.
 * Process-wide state such as the environment, the file size limit and signal handling is put back
 * before the expectations that follow, or at the end of the test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/player_settings.h"
#include "base/message_log.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Compares field by field and exactly, floats included, so a volume that comes back one digit off
// counts as a difference. A field added to PlayerSettings has to be added here too, or the
// round-trip and load tests will pass without looking at it.
bool sameSettings(const PlayerSettings& a, const PlayerSettings& b) {
    return a.trackPaths == b.trackPaths && a.volume == b.volume && a.muted == b.muted && a.repeat == b.repeat &&
           a.repeatAll == b.repeatAll && a.showAudioLibrary == b.showAudioLibrary && a.shuffle == b.shuffle &&
           a.filterText == b.filterText && a.sort == b.sort && a.shownOrder == b.shownOrder &&
           a.replayGain == b.replayGain && a.playOn == b.playOn && a.resume == b.resume && a.resumeAt == b.resumeAt;
}

PlayerSettings withReplayGain(ReplayGainSettings replayGain) {
    PlayerSettings settings;
    settings.replayGain = replayGain;
    return settings;
}

// The shown order has to fit the paths: the reader expects three places when there are no paths
// and one more for each path. One path therefore goes with four places, such as {1, 0, 3, 2}, each
// place named once.
PlayerSettings sortedBy(TrackSortField field, bool descending, std::vector<uint32_t> shown,
                        std::vector<std::string> paths) {
    PlayerSettings settings;
    settings.sort = {field, descending};
    settings.shownOrder = std::move(shown);
    settings.trackPaths = std::move(paths);
    return settings;
}

PlayerSettings withTracks(std::vector<std::string> paths) {
    PlayerSettings settings;
    settings.trackPaths = std::move(paths);
    return settings;
}

// A character device at `at` for a settings link to lead to: a node of the
// device `real` names (/dev/zero, /dev/null), made there when running as
// root, where a faulty write could replace the real one; otherwise `real`
// itself, which nobody else can replace. "" when root cannot make the node.
std::string safeDevice(const std::string& at, const char* real) {
    // Without root the real device can serve as it is, so nothing is created and `at` stays
    // unused.
    if (geteuid() != 0) return real;
    struct stat info {};
    // stat follows links, and st_rdev then carries the device number that the new node copies, so
    // the node behaves like the real one. Callers must check for "" before linking to the result.
    if (stat(real, &info) != 0 || !S_ISCHR(info.st_mode)) return "";
    return mknod(at.c_str(), S_IFCHR | 0666, info.st_rdev) == 0 ? at : "";
}

TEST(PlayerSettingsText, WritesTheDocumentedLayout) {
    PlayerSettings settings;
    settings.volume = 0.35f;
    settings.repeatAll = true;
    settings.showAudioLibrary = true;
    settings.trackPaths = {"/music/a.mp3", "/music/odd\\name\n2.wav", "/music/odd\\x", "/other.mp3"};
    // Each t= line holds the number of bytes shared with the path before, then the rest. The
    // second path shares "/music/" with the first, hence 7; the third shares "/music/odd\" with
    // the second, hence 11; the last shares just the slash, hence 1. The count is taken on the raw
    // path, before a backslash is doubled or a newline becomes \x0A.
    EXPECT_EQ(formatPlayerSettings(settings),
              "tessra-settings 2\nvolume=0.35\nmuted=0\nrepeat=0\nrepeatAll=1\nshuffle=0\nshowAudioLibrary=1\n"
              "replayGain=auto\nreplayGainPreamp=0\nreplayGainUntagged=0\nreplayGainClip=1\n"
              "filter=\nplayOn=0\nresume=0\nt=0:/music/a.mp3\nt=7:odd\\\\name\\x0A2.wav\nt=11:x\nt=1:other.mp3\n");
    // Four places for one path: the order covers the three places that exist without any path as
    // well. The sort, sortDescending and shown lines appear in this text but not in the one
    // before, where no sort was set.
    settings = sortedBy(TrackSortField::Artist, true, {1, 0, 3, 2}, {"/m/a.mp3"});
    settings.shuffle = true;
    // The tab is a control character and is written as \x09, while the two bytes of "ö" go out as
    // they are.
    settings.filterText = "Björk\tx";
    settings.replayGain = {ReplayGainMode::Track, -2.5f, 3.0f, false};
    EXPECT_EQ(formatPlayerSettings(settings),
              "tessra-settings 2\nvolume=0.5\nmuted=0\nrepeat=0\nrepeatAll=0\nshuffle=1\nshowAudioLibrary=0\n"
              "replayGain=track\nreplayGainPreamp=-2.5\nreplayGainUntagged=3\nreplayGainClip=0\n"
              "filter=Björk\\x09x\nsort=artist\nsortDescending=1\nshown=1 0 3 2\nplayOn=0\nresume=0\n"
              "t=0:/m/a.mp3\n");
    settings = withTracks({});
    settings.playOn = settings.resume = true;
    // The resume details are written here because resume is on; in the two texts above resume=0
    // stands alone.
    settings.resumeAt = {"/m/b\n.mp3", 305000, true, true, true};
    EXPECT_EQ(formatPlayerSettings(settings),
              "tessra-settings 2\nvolume=0.5\nmuted=0\nrepeat=0\nrepeatAll=0\nshuffle=0\nshowAudioLibrary=0\n"
              "replayGain=auto\nreplayGainPreamp=0\nreplayGainUntagged=0\nreplayGainClip=1\n"
              "filter=\nplayOn=1\nresume=1\nresumeTrack=/m/b\\x0A.mp3\nresumePositionMs=305000\n"
              "resumePlaying=1\nresumePaused=1\nresumeTries=1\n");
}

// Ten thousand paths in a few folders: front coding writes each folder once,
// so the file is a fraction of the paths' own length, and reads back whole.
TEST(PlayerSettingsText, ManyPathsInFewFoldersStayCompact) {
    PlayerSettings settings;
    size_t pathBytes = 0;
    // Song 1235 comes out as "/home/someone/Music/Artist 12/Album 123/5 Track.flac", 52 bytes. It
    // shares the first 40 with song 1234, so its line is "t=40:5 Track.flac", 18 bytes with the
    // line end. Savings of that size bring the text under half of pathBytes.
    for (int i = 0; i < 10000; ++i) {
        settings.trackPaths.push_back("/home/someone/Music/Artist " + std::to_string(i / 100) + "/Album " +
                                      std::to_string(i / 10) + "/" + std::to_string(i % 10) + " Track.flac");
        pathBytes += settings.trackPaths.back().size();
    }
    const std::string text = formatPlayerSettings(settings);
    EXPECT_LT(text.size(), pathBytes / 2);
    PlayerSettings read;
    ASSERT_TRUE(parsePlayerSettings(text, read));
    EXPECT_EQ(read.trackPaths, settings.trackPaths);
}

TEST(PlayerSettingsText, EverySettingRoundTrips) {
    PlayerSettings allOn;
    allOn.volume = 1.0f;
    allOn.muted = allOn.repeat = allOn.repeatAll = allOn.showAudioLibrary = allOn.shuffle = true;
    allOn.playOn = allOn.resume = true;
    // UINT32_MAX is the largest position the reader takes; one more is refused in the table
    // further down.
    allOn.resumeAt = {"/m/a.mp3", UINT32_MAX, true, true, true};
    PlayerSettings resumeBuiltIn;
    resumeBuiltIn.resume = true;
    // A resume track need not be a path: this one is plain text with spaces and has to come back
    // just the same.
    resumeBuiltIn.resumeAt = {"Second Light by The Quiet Engines", 5000, true, false, false};
    PlayerSettings resumeStopped;
    resumeStopped.resume = true;
    resumeStopped.resumeAt = {"/m/line\nend", 0, false, false, false};
    PlayerSettings quiet;
    quiet.volume = 0.0f;
    PlayerSettings tiny;
    // The smallest positive float is a test of the number format: written with a fixed number of
    // decimals it would come back as 0.
    tiny.volume = std::numeric_limits<float>::denorm_min();
    PlayerSettings odd;
    odd.volume = 0.1f + 0.2f;  // needs every digit to come back exactly
    // To the format a path is a string of bytes. Line ends inside a path must be escaped or they
    // would split the line, text that already looks like an escape must not be decoded into
    // something else, and spaces, "=" signs and invalid UTF-8 must come through untouched.
    odd.trackPaths = {
        "/m/Björk – Jóga.mp3",
        "/m/line\nend",
        "/m/cr\r",
        "\r\n",
        "/m/back\\slash\\",
        "/m/looks escaped \\x41 \\\\",
        "/m/tab\tdel\x7f bell\x07",
        "/m/key=value=",
        "  /m/spaces around  ",
        "/m/\xff\xfe not UTF-8",
        "relative/kept.mp3",
        "/m/a.mp3",
        "/m/a.mp3",  // duplicates stay
    };
    // Two paths need five places. The unsorted paths "/m/b", "/m/a" also show that the list keeps
    // its own order, with the sorted view held apart in shownOrder.
    PlayerSettings sorted = sortedBy(TrackSortField::FileName, false, {3, 1, 4, 0, 2}, {"/m/b", "/m/a"});
    // The first four characters are a literal backslash, x, 4 and 1. They must come back as those
    // four and not as the letter A.
    sorted.filterText = "\\x41 ☃\n";
    allOn.replayGain = {ReplayGainMode::Album, kReplayGainMaxDb, kReplayGainMinDb, false};
    quiet.replayGain.mode = ReplayGainMode::Off;
    odd.replayGain = {ReplayGainMode::Track, 0.1f + 0.2f, -7.3f, true};  // every digit again
    for (const PlayerSettings& settings : {PlayerSettings{}, allOn, quiet, tiny, odd, sorted, resumeBuiltIn,
                                           resumeStopped}) {
        // The target starts with a stale path and volume, so a parser that merely added to what
        // was there, or skipped a value equal to its default, would be caught.
        PlayerSettings read = withTracks({"/stale"});
        read.volume = 0.9f;
        ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(settings), read));
        EXPECT_TRUE(sameSettings(read, settings)) << formatPlayerSettings(settings);
    }
}

// The reader refuses a whole text for a volume outside 0 to 1 or one that is not finite, so the
// writer has to bring the value into range first. 1.5 is written as 1, -0.25 as 0, infinity as 1,
// and NaN, which has no nearest value, as the default 0.5.
TEST(PlayerSettingsText, VolumeIsWrittenWithinRange) {
    struct Case {
        float written;
        float read;
    };
    const Case cases[] = {{1.5f, 1.0f},
                          {-0.25f, 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f},
                          {std::nanf(""), 0.5f}};
    for (const Case& c : cases) {
        PlayerSettings settings;
        settings.volume = c.written;
        PlayerSettings read;
        ASSERT_TRUE(parsePlayerSettings(formatPlayerSettings(settings), read)) << c.written;
        EXPECT_EQ(read.volume, c.read);
    }
}

struct ParseCase {
    const char* name;
    // A std::string and not a C string, because one case holds a zero byte that would otherwise
    // end the text early.
    std::string text;
    bool valid;
    PlayerSettings expected;  // when valid
};

// Cases that are not about the volume pass 0.5, the default, to stay equal to what the reader
// leaves.
PlayerSettings volumeAndTracks(float volume, std::vector<std::string> paths) {
    PlayerSettings settings = withTracks(std::move(paths));
    settings.volume = volume;
    return settings;
}

// Serves as the witness in cases where a line is skipped: muted=1 stands after the skipped line,
// so it can only be set if the reader carried on.
PlayerSettings mutedOnly() {
    PlayerSettings settings;
    settings.muted = true;
    return settings;
}

// Turns resume on together with the point, because the reader drops a resume point that comes
// without resume=1.
PlayerSettings resumingAt(ResumePoint point) {
    PlayerSettings settings;
    settings.resume = true;
    settings.resumeAt = std::move(point);
    return settings;
}

TEST(PlayerSettingsText, ReadsOrRejectsEveryTextInTheTable) {
    // The first line must be exactly version 1 or 2, and it decides which keys are known. An
    // unknown key is skipped, so sort=zzz does no harm in version 1, but a bad value for a known
    // key refuses the whole text. The ReplayGain keys are the exception: a bad value there gives
    // that setting's default, even when an earlier line held a good one, so replayGain=off
    // followed by an empty replayGain= reads as the default. Resume positions stop at 4294967295.
    const ParseCase cases[] = {
        {"version line alone gives defaults", "tessra-settings 1\n", true, {}},
        {"no final line end", "tessra-settings 1\nvolume=0.25", true, volumeAndTracks(0.25f, {})},
        {"keys in any order, tracks keep theirs", "tessra-settings 1\ntrack=/b\nvolume=1\ntrack=/a\n", true,
         volumeAndTracks(1.0f, {"/b", "/a"})},
        {"CR LF line ends", "tessra-settings 1\r\nmuted=1\r\n", true, mutedOnly()},
        {"blank lines skipped", "tessra-settings 1\n\n\nmuted=1\n\n", true, mutedOnly()},
        {"unknown key skipped", "tessra-settings 1\nshuffle=1\nmuted=1\n", true, mutedOnly()},
        {"later line wins", "tessra-settings 1\nmuted=0\nmuted=1\n", true, mutedOnly()},
        {"lower-case hex and raw tab", "tessra-settings 1\ntrack=/a\\x0a\tb\n", true,
         volumeAndTracks(0.5f, {"/a\n\tb"})},
        {"exponent form", "tessra-settings 1\nvolume=2.5e-1\n", true, volumeAndTracks(0.25f, {})},
        {"empty", "", false, {}},
        {"no version line", "volume=0.5\n", false, {}},
        {"blank before the version", "\ntessra-settings 1\n", false, {}},
        {"other version", "tessra-settings 3\nvolume=0.5\n", false, {}},
        {"version 2 front-coded paths", "tessra-settings 2\nt=0:/m/a/1.mp3\nt=5:2.mp3\nt=0:/n\nt=2:\\x0A\n", true,
         volumeAndTracks(0.5f, {"/m/a/1.mp3", "/m/a/2.mp3", "/n", "/n\n"})},
        {"version 2 sorted", "tessra-settings 2\nsort=length\nt=0:/a\nshown=3 2 1 0\n", true,
         sortedBy(TrackSortField::Length, false, {3, 2, 1, 0}, {"/a"})},
        {"version 2 every sort name", "tessra-settings 2\nsort=title\nsort=album\nsort=file\nshown=0 1 2\n", true,
         sortedBy(TrackSortField::FileName, false, {0, 1, 2}, {})},
        {"version 1 keys of version 2 skipped", "tessra-settings 1\nt=0:/a\nsort=zzz\nmuted=1\n", true, mutedOnly()},
        {"version 2 has no track= lines", "tessra-settings 2\ntrack=/a\nmuted=1\n", true, mutedOnly()},
        {"shared longer than the path before", "tessra-settings 2\nt=0:/a\nt=3:b\n", false, {}},
        {"shared on the first path", "tessra-settings 2\nt=1:/a\n", false, {}},
        {"front-coded path without a colon", "tessra-settings 2\nt=/a\n", false, {}},
        {"front-coded empty path", "tessra-settings 2\nt=0:\n", false, {}},
        {"unknown sort", "tessra-settings 2\nsort=mood\nshown=0 1 2\n", false, {}},
        {"sorted without shown", "tessra-settings 2\nsort=title\n", false, {}},
        {"shown without a sort", "tessra-settings 2\nshown=0 1 2\n", false, {}},
        {"shown a place twice", "tessra-settings 2\nsort=title\nshown=0 1 1\n", false, {}},
        {"shown a row short", "tessra-settings 2\nsort=title\nt=0:/a\nshown=0 1 2\n", false, {}},
        {"shown not numbers", "tessra-settings 2\nsort=title\nshown=0 1 two\n", false, {}},
        {"shown trailing space", "tessra-settings 2\nsort=title\nshown=0 1 2 \n", false, {}},
        {"version with trailing text", "tessra-settings 1 \n", false, {}},
        {"line without '='", "tessra-settings 1\nmuted\n", false, {}},
        {"volume not a number", "tessra-settings 1\nvolume=loud\n", false, {}},
        {"volume empty", "tessra-settings 1\nvolume=\n", false, {}},
        {"volume with trailing text", "tessra-settings 1\nvolume=0.5 \n", false, {}},
        {"volume with a sign", "tessra-settings 1\nvolume=+0.5\n", false, {}},
        {"volume above 1", "tessra-settings 1\nvolume=1.0001\n", false, {}},
        {"volume below 0", "tessra-settings 1\nvolume=-0.1\n", false, {}},
        {"volume NaN", "tessra-settings 1\nvolume=nan\n", false, {}},
        {"volume infinite", "tessra-settings 1\nvolume=inf\n", false, {}},
        {"volume beyond float", "tessra-settings 1\nvolume=1e400\n", false, {}},
        {"flag 2", "tessra-settings 1\nrepeat=2\n", false, {}},
        {"flag as a word", "tessra-settings 1\nrepeatAll=true\n", false, {}},
        {"flag empty", "tessra-settings 1\nshowAudioLibrary=\n", false, {}},
        {"unknown escape", "tessra-settings 1\ntrack=/a\\n\n", false, {}},
        {"short hex escape", "tessra-settings 1\ntrack=/a\\x4\n", false, {}},
        {"bad hex digits", "tessra-settings 1\ntrack=/a\\xZZ\n", false, {}},
        {"backslash at the end", "tessra-settings 1\ntrack=/a\\\n", false, {}},
        {"empty track", "tessra-settings 1\ntrack=\n", false, {}},
        {"damage after good lines", "tessra-settings 1\nvolume=0.5\ntrack=/a\nmuted=yes\n", false, {}},
        {"binary junk", "\x7f" "ELF\x00\x01"s, false, {}},
        // ReplayGain: what will not do reads as that setting's default.
        {"ReplayGain every value",
         "tessra-settings 2\nreplayGain=album\nreplayGainPreamp=-15\nreplayGainUntagged=15\nreplayGainClip=0\n", true,
         withReplayGain({ReplayGainMode::Album, -15.0f, 15.0f, false})},
        {"ReplayGain off", "tessra-settings 2\nreplayGain=off\n", true, withReplayGain({ReplayGainMode::Off, 0, 0, true})},
        {"ReplayGain unknown mode", "tessra-settings 2\nreplayGain=loud\nmuted=1\n", true, mutedOnly()},
        {"ReplayGain mode in capitals", "tessra-settings 2\nreplayGain=TRACK\n", true, {}},
        {"ReplayGain later bad line", "tessra-settings 2\nreplayGain=off\nreplayGain=\n", true, {}},
        {"ReplayGain preamp above range", "tessra-settings 2\nreplayGainPreamp=15.5\n", true, {}},
        {"ReplayGain untagged below range", "tessra-settings 2\nreplayGainUntagged=-16\n", true, {}},
        {"ReplayGain dB NaN", "tessra-settings 2\nreplayGainPreamp=nan\nreplayGainUntagged=inf\n", true, {}},
        {"ReplayGain dB not a number", "tessra-settings 2\nreplayGainPreamp=3 dB\n", true, {}},
        {"ReplayGain clip flag 2", "tessra-settings 2\nreplayGainClip=0\nreplayGainClip=2\n", true, {}},
        {"ReplayGain is not read from version 1", "tessra-settings 1\nreplayGain=off\nmuted=1\n", true, mutedOnly()},
        {"resume keys in any order", "tessra-settings 2\nresumeTries=1\nresumeTrack=/a\\x0A\nresume=1\n"
         "resumePositionMs=4294967295\n", true, resumingAt({"/a\n", UINT32_MAX, false, false, true})},
        {"a place to resume without resume=1 is dropped",
         "tessra-settings 2\nresumeTrack=/a\nresumePlaying=1\nresumePositionMs=5\n", true, {}},
        {"resume position beyond 32 bits", "tessra-settings 2\nresume=1\nresumePositionMs=4294967296\n", false, {}},
        {"resume position negative", "tessra-settings 2\nresume=1\nresumePositionMs=-1\n", false, {}},
        {"resume position empty", "tessra-settings 2\nresume=1\nresumePositionMs=\n", false, {}},
        {"resume tries as a word", "tessra-settings 2\nresumeTries=yes\n", false, {}},
        {"resume track with a bad escape", "tessra-settings 2\nresumeTrack=/a\\q\n", false, {}},
        {"play on 2", "tessra-settings 2\nplayOn=2\n", false, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These values match neither the defaults nor any expected result, so both outcomes can be
        // told apart: a good text must replace them all, and a refused text must leave them all,
        // even when good lines came before the damage.
        PlayerSettings read = withTracks({"/untouched"});
        read.volume = 0.75f;
        const PlayerSettings before = read;
        ASSERT_EQ(parsePlayerSettings(c.text, read), c.valid);
        EXPECT_TRUE(sameSettings(read, c.valid ? c.expected : before));
    }
}

// A private folder for the files of one test, removed afterwards.
class SettingsFolder : public ::testing::Test {
protected:
    // Some tests call TearDown and SetUp themselves at the top of a loop to give each case a new
    // folder and a new log mark. The calls must stay in that order and in pairs, as SetUp
    // overwrites dir_ and the old folder could then no longer be found for removal.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tessra-settings-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // `pattern` holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Neither "config" nor "config/tessra" exists yet. A save has to make both, and a test
        // that puts something at the path itself has to make them first.
        path_ = dir_ + "/config/tessra/settings";
        // The log is shared by the whole process and may already hold lines from earlier tests, so
        // its present length marks where this test's lines begin.
        logStart_ = messageLog().lines.size();
    }
    void TearDown() override {
        // A test may leave a folder read-only; the folders are opened up
        // again, outermost first, so that everything can be removed.
        fs::permissions(dir_, fs::perms::owner_all);
        // Each folder gets its permissions back in the loop body, before the iterator's next step
        // goes down into it; with a closed folder that step would fail.
        for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) {
            // symlink_status looks at the link itself. A link is therefore passed over, and the
            // permissions of whatever it leads to, perhaps outside the test's folder, are not
            // changed.
            if (it->symlink_status().type() == fs::file_type::directory)
                fs::permissions(it->path(), fs::perms::owner_all);
        }
        fs::remove_all(dir_);
    }

    // Makes the parent folders as needed, so a test can name a deep path straight away. `path`
    // must have a folder part.
    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    // A file that is missing or cannot be opened reads as "", the same as an empty one, so tests
    // that care about the difference check existence or the folder's listing as well.
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Copies the lines added since SetUp took its mark. This relies on the log only growing in the
    // meantime.
    std::vector<std::string> newLogLines() const {
        const std::vector<std::string>& lines = messageLog().lines;
        return std::vector<std::string>(lines.begin() + static_cast<long>(logStart_), lines.end());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // list. Comparing the full listing is how the tests notice a temporary file that was left
    // behind.
    std::vector<std::string> filesIn(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string path_;
    // Number of log lines present at SetUp; newLogLines starts from this index.
    size_t logStart_ = 0;
};

TEST_F(SettingsFolder, SaveMakesPrivateFoldersAndLoadGivesItBack) {
    write(dir_ + "/music/a b.mp3", "x");
    write(dir_ + "/music/line\nend.wav", "x");
    // The tracks are given in reverse alphabetical order and one has a newline in its name, so the
    // test also covers order and escaping on the way through a real file.
    PlayerSettings settings = withTracks({dir_ + "/music/line\nend.wav", dir_ + "/music/a b.mp3"});
    settings.volume = 0.8f;
    settings.repeat = true;
    ASSERT_TRUE(savePlayerSettingsTo(path_, settings));
    for (const std::string& folder : {dir_ + "/config", dir_ + "/config/tessra"}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, which must be exactly
        // 0700: nobody but the owner may enter either of the folders that the save made.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(read(path_), formatPlayerSettings(settings));
    // Just the settings file may remain, with no temporary beside it.
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});
    const PlayerSettingsLoad load = loadPlayerSettingsFrom(path_);
    EXPECT_EQ(load.file, PlayerSettingsFile::Read);
    EXPECT_EQ(load.text, formatPlayerSettings(settings));
    EXPECT_TRUE(sameSettings(load.settings, settings));

    // A second save replaces the first whole.
    ASSERT_TRUE(savePlayerSettingsTo(path_, PlayerSettings{}));
    // The default text is shorter than the first one, so an overwrite in place without truncation
    // would leave a tail of the old text and fail here.
    EXPECT_EQ(read(path_), formatPlayerSettings(PlayerSettings{}));
    EXPECT_TRUE(newLogLines().empty());
}

// What is written is what the next start reads: the filter is kept to a
// sane length, cut between characters, and a text the reader would refuse
// is not written at all, the old file standing.
TEST_F(SettingsFolder, NothingIsWrittenThatTheNextStartWouldRefuse) {
    std::vector<std::string> hugeList;
    const std::string longFolder(4000, 'd');
    // Counts just the 4000 letters of each path, so the real text is certain to be larger than the
    // cap. With 64 MiB, or 67108864 bytes, that makes 16778 paths. The number stands at the front
    // of each path so that neighbours differ within the first few bytes and front coding cannot
    // shrink the list.
    for (size_t bytes = 0; bytes <= kPlayerSettingsMaxBytes; bytes += longFolder.size())
        hugeList.push_back("/" + std::to_string(hugeList.size()) + longFolder + "/a.mp3");  // no shared start
    struct Case {
        const char* name;
        std::string filter;
        std::vector<std::string> tracks;
        bool saved;
        std::string filterReadBack;  // when saved
    };
    const Case cases[] = {
        {"a short filter", "björk", {}, true, "björk"},
        {"a 64 MiB filter", std::string(kPlayerSettingsMaxBytes, 'x'), {}, true,
         std::string(kSavedFilterMaxBytes, 'x')},
        {"a list over the reader's limit", "", hugeList, false, ""},
    };
    for (const Case& c : cases) {
        // Puts a known small file in place before each case, so that the refused save has an old
        // file whose survival can be checked.
        ASSERT_TRUE(savePlayerSettingsTo(path_, PlayerSettings{})) << c.name;
        PlayerSettings settings = withTracks(c.tracks);
        settings.filterText = c.filter;
        std::string reason;
        // The long filter is expected to succeed because it is shortened on saving, whereas a
        // track list is never cut: a list that is too long makes the save fail and give its
        // reason.
        EXPECT_EQ(savePlayerSettingsTo(path_, settings, &reason), c.saved) << c.name;
        if (!c.saved) {
            EXPECT_EQ(reason, "larger than 64 MiB, which would not be read back") << c.name;
            EXPECT_EQ(read(path_), formatPlayerSettings(PlayerSettings{})) << c.name;  // the old file stands
            EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"}) << c.name;
            continue;
        }
        const PlayerSettingsLoad load = loadPlayerSettingsFrom(path_);
        EXPECT_EQ(load.file, PlayerSettingsFile::Read) << c.name;
        EXPECT_EQ(load.settings.filterText, c.filterReadBack) << c.name;
    }
    // A filter of three-byte characters: the limit falls inside one, which
    // is left out whole.
    PlayerSettings snowmen;
    while (snowmen.filterText.size() <= kSavedFilterMaxBytes) snowmen.filterText += "\xe2\x98\x83";
    ASSERT_TRUE(savePlayerSettingsTo(path_, snowmen));
    const std::string readBack = loadPlayerSettingsFrom(path_).settings.filterText;
    // The integer division rounds down to whole three-byte characters. A limit of 100 bytes, for
    // example, would keep 33 characters, or 99 bytes.
    EXPECT_EQ(readBack.size(), kSavedFilterMaxBytes / 3 * 3);
    EXPECT_EQ(readBack, snowmen.filterText.substr(0, readBack.size()));
}

TEST_F(SettingsFolder, MissingFileGivesDefaultsQuietly) {
    const PlayerSettingsLoad load = loadPlayerSettingsFrom(path_);
    EXPECT_EQ(load.file, PlayerSettingsFile::Missing);
    EXPECT_TRUE(sameSettings(load.settings, PlayerSettings{}));
    EXPECT_TRUE(newLogLines().empty());
    // Loading must not create the file; that is left to the first save.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFolder, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    const std::string old = formatPlayerSettings(withTracks({"/old.mp3"}));
    write(path_, old);
    // A file size limit stands in for a full disk: the write fails part-way.
    // The paths share nothing, so front coding cannot make them fit.
    PlayerSettings big;
    // 26 times 26 gives 676 paths of 102 bytes, close to 69 KB. Neighbours have at most their
    // first letter in common, so the text stays far above the 4096 bytes allowed below.
    for (char c = 'a'; c <= 'z'; ++c)
        for (char d = 'a'; d <= 'z'; ++d) big.trackPaths.push_back(std::string(1, c) + d + std::string(100, 'x'));
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
    // ignored the write fails with an error instead, which is what the save has to handle.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and keeps the hard one, since an ordinary process may raise its soft
    // limit again but not its hard one.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored. The limit holds for the whole
    // process, so a failure message written to a file could run into it too.
    const bool saved4k = savePlayerSettingsTo(path_, big);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved4k);
    EXPECT_EQ(read(path_), old);
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});

    // A folder that cannot be made: a plain file stands where it should be.
    write(dir_ + "/blocked", "not a folder");
    EXPECT_FALSE(savePlayerSettingsTo(dir_ + "/blocked/tessra/settings", big));
    // A path without any folder part is refused, and the check after it makes sure nothing was
    // written into the working directory.
    EXPECT_FALSE(savePlayerSettingsTo("settings-without-folder", big));
    EXPECT_FALSE(fs::exists("settings-without-folder"));
}

TEST_F(SettingsFolder, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string old = formatPlayerSettings(withTracks({"/old.mp3"}));
    write(path_, old);
    // Read and execute allow the folder to be listed and entered, but no file can be made in it.
    // The old settings file is itself still writable, so this also shows that a save does not fall
    // back to writing over it directly.
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(savePlayerSettingsTo(path_, PlayerSettings{}));
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_all);
    EXPECT_EQ(read(path_), old);
    EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});
}

TEST_F(SettingsFolder, DamagedFileIsKeptAsBadAndDefaultsStart) {
    write(path_ + ".bad", "an older damaged file");
    // The header and the track are good and just the volume is out of range, which is enough to
    // reject the whole file. The track must not turn up in the loaded settings.
    write(path_, "tessra-settings 1\nvolume=11\ntrack=/m/a.mp3\n");
    const PlayerSettingsLoad load = loadPlayerSettingsFrom(path_);
    EXPECT_EQ(load.file, PlayerSettingsFile::SetAside);
    EXPECT_TRUE(sameSettings(load.settings, PlayerSettings{}));
    EXPECT_FALSE(fs::exists(path_));
    // The new damaged file takes the place of the older settings.bad, so one damaged copy is kept
    // at most.
    EXPECT_EQ(read(path_ + ".bad"), "tessra-settings 1\nvolume=11\ntrack=/m/a.mp3\n");
    EXPECT_EQ(newLogLines(), std::vector<std::string>{"Settings file was damaged; kept as " + path_ +
                                                      ".bad and started with defaults."});
    // The next start finds no file and says nothing more.
    EXPECT_TRUE(sameSettings(loadPlayerSettingsFrom(path_).settings, PlayerSettings{}));
    EXPECT_EQ(newLogLines().size(), 1u);
}

// What stands at the settings path when the start cannot read it as a
// settings file. Each is left where it is, as it is, said once in the log;
// none may hang the start or fill memory (the alarm ends a hung test).
TEST_F(SettingsFolder, AnythingButAReadableSettingsFileIsLeftAloneWithOneLine) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the path as their argument. It has to be that way because the path changes with each
        // case.
        void (*make)(const std::string& path);
        const char* lineStart;  // how the one log line starts, before the path
        bool needsNonRoot;      // root reads and renames regardless of permissions
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directories(path); },
         "Settings file could not be read (not a regular file): ", false},
        {"a pipe with no writer", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "Settings file could not be read (not a regular file): ", false},
        {"a link to an endless device",
         [](const std::string& path) {
             const std::string device = safeDevice(path + "-zero", "/dev/zero");
             ASSERT_FALSE(device.empty()) << "cannot make a device node";
             fs::create_symlink(device, path);
         },
         "Settings file could not be read (not a regular file): ", false},
        {"a link to a pipe",
         [](const std::string& path) {
             ASSERT_EQ(mkfifo((path + "-pipe").c_str(), 0600), 0);
             fs::create_symlink(path + "-pipe", path);
         },
         "Settings file could not be read (not a regular file): ", false},
        {"a file larger than the cap",
         [](const std::string& path) {
             std::ofstream(path) << "tessra-settings 1\n";
             // Grows the file to one byte over the cap. The added part reads as zeros and is not
             // written out, so the case is quick. The stream above is a temporary, closed at the
             // end of its statement, so its text is in the file before the resize.
             fs::resize_file(path, kPlayerSettingsMaxBytes + 1);
         },
         "Settings file could not be read (larger than 64 MiB): ", false},
        {"a file nobody may read",
         [](const std::string& path) {
             std::ofstream(path) << "tessra-settings 1\ntrack=/m/a.mp3\n";
             fs::permissions(path, fs::perms::none);
         },
         "Settings file could not be read (Permission denied): ", true},
        {"a damaged file in a folder that cannot take settings.bad",
         [](const std::string& path) {
             std::ofstream(path) << "tessra-settings 1\nvolume=loud\n";
             // The file can still be read and found damaged, but a folder without write permission
             // does not allow the rename to settings.bad. It must then stay under its own name.
             fs::permissions(fs::path(path).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         "Settings file was damaged and could not be kept as ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && geteuid() == 0) continue;
        // A new folder for each case clears away what the case before left at the path and moves
        // the log mark, so the count of one line below belongs to this case alone.
        TearDown();
        SetUp();
        fs::create_directories(fs::path(path_).parent_path());
        c.make(path_);
        // A failed ASSERT inside the lambda returns from the lambda only. Without this check the
        // test would go on with a path that was never set up.
        ASSERT_FALSE(HasFatalFailure());
        struct stat before {};
        // lstat describes the link itself and not what it leads to, so the comparisons below
        // notice a link that was replaced by a file.
        ASSERT_EQ(lstat(path_.c_str(), &before), 0);

        // If the load blocks, for instance on opening a pipe that has no writer, SIGALRM ends the
        // process after 60 seconds. The alarm is cancelled right after the load so that it cannot
        // go off in a later test.
        alarm(60);
        const PlayerSettingsLoad load = loadPlayerSettingsFrom(path_);
        alarm(0);
        EXPECT_EQ(load.file, PlayerSettingsFile::LeftAlone);
        EXPECT_TRUE(sameSettings(load.settings, PlayerSettings{}));
        EXPECT_EQ(load.text, "");
        struct stat after {};
        ASSERT_EQ(lstat(path_.c_str(), &after), 0) << "moved away";
        // The same inode number shows that this is the very file from before and not a new one
        // with the same name; mode and size show that it was not altered.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path_ + ".bad")));
        const std::vector<std::string> lines = newLogLines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with start position 0 can match at the front only, so a result of 0 means that the
        // line begins with this text.
        EXPECT_EQ(lines[0].rfind(c.lineStart, 0), 0u) << lines[0];
        const std::string ending = "settings will not be saved over it.";
        // The min covers a line shorter than the ending: the subtraction then gives 0 and the
        // whole line is compared, where otherwise the unsigned value would wrap round and substr
        // would throw.
        EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), ending.size())), ending) << lines[0];
        EXPECT_NE(lines[0].find(path_), std::string::npos) << lines[0];
    }
}

// A settings file that is a link to the user's own copy elsewhere stays a
// link: the write replaces what it leads to, with the temporary beside that.
TEST_F(SettingsFolder, WritesGoThroughALinkToTheFileItLeadsTo) {
    struct Case {
        const char* name;
        std::string linkText;  // "@" stands for the test's folder
        std::string target;    // where the text must land
    };
    const Case cases[] = {
        {"absolute link", "@/dotfiles/tessra-settings", "@/dotfiles/tessra-settings"},
        {"relative link", "../../dotfiles/tessra-settings", "@/dotfiles/tessra-settings"},
        {"link to a link", "@/dotfiles/current", "@/dotfiles/tessra-settings"},
        {"link to a file not made yet", "@/dotfiles/new-settings", "@/dotfiles/new-settings"},
    };
    // "@/dotfiles/current" becomes the test folder's path followed by "/dotfiles/current", while
    // "../../dotfiles/tessra-settings" stays as it is. It uses dir_ at the time of the call, so it
    // must be called after SetUp has made the new folder.
    const auto expand = [&](std::string text) { return text[0] == '@' ? dir_ + text.substr(1) : text; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write(dir_ + "/dotfiles/tessra-settings", formatPlayerSettings(PlayerSettings{}));
        // A link with a relative text, which is resolved from the folder that holds it, here
        // dotfiles. The "link to a link" case goes through this one.
        fs::create_symlink("tessra-settings", dir_ + "/dotfiles/current");
        fs::create_directories(fs::path(path_).parent_path());
        // The link can be made before its target exists, as in the case of the file not made yet.
        // The relative case starts from config/tessra, so its two steps up lead to the test's
        // folder.
        fs::create_symlink(expand(c.linkText), path_);

        PlayerSettings settings = withTracks({"/music/a.mp3"});
        std::string reason;
        ASSERT_TRUE(savePlayerSettingsTo(path_, settings, &reason)) << reason;
        EXPECT_TRUE(fs::is_symlink(path_));
        // The link's text must also be unchanged; a link that was rewritten to point straight at
        // the final file would fail here.
        EXPECT_EQ(fs::read_symlink(path_).string(), expand(c.linkText));
        EXPECT_EQ(read(expand(c.target)), formatPlayerSettings(settings));
        EXPECT_TRUE(fs::is_symlink(dir_ + "/dotfiles/current"));
        EXPECT_EQ(filesIn(dir_ + "/config/tessra"), std::vector<std::string>{"settings"});
        std::vector<std::string> expected = {"current", "tessra-settings"};
        // One case creates a new file in dotfiles and the others write to the one already there,
        // so the expected listing depends on the target.
        if (c.target != "@/dotfiles/tessra-settings") expected.push_back("new-settings");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir_ + "/dotfiles"), expected) << "a temporary was left";
        EXPECT_EQ(loadPlayerSettingsFrom(path_).text, formatPlayerSettings(settings));
    }
}

// Nothing but a regular file is ever replaced: not a device, a pipe or a
// folder at the path, nor one a link leads to.
TEST_F(SettingsFolder, WritesRefuseAnythingButARegularFile) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        const char* reasonHas;
    };
    const Case cases[] = {
        {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "is not a regular file"},
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/inside"); },
         "is not a regular file"},
        {"a link to a device",
         [](const std::string& path) {
             // The root and the ordinary variant give different device paths, but both end in
             // "null", so the reason text in the table fits either.
             const std::string device = safeDevice(path + "-null", "/dev/null");
             ASSERT_FALSE(device.empty()) << "cannot make a device node";
             fs::create_symlink(device, path);
         },
         "null is not a regular file"},
        {"a link to a pipe",
         [](const std::string& path) {
             ASSERT_EQ(mkfifo((path + "-pipe").c_str(), 0600), 0);
             fs::create_symlink(path + "-pipe", path);
         },
         "-pipe is not a regular file"},
        {"a link to itself", [](const std::string& path) { fs::create_symlink(path, path); },
         "too many symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        fs::create_directories(fs::path(path_).parent_path());
        c.make(path_);
        ASSERT_FALSE(HasFatalFailure());
        // Taken after the case is set up, because some cases leave a pipe or a device node beside
        // the settings path, and those must remain as well.
        const std::vector<std::string> before = filesIn(dir_ + "/config/tessra");
        struct stat was {};
        ASSERT_EQ(lstat(path_.c_str(), &was), 0);
        struct stat wasTarget {};
        // This call follows the link where the one above does not, so both the link and its target
        // are recorded. For the link to itself it fails, and the later stat is expected to fail in
        // the same way.
        const int targetFound = stat(path_.c_str(), &wasTarget);

        std::string reason;
        EXPECT_FALSE(savePlayerSettingsTo(path_, withTracks({"/music/a.mp3"}), &reason));
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
        struct stat is {};
        ASSERT_EQ(lstat(path_.c_str(), &is), 0);
        EXPECT_EQ(is.st_ino, was.st_ino);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(filesIn(dir_ + "/config/tessra"), before);
        struct stat isTarget {};
        ASSERT_EQ(stat(path_.c_str(), &isTarget), targetFound);
        EXPECT_EQ(isTarget.st_ino, wasTarget.st_ino) << "what the link leads to was replaced";
        EXPECT_EQ(isTarget.st_mode, wasTarget.st_mode);
    }
}

TEST_F(SettingsFolder, AFailedWriteSaysWhy) {
    write(dir_ + "/blocked", "not a folder");
    std::string reason;
    EXPECT_FALSE(savePlayerSettingsTo(dir_ + "/blocked/tessra/settings", PlayerSettings{}, &reason));
    // The reason names the part of the path that is in the way, "blocked", and not the full
    // settings path that was asked for.
    EXPECT_EQ(reason, dir_ + "/blocked is not a folder");
    // An empty path is reported as a missing home folder.
    EXPECT_FALSE(savePlayerSettingsTo("", PlayerSettings{}, &reason));
    EXPECT_EQ(reason, "no home folder");
    // Root may write into a read-only folder, so the rest would not fail as expected.
    if (geteuid() == 0) return;
    write(path_, "tessra-settings 1\n");
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(savePlayerSettingsTo(path_, PlayerSettings{}, &reason));
    // The folder is opened again before the check; `reason` already holds the text from the failed
    // save.
    fs::permissions(dir_ + "/config/tessra", fs::perms::owner_all);
    EXPECT_EQ(reason, "cannot make a file in " + dir_ + "/config/tessra: Permission denied");
}

// What a write killed part-way leaves, and what only looks like it.
TEST_F(SettingsFolder, LeftoverTemporariesAreRemovedAndNothingElse) {
    const std::string folder = dir_ + "/config/tessra";
    write(path_, "tessra-settings 1\n");
    // These fit the pattern for a temporary: the settings file's own name, a dot, then exactly six
    // letters or digits, in a regular file. All three must go.
    for (const char* name : {"settings.a8Xk2Q", "settings.000000", "settings.zzzzzz"}) write(folder + "/" + name, "");
    // Each name here breaks one part of that pattern. The last two do fit it by name, with six
    // characters in "dir123" and "lnk123", so it is the type of the entry that must save them.
    std::vector<std::string> kept = {
        "other.a8Xk2Q",     // not ours
        "settings",         // the file itself
        "settings.a8Xk2",   // five letters
        "settings.a8Xk2Q.", // more after them
        "settings.a8Xk2Qx", // seven letters
        "settings.a8-k2Q",  // not a letter or digit
        "settings.bad",     // the damaged file kept aside
        "settings.dir123",  // a folder
        "settings.lnk123",  // a link
    };
    for (const std::string& name : kept) {
        if (name == "settings.dir123") {
            fs::create_directories(folder + "/" + name);
        } else if (name == "settings.lnk123") {
            // The link leads to the real settings file, so a cleanup that followed links would
            // take it for a regular file and remove it.
            fs::create_symlink(path_, folder + "/" + name);
        } else if (name != "settings") {
            write(folder + "/" + name, "x");
        }
    }
    // filesIn returns sorted names, so the expected list has to be sorted too.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(removeLeftoverSettingsTemporaries(path_), 3);
    EXPECT_EQ(filesIn(folder), kept);
    EXPECT_EQ(read(path_), "tessra-settings 1\n");
    // A second run finds nothing more to remove, and a folder that does not exist also counts as 0
    // and not as an error.
    EXPECT_EQ(removeLeftoverSettingsTemporaries(path_), 0);
    EXPECT_EQ(removeLeftoverSettingsTemporaries(dir_ + "/no/such/folder/settings"), 0);
}

TEST(PlayerSettingsPath, ConfigHomeWhenAbsoluteElseHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because a later setenv may change or free the text that getenv pointed
    // to. After this the two pointers are just tested for null, which tells a variable that was
    // unset from one that was empty.
    const std::string configValue = savedConfig != nullptr ? savedConfig : "";
    const std::string homeValue = savedHome != nullptr ? savedHome : "";

    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(playerSettingsPath(), "/cfg/tessra/settings");
    // Unset, empty and relative values are all treated as no value, so the folder falls back to
    // .config under HOME. The cast gives the list a single element type, as a bare nullptr would
    // not match the strings.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        if (value == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", value, 1);
        }
        EXPECT_EQ(playerSettingsDirectory(), "/home/someone/.config/tessra") << (value ? value : "(unset)");
    }
    // Without a usable HOME the password database's home is used.
    setenv("HOME", "relative", 1);
    const std::string fallback = playerSettingsDirectory();
    // The result depends on the machine's user entry, so the test accepts either an empty string
    // or an absolute path, as long as the relative HOME was not used.
    EXPECT_TRUE(fallback.empty() || (fallback[0] == '/' && fallback.find("relative") == std::string::npos))
        << fallback;

    // The environment belongs to the whole process and later tests use it too. A variable that was
    // unset at the start is removed again and not set to "".
    if (savedConfig != nullptr) {
        setenv("XDG_CONFIG_HOME", configValue.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (savedHome != nullptr) {
        setenv("HOME", homeValue.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace
