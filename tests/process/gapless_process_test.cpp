// Joins between tracks as a listener hears them: one sine cut into three
// files (each format's own encoder, cut inside its frames) is played in a
// row with Repeat All, and what SDL's disk driver wrote must be that sine
// never cut, with no hole, no jump and no sample lost or doubled at either
// join. One case joins a 44.1 kHz file to a 48 kHz one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/sine_fit.h"
#include "tests/harness/sound_capture.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/wait_until.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
constexpr double kConditionTimeoutSeconds = 30.0;
constexpr double kSineHz = 440.0;
constexpr double kSineSeconds = 3.0;  // the three pieces together
const std::string kFixtures = TESSRA_TEST_FIXTURES;

std::vector<float> leftChannel(const std::string& path) {
    std::vector<float> left;
    std::ifstream in(path, std::ios::binary);
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
    return left;
}

struct JoinCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<double> joins;  // seconds into the sine
    // The largest difference from the uncut sine that the format's own
    // coding leaves: lossy coders smear a few frames at each end of a
    // file. A hole is a difference of the whole level heard (0.25).
    double tolerance;
    // How far (in output frames) a piece may stand from where the uncut sine
    // has it. A track resampled to the output ends on a whole output frame,
    // up to half a frame (11 us) from its exact end, and the next starts
    // there; a lost or doubled frame is a whole frame.
    double framesOut = 0.25;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> pieces(const std::string& format, const std::string& extension) {
    std::vector<std::string> files;
    for (int n = 1; n <= 3; ++n) files.push_back(kFixtures + "/gapless_" + format + "_" + std::to_string(n) + extension);
    return files;
}

// The generator's cuts: 44.1 kHz frames 40000 and 91234 (Opus: 48 kHz
// frames 43537 and 99574, the same to a frame).
const std::vector<double> kCuts = {40000.0 / 44100, 91234.0 / 44100};

class GaplessProcessTest : public ::testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        launch_.binaryPath = TESSRA_BINARY;
        launch_.shadersDir = TESSRA_SHADERS_DIR;
        launch_.workDir = makeTempDir("tessra-gapless-");
        ASSERT_FALSE(launch_.workDir.empty());
        soundFile_ = launch_.workDir + "/heard.raw";
        capture_.path = soundFile_;
        sendSoundTo(launch_, soundFile_);
    }
    void TearDown() override {
        endTessra(tessra_);
        stopXvfb(xvfb_);
    }

    XvfbSession xvfb_;
    TessraLaunch launch_;
    TessraProcess tessra_;
    std::string soundFile_;
    SoundCapture capture_;
};

TEST_P(GaplessProcessTest, ThreePiecesOfOneSineSoundAsTheSineUncut) {
    const JoinCase& c = GetParam();
    launch_.arguments = c.files;
    const std::string config = launch_.workDir + "/config/tessra";
    std::filesystem::create_directories(config);
    ASSERT_TRUE(writeFileText(config + "/settings", "tessra-settings 1\nrepeatAll=1\n"));
    std::string error;
    ASSERT_TRUE(launchTessra(xvfb_, launch_, tessra_, error)) << error;
    ASSERT_NE(waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds), 0u);
    // The three pieces, and a little of the first built-in track after them.
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= kSineSeconds + 0.5; }, kConditionTimeoutSeconds));
    signalTessra(tessra_, SIGTERM);
    ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds));
    const std::vector<std::string> log = readDumpLines(tessra_.dumpPath);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Sound has stopped"), 0) << "the sound stopped between the pieces";

    const std::vector<float> heard = leftChannel(soundFile_);
    long start = 0;
    while (start < static_cast<long>(heard.size()) && heard[start] == 0.0f) ++start;
    // The sine starts at phase 0: the checks skip its very first frames and
    // stop short of its end, where the built-in track begins.
    const long from = start + 64;
    const long frames = static_cast<long>(kSineSeconds * kCaptureRate) - 64 - 256;
    ASSERT_GE(static_cast<long>(heard.size()), from + frames) << "too little sound came out";
    const SineFit whole = fitSine(heard, kCaptureRate, kSineHz, from, kCaptureRate / 4, frames);
    EXPECT_NEAR(whole.amplitude, 0.25, 0.01) << "the sine at half scale, played at half volume";
    EXPECT_LE(whole.quietFrames, 3) << "a hole";
    EXPECT_LT(whole.worst, c.tolerance) << "at " << static_cast<double>(whole.worstAt - start) / kCaptureRate
                                        << " s into the sine";
    // Each piece in time with the first: a frame lost or doubled at a join
    // turns the phase of all that follows by 2 pi 440 / 44100, 0.063 rad.
    std::vector<double> edges = {0.0};
    edges.insert(edges.end(), c.joins.begin(), c.joins.end());
    edges.push_back(kSineSeconds);
    const long margin = kCaptureRate / 100;
    double firstPhase = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const long begin = start + static_cast<long>(edges[i] * kCaptureRate) + margin;
        const long length = static_cast<long>((edges[i + 1] - edges[i]) * kCaptureRate) - 2 * margin;
        const SineFit piece = fitSine(heard, kCaptureRate, kSineHz, begin, length, 0);
        if (i == 0) firstPhase = piece.phase;
        const double turned = std::remainder(piece.phase - firstPhase, 2.0 * M_PI);
        EXPECT_LT(std::fabs(turned), c.framesOut * 2.0 * M_PI * kSineHz / kCaptureRate)
            << "piece " << i + 1 << " is " << turned / (2.0 * M_PI * kSineHz / kCaptureRate) << " frames out";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GaplessProcessTest,
    ::testing::Values(JoinCase{"wav", pieces("wav", ".wav"), kCuts, 0.002},
                      JoinCase{"flac", pieces("flac", ".flac"), kCuts, 0.002},
                      JoinCase{"mp3", pieces("mp3", ".mp3"), kCuts, 0.03},
                      JoinCase{"ogg", pieces("ogg", ".ogg"), kCuts, 0.03},
                      // Opus decodes at 48 kHz: each piece is resampled.
                      JoinCase{"opus", pieces("opus", ".opus"), kCuts, 0.03, 0.5},
                      JoinCase{"m4a", pieces("m4a", ".m4a"), kCuts, 0.03},
                      JoinCase{"rate_44100_to_48000",
                               {kFixtures + "/gapless_rate_1.wav", kFixtures + "/gapless_rate_2.wav"}, {1.5}, 0.002}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
