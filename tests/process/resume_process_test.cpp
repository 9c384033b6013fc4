// Resume at Start as a person meets it: a track played with the option on,
// the window closed by its close button about five seconds in, and the next
// start heard going on from where it was closed. The track's pitch tells the
// time (second k is 200 + 100 k Hz), so what the disk driver wrote says where
// each run played.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/sound_capture.h"
#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/wait_until.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kTimeoutSeconds = 20.0;
// The stretch whose pitch is measured: 35 cycles at 700 Hz, so the count of
// zero crossings tells 100 Hz steps apart with room to spare.
constexpr size_t kPitchWindowFrames = kCaptureRate / 20;
// The step between measurements while looking for the next second.
constexpr size_t kScanFrames = kCaptureRate / 100;

// The left channel of what the disk driver wrote (interleaved stereo floats).
std::vector<float> heardLeft(const std::string& path) {
    std::vector<float> left;
    std::ifstream in(path, std::ios::binary);
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
    return left;
}

// The first frame with sound in it, or left.size() when there is none.
size_t firstSounding(const std::vector<float>& left) {
    size_t i = 0;
    while (i < left.size() && std::fabs(left[i]) < 1e-4f) ++i;
    return i;
}

// One past the last frame with sound in it; 0 when there is none.
size_t endOfSound(const std::vector<float>& left) {
    size_t end = left.size();
    while (end > 0 && std::fabs(left[end - 1]) < 1e-4f) --end;
    return end;
}

// Which second of the track the stretch from `at` is in, from its pitch; -1
// when the stretch runs past what was heard.
int secondAt(const std::vector<float>& left, size_t at) {
    if (at + kPitchWindowFrames > left.size()) return -1;
    int crossings = 0;
    for (size_t i = at + 1; i < at + kPitchWindowFrames; ++i)
        if ((left[i - 1] < 0.0f) != (left[i] < 0.0f)) ++crossings;
    const double hz = crossings / 2.0 / (static_cast<double>(kPitchWindowFrames) / kCaptureRate);
    return static_cast<int>(std::lround((hz - 200.0) / 100.0));
}

// Where in the track (seconds) the sound starting at `start` begins: its
// second from the pitch, the place within it from how soon the next second
// comes. -1 when the next second never comes.
double placeHeardAt(const std::vector<float>& left, size_t start) {
    const int second = secondAt(left, start);
    for (size_t at = start; secondAt(left, at) >= 0; at += kScanFrames) {
        if (secondAt(left, at) == second + 1)
            return second + 1 - static_cast<double>(at - start) / kCaptureRate;
    }
    return -1.0;
}

class ResumeProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        workDir_ = makeTempDir("tessra-resume-");
        ASSERT_FALSE(workDir_.empty());
    }
    void TearDown() override {
        endTessra(tessra_);
        stopXvfb(xvfb_);
        if (!workDir_.empty()) std::filesystem::remove_all(workDir_);
    }

    // Starts the program on the shared folder (so both runs share the
    // settings), its sound going to `soundFile`, and waits for its window.
    void start(const std::string& soundFile, const std::vector<std::string>& arguments) {
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.shadersDir = TESSRA_SHADERS_DIR;
        launch.workDir = workDir_;
        launch.arguments = arguments;
        sendSoundTo(launch, soundFile);
        std::string error;
        ASSERT_TRUE(launchTessra(xvfb_, launch, tessra_, error)) << error;
        window_ = waitForWindow(xvfb_, "Tessra", kTimeoutSeconds);
        ASSERT_NE(window_, 0u);
        WindowGeometry g;
        ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; }, 5.0, g));
    }

    // Closes the window by its close button, as a user would, and waits for
    // the program to end; the lines it logged.
    std::vector<std::string> closeByButton() {
        WindowGeometry g;
        EXPECT_TRUE(readWindowGeometry(xvfb_, window_, g));
        clickAt(xvfb_, g.x + kCloseButton.x, g.y + kCloseButton.y);
        EXPECT_TRUE(waitForExit(tessra_, kTimeoutSeconds));
        EXPECT_EQ(tessra_.exitCode, 0);
        return readDumpLines(tessra_.dumpPath);
    }

    XvfbSession xvfb_;
    TessraProcess tessra_;
    Window window_ = 0;
    std::string workDir_;
};

TEST_F(ResumeProcessTest, ClosedFiveSecondsInGoesOnFromThereAtTheNextStart) {
    const std::string track = std::string(TESSRA_TEST_FIXTURES) + "/pitch_steps_20s.wav";
    const std::string settingsPath = workDir_ + "/config/tessra/settings";
    // Resume at Start on, as its Options item leaves it.
    std::filesystem::create_directories(workDir_ + "/config/tessra");
    ASSERT_TRUE(writeFileText(settingsPath, "tessra-settings 2\nresume=1\n"));

    const std::string firstSound = workDir_ + "/first.raw";
    start(firstSound, {track});
    SoundCapture first{firstSound};
    ASSERT_TRUE(waitUntil([&] { return soundSeconds(first) >= 5.0; }, kTimeoutSeconds));
    closeByButton();
    const std::vector<float> firstLeft = heardLeft(firstSound);
    const size_t firstStart = firstSounding(firstLeft);
    ASSERT_LT(firstStart, firstLeft.size()) << "the first run played nothing";
    EXPECT_EQ(secondAt(firstLeft, firstStart), 0) << "the first run plays the track from its start";
    const double closedAt = static_cast<double>(endOfSound(firstLeft) - firstStart) / kCaptureRate;
    const std::string saved = readFileText(settingsPath);
    EXPECT_NE(saved.find("resumeTrack=" + track + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("resumePlaying=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("resumeTries=0\n"), std::string::npos) << saved;

    const std::string secondSound = workDir_ + "/second.raw";
    start(secondSound, {});
    SoundCapture second{secondSound};
    // Enough for the next second of the track to come, wherever in its second it resumed.
    ASSERT_TRUE(waitUntil([&] { return soundSeconds(second) >= 1.5; }, kTimeoutSeconds));
    const std::vector<std::string> log = closeByButton();
    const std::vector<float> secondLeft = heardLeft(secondSound);
    const size_t secondStart = firstSounding(secondLeft);
    ASSERT_LT(secondStart, secondLeft.size()) << "the second run played nothing";
    const double resumedAt = placeHeardAt(secondLeft, secondStart);
    // The way out saves the exact place the player read last; the device
    // plays on for a moment after that until the output closes.
    RecordProperty("closedAtMs", static_cast<int>(closedAt * 1000));
    RecordProperty("resumedAtMs", static_cast<int>(resumedAt * 1000));
    EXPECT_NEAR(resumedAt, closedAt, 0.3) << "closed " << closedAt << " s in";
    EXPECT_GT(resumedAt, 4.5);
    bool resumedLine = false;
    for (const std::string& line : log) resumedLine = resumedLine || line.rfind("Resuming " + track + " at 0:0", 0) == 0;
    EXPECT_TRUE(resumedLine);
}

}  // namespace
