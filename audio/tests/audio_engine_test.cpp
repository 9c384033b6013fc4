#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/duration_probe.h"
#include "audio/tests/engine_test_support.h"

using Lines = std::vector<std::string>;

namespace {
const char* kSineWav = "sine1k_44100_stereo.wav";
}

// ---- Start-up and shutdown ----------------------------------------------------

struct InitCase {
    const char* name;
    int failPoint;  // 0: none
    Lines expected;
    bool hasSystem;
    int hasProbe;  // -1: either is fine
};

void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

class EngineInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(EngineInitTest, LogsAndStateFollowWhatFailed) {
    const InitCase& c = GetParam();
    audioEngine() = AudioEngine{};
    if (c.failPoint)
        sndTestFailNext(static_cast<SndFailPoint>(c.failPoint));
    const size_t mark = messageLog().lines.size();
    initAudioEngine(audioEngine(), SND_INIT_OFFLINE);
    const Lines got(messageLog().lines.begin() + mark, messageLog().lines.end());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(audioEngine().system != nullptr, c.hasSystem);
    if (c.hasProbe >= 0) {
        EXPECT_EQ(audioEngine().fftDsp != nullptr, c.hasProbe == 1);
    }

    shutdownAudioEngine();
    EXPECT_EQ(messageLog().lines.back(), "FMOD System cleaned up.");
    EXPECT_EQ(audioEngine().system, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EngineInitTest,
    ::testing::Values(
        InitCase{"AllGood", 0, {"FMOD System initialized successfully."}, true, 1},
        InitCase{"CreateFails", SND_FAIL_SYSTEM_CREATE, {"FMOD System creation failed."}, false, 0},
        // The probe is still attempted after a failed init, silently either way.
        InitCase{"InitFails", SND_FAIL_SYSTEM_INIT, {"FMOD System initialization failed."}, true, -1},
        InitCase{"ProbeFails", SND_FAIL_DSP_CREATE, {"FMOD System initialized successfully."}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineOutputTest, NoDeviceFallsBackToSilenceAndSaysSo) {
    audioEngine() = AudioEngine{};
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);  // no device can open
    const size_t mark = messageLog().lines.size();
    initAudioEngine(audioEngine());
    unsetenv("SDL_AUDIODRIVER");
    const Lines got(messageLog().lines.begin() + mark, messageLog().lines.end());
    EXPECT_EQ(got, (Lines{"FMOD System initialized successfully.",
                          "No audio device could be opened; sound is silent."}));
    SndOutputKind kind = SND_OUTPUT_NONE;
    sndSystemGetOutputKind(audioEngine().system, &kind);
    EXPECT_EQ(kind, SND_OUTPUT_SILENT);
    shutdownAudioEngine();
}

TEST(EngineShutdownTest, LogsEvenWithNothingHeld) {
    audioEngine() = AudioEngine{};
    shutdownAudioEngine();
    EXPECT_EQ(messageLog().lines.back(), "FMOD System cleaned up.");
}

// ---- Loading and playing ------------------------------------------------------

TEST_F(EngineTest, LoadKeepsThePreviousSoundOnFailure) {
    ASSERT_TRUE(loadSoundFile(fixturePath(kSineWav)));
    SndSound* loaded = audioEngine().sound;
    EXPECT_EQ(newLines(), Lines{"Track loaded: " + fixturePath(kSineWav)});

    const std::string missing = fixturePath("no_such_file.wav");
    EXPECT_FALSE(loadSoundFile(missing));
    EXPECT_EQ(newLines(), Lines{"Failed to load track: " + missing});
    EXPECT_EQ(audioEngine().sound, loaded);
}

TEST_F(EngineTest, LoadWithoutSystemFailsSilently) {
    shutdownAudioEngine();
    newLines();
    EXPECT_FALSE(loadSoundFile(fixturePath(kSineWav)));
    EXPECT_TRUE(newLines().empty());
}

TEST_F(EngineTest, PlayWithoutSoundIsRefused) {
    EXPECT_FALSE(playLoadedSound(0.5f, false));
    EXPECT_EQ(newLines(), Lines{"Sound or FMOD system not initialized."});
    EXPECT_EQ(audioEngine().channel, 0u);
}

// What you hear matches what the controls show: a new track starts with the
// volume and mute it is given, not at a fixed 0.5 and unmuted.
TEST_F(EngineTest, NewChannelStartsWithTheVolumeAndMuteItIsGiven) {
    ASSERT_TRUE(loadSoundFile(fixturePath(kSineWav)));
    newLines();
    EXPECT_TRUE(playLoadedSound(0.2f, true));
    EXPECT_EQ(newLines(), Lines{"Sound is playing."});

    const SndChannel channel = audioEngine().channel;
    float gain = 0;
    bool muted = true, paused = true, playing = false;
    ASSERT_EQ(sndChannelGetVolume(channel, &gain), SND_OK);
    sndChannelGetMute(channel, &muted);
    sndChannelGetPaused(channel, &paused);
    sndChannelIsPlaying(channel, &playing);
    EXPECT_FLOAT_EQ(gain, 0.2f);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(audioEngine().muted);
    EXPECT_FALSE(paused);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(audioNeedsFrames());
}

// ---- Transport primitives -----------------------------------------------------

TEST_F(EngineTest, VolumePauseAndMuteNeedAChannel) {
    setVolume(0.75f);
    togglePause();
    toggleMute();  // flips the stored flag only
    EXPECT_TRUE(newLines().empty());
    EXPECT_TRUE(playerState().muted);

    ASSERT_TRUE(loadSoundFile(fixturePath(kSineWav)));
    playLoadedSound(0.5f, false);
    newLines();

    setVolume(0.75f);
    togglePause();
    EXPECT_FALSE(audioNeedsFrames());
    togglePause();
    toggleMute();  // applies the flipped-back value
    toggleMute();
    EXPECT_EQ(newLines(), (Lines{"Volume set to 0.750000", "Sound paused.", "Sound resumed.",
                                 "Audio unmuted.", "Audio muted."}));
    float gain = 0;
    bool muted = false;
    sndChannelGetVolume(audioEngine().channel, &gain);
    sndChannelGetMute(audioEngine().channel, &muted);
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(audioEngine().muted);

    // A stopped channel takes no change, so none is reported; the user's mute
    // choice still flips, for the next track.
    sndChannelStop(audioEngine().channel);
    setVolume(0.25f);
    togglePause();
    toggleMute();
    EXPECT_TRUE(newLines().empty());
    EXPECT_FALSE(playerState().muted);
}

// ---- Spectrum -----------------------------------------------------------------

TEST(SpectrumMappingTest, BarsReadEvenlySpacedBinsThroughSquareRootAndGain) {
    std::vector<float> bins(513, 0.0f);
    const int expectedBins[kSpectrumBarCount] = {0,   25,  51,  76,  102, 128, 153, 179, 204, 230,
                                                 256, 281, 307, 332, 358, 384, 409, 435, 460, 486};
    for (int i = 0; i < kSpectrumBarCount; ++i)
        bins[expectedBins[i]] = 1.0f / 36.0f;  // half a bar
    bins[25] = 1.0f / 9.0f;                    // exactly full
    bins[51] = 4.0f;                           // clamped
    float levels[kSpectrumBarCount];
    spectrumToLevels(bins.data(), 1024, levels);
    EXPECT_FLOAT_EQ(levels[0], 0.5f);
    EXPECT_FLOAT_EQ(levels[1], 1.0f);
    EXPECT_FLOAT_EQ(levels[2], 1.0f);
    for (int i = 3; i < kSpectrumBarCount; ++i)
        EXPECT_FLOAT_EQ(levels[i], 0.5f) << "bar " << i;
}

TEST_F(EngineTest, SpectrumFollowsWhatPlaysAndIsLeftAloneWithoutData) {
    float levels[kSpectrumBarCount];
    for (float& l : levels)
        l = 0.25f;
    readSpectrum(levels);  // nothing has been mixed yet
    for (float l : levels)
        EXPECT_EQ(l, 0.25f);

    ASSERT_TRUE(loadSoundFile(fixturePath(kSineWav)));
    playLoadedSound(0.5f, false);
    renderMs(200);
    readSpectrum(levels);
    // A 1 kHz tone lies between bars 0 (0 Hz) and 1 (bin 25, about 1.2 kHz):
    // bar 1 catches its main lobe, the top bars see nothing.
    EXPECT_GT(levels[1], 0.1f);
    EXPECT_LT(levels[19], 0.05f);
}

// ---- Duration text ------------------------------------------------------------

TEST(FormatDurationTest, TruncatesSecondsAndKeepsLongLengthsWhole) {
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0:00"},          {999, "0:00"},         {60000, "1:00"},
        {149999, "2:29"},     {3599999, "59:59"},    {3600000, "60:00"},
        {5999999, "99:59"},   {6000000, "100:00"},   {4294967295u, "71582:47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDuration(c.ms), c.text) << c.ms;
}

TEST_F(EngineTest, ProbeMeasuresWithoutTouchingTheLoadedSound) {
    ASSERT_TRUE(loadSoundFile(fixturePath(kSineWav)));
    SndSound* loaded = audioEngine().sound;
    newLines();
    EXPECT_EQ(probeDuration(fixturePath(kSineWav)), "0:03");
    EXPECT_EQ(probeDuration(fixturePath("random.mp3")), "--:--");
    EXPECT_EQ(probeDuration(fixturePath("no_such_file.mp3")), "--:--");
    EXPECT_EQ(audioEngine().sound, loaded);
    EXPECT_TRUE(newLines().empty());

    shutdownAudioEngine();
    EXPECT_EQ(probeDuration(fixturePath(kSineWav)), "--:--");
}
