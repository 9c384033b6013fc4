// A folder and a playlist dropped on the real window, as a file manager drops
// them (XDND): the folder's audio files are listed in natural order with
// folders first, the playlist's entries with their #EXTINF titles, and an
// entry whose file is not there as a greyed row that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/tessra_process.h"
#include "tests/harness/xdnd_drop.h"
#include "tests/harness/xvfb_session.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a small music tree in a temporary folder, starts the real program on its own
// Xvfb display and hands it one folder and one playlist, by a drop or as arguments. It then waits
// for the program to go idle, closes the window and waits for the exit. Only after that are the
// stats and log files read, and the rows, titles, lengths and missing-file reasons are checked
// there. The fixture owns the display, the process and the folder.
constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
constexpr double kConditionTimeoutSeconds = 20.0;
const std::string kFixtures = TESSRA_TEST_FIXTURES;

class FolderDropProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        launch_.binaryPath = TESSRA_BINARY;
        launch_.shadersDir = TESSRA_SHADERS_DIR;
        launch_.workDir = makeTempDir("tessra-folders-");
        ASSERT_FALSE(launch_.workDir.empty());
        // Only a path so far: the folder comes into being with the first copyFixture call.
        music_ = launch_.workDir + "/music";
    }
    // gtest runs this even when an ASSERT in SetUp failed, so tessra_ may never have been
    // launched. The program is ended before its folder and its display are taken away, and the
    // error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        endTessra(tessra_);
        std::error_code ignored;
        fs::remove_all(launch_.workDir, ignored);
        stopXvfb(xvfb_);
    }
    // The relative path is taken from music_, and its parent folders are made first. copy_file
    // throws when the target exists, so a test can use each relative name once.
    void copyFixture(const std::string& fixture, const std::string& relative) {
        const fs::path to = fs::path(music_) / relative;
        fs::create_directories(to.parent_path());
        fs::copy_file(kFixtures + "/" + fixture, to);
    }

    XvfbSession xvfb_;
    TessraLaunch launch_;
    TessraProcess tessra_;
    std::string music_;
};

TEST_F(FolderDropProcessTest, ADroppedFolderAndPlaylistListTheirFilesAndAMissingEntry) {
    // Plain text order would put "track 10" before "track 2", since '1' sorts below '2'; the rows
    // expected below need 2 first.
    copyFixture("sine1k_44100_stereo.wav", "album/track 10.wav");
    copyFixture("sine1k_44100_stereo.wav", "album/track 2.wav");
    copyFixture("sine1k_44100_stereo.wav", "album/cd 1/intro.wav");
    ASSERT_TRUE(writeFileText(music_ + "/album/cover.txt", "not audio\n"));
    // The name has an audio extension but the content is text, so listing by extension alone would
    // give a fourth folder row.
    ASSERT_TRUE(writeFileText(music_ + "/album/fake.mp3", "not audio either\n"));
    // Outside the dropped album folder, so it can reach the list only through the playlist.
    copyFixture("sine1k_44100_stereo.wav", "loose/single tone.wav");
    fs::create_directories(music_ + "/lists");
    const std::string playlist = music_ + "/lists/mix.m3u";
    // Three entries: a titled relative path, a titled file that does not exist, and a file URI
    // without #EXTINF. Relative paths start from the lists folder, so ../loose means music_/loose.
    // The lines end in CRLF, and a carriage return left on a path would make the file unfindable.
    ASSERT_TRUE(writeFileText(playlist, "#EXTM3U\r\n"
                                        "#EXTINF:3,A Named Tone\r\n../loose/single tone.wav\r\n"
                                        "#EXTINF:200,Gone Song\r\n../gone.mp3\r\n" +
                                            fileUriForDrop(music_ + "/loose/single tone.wav") + "\r\n"));

    std::string error;
    ASSERT_TRUE(launchTessra(xvfb_, launch_, tessra_, error)) << error;
    const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    WindowGeometry geometry;
    ASSERT_TRUE(readWindowGeometry(xvfb_, window, geometry));
    // The drop point is in screen coordinates, hence the window's origin plus an offset. The album
    // comes before the playlist, and the rows are expected in that order.
    ASSERT_TRUE(dropFilesOnWindow(xvfb_, window, geometry.x + 250, geometry.y + 120,
                                  {music_ + "/album", playlist}, kConditionTimeoutSeconds, error))
        << error;
    // Rows listed and measured: nothing left for the program thread to do.
    EXPECT_TRUE(waitForMainThreadIdle(tessra_, 0.5, kConditionTimeoutSeconds));
    sendCloseRequest(xvfb_, window);
    ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds));
    EXPECT_EQ(tessra_.exitCode, 0);

    const std::string stats = readFileText(tessra_.statsPath);
    // Three rows stand in the list beforehand (0 to 2), then come three from the folder and three
    // from the playlist, so the last is row 8. The same tone named twice in the playlist counts
    // twice.
    EXPECT_EQ(readStat(tessra_.statsPath, "rows"), 3 + 6) << stats;
    // One search for the whole block also fixes the order and lets nothing stand between the rows.
    // Row 7 shows no length although its #EXTINF says 200 seconds, and row 8 takes its title from
    // the file name.
    EXPECT_NE(stats.find("row3=intro\t0:03\n"
                         "row4=track 2\t0:03\n"
                         "row5=track 10\t0:03\n"
                         "row6=A Named Tone\t0:03\n"
                         "row7=Gone Song\t--:--\n"
                         "missing7=No such file or directory\n"
                         "row8=single tone\t0:03\n"),
              std::string::npos)
        << stats;
    EXPECT_EQ(stats.find("missing3="), std::string::npos) << stats;

    const std::vector<std::string> log = readDumpLines(tessra_.dumpPath);
    auto logged = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    // The count leaves out cover.txt and fake.mp3, while the playlist's count below includes the
    // missing entry.
    EXPECT_TRUE(logged("Added 3 files from the folder " + music_ + "/album.")) << readFileText(tessra_.dumpPath);
    EXPECT_TRUE(logged("Added 3 entries from the playlist " + playlist + "."));
}

// The same intent from the command line: a folder and a playlist named as
// arguments, the first row found plays.
TEST_F(FolderDropProcessTest, AFolderAndAPlaylistOnTheCommandLineAreListedAndTheFirstRowPlays) {
    copyFixture("sine1k_44100_stereo.wav", "album/b.wav");
    copyFixture("sine1k_44100_stereo.wav", "album/a.wav");
    fs::create_directories(music_ + "/lists");
    const std::string playlist = music_ + "/lists/radio.pls";
    // Only File1 has a title; File2 is an absolute path to nothing, and its row is expected to be
    // named x after the file.
    ASSERT_TRUE(writeFileText(playlist, "[playlist]\nFile1=../album/b.wav\nTitle1=Bee\nFile2=/nowhere/x.ogg\n"
                                        "NumberOfEntries=2\n"));
    launch_.arguments = {music_ + "/album", playlist};
    std::string error;
    ASSERT_TRUE(launchTessra(xvfb_, launch_, tessra_, error)) << error;
    const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitForMainThreadIdle(tessra_, 0.5, kConditionTimeoutSeconds));
    sendCloseRequest(xvfb_, window);
    ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds));

    const std::string stats = readFileText(tessra_.statsPath);
    // b.wav appears twice, as row 4 from the folder and as row 5 under its playlist title.
    EXPECT_NE(stats.find("row3=a\t0:03\nrow4=b\t0:03\nrow5=Bee\t0:03\nrow6=x\t--:--\n"
                         "missing6=No such file or directory\n"),
              std::string::npos)
        << stats;
    const std::vector<std::string> log = readDumpLines(tessra_.dumpPath);
    // Row 3, the first one added, is what plays, not row 0 of the list.
    EXPECT_NE(std::find(log.begin(), log.end(), music_ + "/album/a.wav is now playing."), log.end())
        << readFileText(tessra_.dumpPath);
}

}  // namespace
