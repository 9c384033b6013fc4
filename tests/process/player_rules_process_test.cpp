// The player's rules as a person meets them, with nobody touching the window:
// a track that ends shows its end at once, and with no frame drawn at all the
// rules still end, repeat and advance tracks on time. The files come from the
// command line, so the pointer never moves over the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/sound_capture.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/wait_until.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
// For what the program plays or shows by itself: generous, as the machine may
// be busy; a test that passes waits far less.
constexpr double kConditionTimeoutSeconds = 20.0;
// SDL's disk driver reports no preferred rate; the device runs at the
// library's fallback rate and writes in real time.
constexpr int kDiskRate = 44100;
// The generator's 3 s, half-scale 1 kHz sine; the player plays it at 0.5.
const std::string kSine = std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav";
// The elapsed time and the title: the first row of the player, window-local.
constexpr int kTimeRowLeft = 10, kTimeRowTop = 37, kTimeRowWidth = 480, kTimeRowHeight = 36;

std::vector<float> readFloats(const std::string& path) {
    std::vector<float> samples;
    std::ifstream in(path, std::ios::binary);
    float s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    return samples;
}

// Stretches of the left channel quieter than `threshold` for at least
// `minimumSeconds`, as (start, length) in seconds; the leading and trailing
// silence of the capture are not gaps.
std::vector<std::pair<double, double>> quietGaps(const std::vector<float>& stereo, float threshold,
                                                 double minimumSeconds) {
    std::vector<std::pair<double, double>> gaps;
    const size_t frames = stereo.size() / 2;
    size_t first = 0;
    while (first < frames && std::fabs(stereo[2 * first]) < threshold) ++first;
    size_t quietStart = 0;
    bool quiet = false;
    for (size_t i = first; i < frames; ++i) {
        const bool silent = std::fabs(stereo[2 * i]) < threshold;
        if (silent && !quiet) {
            quiet = true;
            quietStart = i;
        } else if (!silent && quiet) {
            quiet = false;
            const double length = static_cast<double>(i - quietStart) / kDiskRate;
            if (length >= minimumSeconds) gaps.push_back({static_cast<double>(quietStart) / kDiskRate, length});
        }
    }
    return gaps;
}

size_t countLine(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class PlayerRulesProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        launch_.binaryPath = TESSRA_BINARY;
        launch_.shadersDir = TESSRA_SHADERS_DIR;
        launch_.workDir = makeTempDir("tessra-rules-");
        ASSERT_FALSE(launch_.workDir.empty());
        soundFile_ = launch_.workDir + "/heard.raw";
        capture_.path = soundFile_;
        sendSoundTo(launch_, soundFile_);
    }
    void TearDown() override {
        endTessra(tessra_);
        stopXvfb(xvfb_);
    }

    void launch(bool removeWorkDirAtEnd = true) {
        std::string error;
        ASSERT_TRUE(launchTessra(xvfb_, launch_, tessra_, error)) << error;
        tessra_.ownsWorkDir = removeWorkDirAtEnd;
        window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window_, 0u);
    }
    std::vector<Rgb> timeRow() {
        WindowGeometry g;
        readWindowGeometry(xvfb_, window_, g);
        return readScreenPixels(xvfb_, g.x + kTimeRowLeft, g.y + kTimeRowTop, kTimeRowWidth, kTimeRowHeight);
    }
    void closeAndWait() {
        sendCloseRequest(xvfb_, window_);
        ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds)) << "no exit within " << kExitTimeoutSeconds << " s";
        EXPECT_EQ(tessra_.exitCode, 0);
        log_ = readDumpLines(tessra_.dumpPath);
    }

    XvfbSession xvfb_;
    TessraLaunch launch_;
    TessraProcess tessra_;
    Window window_ = 0;
    std::string soundFile_;
    SoundCapture capture_;  // what has come out of soundFile_ so far
    std::vector<std::string> log_;
};

// The end of a short track with a short title, with the pointer nowhere near
// the window: the row must show "No Track Loaded" and "0:00" by itself. A
// pointer moved over the row afterwards makes the window redraw; if that
// changes the row, the screen was stale before it.
TEST_F(PlayerRulesProcessTest, ATrackThatEndsUnwatchedShowsItsEndWithoutInput) {
    launch_.arguments = {kSine};
    launch();
    ASSERT_FALSE(HasFatalFailure());
    WindowGeometry g;
    ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; }, 5.0, g));
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= 1.0; }, kConditionTimeoutSeconds));
    const std::vector<Rgb> whilePlaying = timeRow();
    // The 3 s sine has ended, and far more than a refresh period has passed.
    EXPECT_TRUE(waitUntil([&] { return trailingSilenceSeconds(capture_) >= 0.5; }, kConditionTimeoutSeconds))
        << "the sine did not end";
    const std::vector<Rgb> afterTheEnd = timeRow();
    ASSERT_FALSE(afterTheEnd.empty());

    movePointer(xvfb_, g.x + 300, g.y + kTimeRowTop + 10);
    waitForInputSeen(xvfb_, window_);
    const std::vector<Rgb> redrawn = timeRow();
    closeAndWait();

    EXPECT_NE(countDifferentPixels(whilePlaying, afterTheEnd), 0) << "the row never changed after the track ended";
    EXPECT_EQ(countDifferentPixels(afterTheEnd, redrawn), 0) << "the row showed a stale state until the pointer moved";
    EXPECT_EQ(countLine(log_, "Sound stopped."), 1u);
    EXPECT_EQ(countLine(log_, "Audio stopped and visualizer reset."), 2u);  // the row's choice, then the end
    std::ifstream stats(tessra_.statsPath);
    const std::string text((std::istreambuf_iterator<char>(stats)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("nowPlaying=No Track Loaded\n"), std::string::npos) << text;
}

// No frame is drawn in the whole run (as while iconified). Repeat All comes
// from the remembered settings; two copies of the sine are on the command
// line. The first ends, the second follows it without a gap, and after it
// the list wraps to the first built-in track: all heard on time in what the
// mixer wrote, with no frame presented.
TEST_F(PlayerRulesProcessTest, WithNoFrameDrawnTracksStillEndAndAdvanceOnTime) {
    launch_.arguments = {kSine, kSine};
    launch_.extraEnv.push_back({"TESSRA_TEST_NO_DRAW", "1"});
    const std::string config = launch_.workDir + "/config/tessra";
    ASSERT_EQ(system(("mkdir -p '" + config + "'").c_str()), 0);
    {
        std::ofstream settings(config + "/settings");
        settings << "tessra-settings 1\nrepeatAll=1\n";
    }
    launch();
    ASSERT_FALSE(HasFatalFailure());
    // Two 3 s passes, then the built-in track.
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= 6.6; }, kConditionTimeoutSeconds));
    closeAndWait();

    const std::string sine = kSine + " is now playing.";
    EXPECT_EQ(countLine(log_, sine), 2u);
    EXPECT_EQ(countLine(log_, "Opening Theme by Velmora Ensemble is now playing."), 1u);
    EXPECT_EQ(countLine(log_, "Sound has stopped"), 0u) << "the sound stopped between the tracks";
    EXPECT_EQ(readStat(tessra_.statsPath, "frames"), 0) << "a frame was presented";

    // The sine plays at 0.25; nothing is quiet between the two passes, nor
    // between the second and the built-in track.
    const std::vector<float> heard = readFloats(soundFile_);
    ASSERT_GT(heard.size(), static_cast<size_t>(kDiskRate) * 2 * 6) << "too little sound came out";
    for (const auto& [start, length] : quietGaps(heard, 0.01f, 0.002)) {
        if (start > 5.9) break;  // the built-in track may open quietly
        ADD_FAILURE() << "a gap of " << length << " s at " << start << " s";
    }
}

// A run leaves what the user set; the next run, with no file named, starts
// with it: the added track, the volume and mute set by keys, Repeat All set
// by its button.
TEST_F(PlayerRulesProcessTest, TheNextStartRemembersTracksVolumeMuteAndRepeat) {
    launch_.arguments = {kSine};
    launch(false);
    ASSERT_FALSE(HasFatalFailure());
    WindowGeometry g;
    ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; }, 5.0, g));
    // Keys go to the window under the pointer (no window manager runs here).
    movePointer(xvfb_, g.x + 300, g.y + kTimeRowTop + 10);
    waitForInputSeen(xvfb_, window_);
    pressKey(xvfb_, "Up");
    pressKey(xvfb_, "m");
    clickAt(xvfb_, g.x + 419, g.y + 188);  // Repeat All
    closeAndWait();
    EXPECT_EQ(readStat(tessra_.statsPath, "repeatAll"), 1) << "the click missed Repeat All";
    endTessra(tessra_);

    launch_.arguments.clear();
    std::remove(soundFile_.c_str());  // the first run's sound
    capture_ = SoundCapture{soundFile_};
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; }, 5.0, g));
    // Started: for a second after, a remembered track that started by itself
    // would be heard.
    EXPECT_FALSE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, 1.0)) << "a remembered track played";
    closeAndWait();
    EXPECT_EQ(readStat(tessra_.statsPath, "rows"), 4);
    EXPECT_EQ(readStat(tessra_.statsPath, "volumePercent"), 55);
    EXPECT_EQ(readStat(tessra_.statsPath, "muted"), 1);
    EXPECT_EQ(readStat(tessra_.statsPath, "repeatAll"), 1);
    EXPECT_EQ(readStat(tessra_.statsPath, "playerIndex"), -1) << "a remembered track must not start by itself";
    std::ifstream stats(tessra_.statsPath);
    const std::string text((std::istreambuf_iterator<char>(stats)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("row3=sine1k_44100_stereo\t0:03\n"), std::string::npos) << text;
}

}  // namespace
