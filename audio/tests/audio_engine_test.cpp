/*
 * Checks the audio engine from start-up to shutdown: what it logs, what state it is left in, and
 * what a channel reports back. Start-up is tested in its two steps, startAudioEngine and then
 * adoptAudioEngine, on engines local to each test, with failures forced by a fail point or a bad
 * device name. The loading, playing and probing tests share the player's engine through a fixture.
 * Most checks compare exact log lines, so changed wording, or one extra line, fails them.
 */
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
    // A SndFailPoint value held as int, so that 0 can stand for a run with nothing made to fail.
    int failPoint;  // 0: none
    Lines expected;
    bool hasSystem;
    int hasProbe;  // -1: either is fine
};

// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

// Takes only the parameter, not the shared engine fixture, because each case has to start an
// engine of its own.
class EngineInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(EngineInitTest, LogsAndStateFollowWhatFailed) {
    const InitCase& c = GetParam();
    AudioEngine engine;
    // The failure has to be armed before startAudioEngine runs, as it is start-up that must meet
    // it.
    if (c.failPoint)
        sndTestFailNext(static_cast<SndFailPoint>(c.failPoint));
    // The log may already hold lines from earlier tests. A position, unlike an iterator, stays
    // valid while the log grows.
    const size_t mark = messageLog().lines.size();
    adoptAudioEngine(engine, startAudioEngine(SND_INIT_OFFLINE));
    const Lines got(messageLog().lines.begin() + static_cast<std::ptrdiff_t>(mark), messageLog().lines.end());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(engine.system != nullptr, c.hasSystem);
    if (c.hasProbe >= 0) {
        EXPECT_EQ(engine.fftDsp != nullptr, c.hasProbe == 1);
    }

    // Runs for the failed starts too: even where no system was created, shutdown must log its line
    // and leave the pointer null.
    shutdownAudioEngine(engine);
    EXPECT_EQ(messageLog().lines.back(), "FMOD System cleaned up.");
    EXPECT_EQ(engine.system, nullptr);
}

// The lambda turns each case's name into part of the test's name, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Failures, EngineInitTest,
    ::testing::Values(
        InitCase{"AllGood", 0, {"FMOD System initialized successfully."}, true, 1},
        InitCase{"CreateFails", SND_FAIL_SYSTEM_CREATE, {"FMOD System creation failed."}, false, 0},
        // The probe is still attempted after a failed init, silently either way.
        InitCase{"InitFails", SND_FAIL_SYSTEM_INIT, {"FMOD System initialization failed."}, true, -1},
        InitCase{"ProbeFails", SND_FAIL_DSP_CREATE, {"FMOD System initialized successfully."}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting logs nothing, so it can run on a thread of its own; taking the
// result logs what it came to on the program thread.
TEST(EngineOutputTest, NoDeviceFallsBackToSilenceAndSaysSoWhenTaken) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);  // no device can open
    const size_t mark = messageLog().lines.size();
    const EngineStart start = startAudioEngine(SND_INIT_NORMAL);
    // Cleared straight after the start, so that later tests in the same process do not inherit the
    // bad driver name.
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(messageLog().lines.size(), mark) << "starting must not log";
    EXPECT_TRUE(start.silentFallback);

    AudioEngine engine;
    adoptAudioEngine(engine, start);
    const Lines got(messageLog().lines.begin() + static_cast<std::ptrdiff_t>(mark), messageLog().lines.end());
    EXPECT_EQ(got, (Lines{"FMOD System initialized successfully.",
                          "No audio device could be opened; sound is silent."}));
    // Begins as a kind other than the expected one, so a query that writes nothing cannot pass.
    SndOutputKind kind = SND_OUTPUT_NONE;
    sndSystemGetOutputKind(engine.system, &kind);
    EXPECT_EQ(kind, SND_OUTPUT_SILENT);
    shutdownAudioEngine(engine);
}

TEST(EngineShutdownTest, LogsEvenWithNothingHeld) {
    AudioEngine engine;
    shutdownAudioEngine(engine);
    EXPECT_EQ(messageLog().lines.back(), "FMOD System cleaned up.");
}

// ---- Loading and playing ------------------------------------------------------

// The engine tests act on the player's own engine, with nothing played by
// the player, and load their sounds themselves.
class AudioEngineTest : public EngineTest {
protected:
    // Opens a fixture on the engine's system and makes it the loaded sound.
    SndSound* loadFixture(const char* name) {
        // Null means the file did not open, and the engine's loaded sound is then not replaced.
        // Callers assert on the result before they play; they use the pointer for comparison and
        // do not release it.
        SndSound* sound = nullptr;
        if (sndSoundCreateFromFile(audioEngine().system, fixturePath(name).c_str(), &sound) != SND_OK) return nullptr;
        replaceLoadedSound(audioEngine(), sound);
        return sound;
    }
};

TEST_F(AudioEngineTest, PlayWithoutSoundIsRefused) {
    EXPECT_FALSE(playLoadedSound(audioEngine(), 0.5f, false));
    EXPECT_EQ(newLines(), Lines{"Sound or FMOD system not initialized."});
    EXPECT_EQ(audioEngine().channel, 0u);
}

// What you hear matches what the controls show: a new track starts with the
// volume and mute it is given, not at a fixed 0.5 and unmuted.
TEST_F(AudioEngineTest, NewChannelStartsWithTheVolumeAndMuteItIsGiven) {
    ASSERT_NE(loadFixture(kSineWav), nullptr);
    // Called only to drop what loading may have logged, so the next check sees the lines of
    // playing alone.
    newLines();
    EXPECT_TRUE(playLoadedSound(audioEngine(), 0.2f, true));
    EXPECT_EQ(newLines(), Lines{"Sound is playing."});

    const SndChannel channel = audioEngine().channel;
    // Each starting value is the opposite of what is expected below, so a getter that leaves its
    // output untouched fails the test.
    float gain = 0;
    bool muted = false, paused = true, playing = false;
    ASSERT_EQ(sndChannelGetVolume(channel, &gain), SND_OK);
    sndChannelGetMute(channel, &muted);
    sndChannelGetPaused(channel, &paused);
    sndChannelIsPlaying(channel, &playing);
    EXPECT_FLOAT_EQ(gain, 0.2f);
    EXPECT_TRUE(muted);
    EXPECT_FALSE(paused);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(channelIsPlaying(channel));
    EXPECT_TRUE(audioNeedsFrames(audioEngine()));
}

// ---- Transport primitives -----------------------------------------------------

TEST_F(AudioEngineTest, VolumePauseAndMuteNeedAChannel) {
    // No channel exists yet, so all three calls must pass without logging a change.
    setVolume(audioEngine(), 0.75f);
    togglePause(audioEngine());
    applyMute(audioEngine(), true);
    EXPECT_TRUE(newLines().empty());

    ASSERT_NE(loadFixture(kSineWav), nullptr);
    playLoadedSound(audioEngine(), 0.5f, false);
    newLines();

    setVolume(audioEngine(), 0.75f);
    togglePause(audioEngine());
    // Paused is where the two questions part: no frames are needed, yet the channel still counts
    // as playing.
    EXPECT_FALSE(audioNeedsFrames(audioEngine()));
    EXPECT_TRUE(channelIsPlaying(audioEngine().channel)) << "a paused channel counts as playing";
    togglePause(audioEngine());
    // The channel started unmuted, so this call changes nothing but must still be logged. Ending
    // on muted lets the check below differ from its initial false.
    applyMute(audioEngine(), false);
    applyMute(audioEngine(), true);
    EXPECT_EQ(newLines(), (Lines{"Volume set to 0.750000", "Sound paused.", "Sound resumed.",
                                 "Audio unmuted.", "Audio muted."}));
    float gain = 0;
    bool muted = false;
    sndChannelGetVolume(audioEngine().channel, &gain);
    sndChannelGetMute(audioEngine().channel, &muted);
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_TRUE(muted);

    // A stopped channel takes no change, so none is reported.
    sndChannelStop(audioEngine().channel);
    // The engine still holds the stopped channel's handle here, so this covers a stale handle, not
    // the missing one tested at the top.
    setVolume(audioEngine(), 0.25f);
    togglePause(audioEngine());
    applyMute(audioEngine(), false);
    EXPECT_TRUE(newLines().empty());
    EXPECT_FALSE(channelIsPlaying(audioEngine().channel));
    EXPECT_FALSE(audioNeedsFrames(audioEngine()));
}

// ---- Spectrum -----------------------------------------------------------------

TEST(SpectrumMappingTest, BarsReadEvenlySpacedBinsThroughSquareRootAndGain) {
    // A 1024-point transform gives 1024 / 2 + 1 = 513 bins, from 0 Hz up to half the sample rate.
    std::vector<float> bins(513, 0.0f);
    // Bar i reads bin i * 512 / 20, rounded down: bar 3 gives 76.8, so bin 76, and bar 19 gives
    // 486.4, so bin 486.
    const int expectedBins[kSpectrumBarCount] = {0,   25,  51,  76,  102, 128, 153, 179, 204, 230,
                                                 256, 281, 307, 332, 358, 384, 409, 435, 460, 486};
    for (int i = 0; i < kSpectrumBarCount; ++i)
        bins[expectedBins[i]] = 1.0f / 36.0f;  // half a bar
    bins[25] = 1.0f / 9.0f;                    // exactly full
    bins[51] = 4.0f;                           // clamped
    float levels[kSpectrumBarCount];
    // The level is three times the square root of the bin: 1/36 gives 3 * 1/6 = 0.5, 1/9 gives 3 *
    // 1/3 = 1, and 4 gives 6, which is cut to 1.
    spectrumToLevels(bins.data(), 1024, levels);
    EXPECT_FLOAT_EQ(levels[0], 0.5f);
    EXPECT_FLOAT_EQ(levels[1], 1.0f);
    EXPECT_FLOAT_EQ(levels[2], 1.0f);
    for (int i = 3; i < kSpectrumBarCount; ++i)
        EXPECT_FLOAT_EQ(levels[i], 0.5f) << "bar " << i;
}

TEST_F(AudioEngineTest, SpectrumFollowsWhatPlaysAndIsLeftAloneWithoutData) {
    float levels[kSpectrumBarCount];
    // A marker value: finding it unchanged afterwards shows that the read wrote nothing, not even
    // zeros.
    for (float& l : levels)
        l = 0.25f;
    readSpectrum(audioEngine(), levels);  // nothing has been mixed yet
    for (float l : levels)
        EXPECT_EQ(l, 0.25f);

    ASSERT_NE(loadFixture(kSineWav), nullptr);
    playLoadedSound(audioEngine(), 0.5f, false);
    // Sound has to be mixed before there is a spectrum to read.
    renderMs(200);
    readSpectrum(audioEngine(), levels);
    // A 1 kHz tone lies between bars 0 (0 Hz) and 1 (bin 25, about 1.2 kHz):
    // bar 1 catches its main lobe, the top bars see nothing.
    EXPECT_GT(levels[1], 0.1f);
    // At about 47 Hz a bin, bar 19 reads bin 486, near 22.8 kHz and far above the tone.
    EXPECT_LT(levels[19], 0.05f);
}

// ---- Duration text ------------------------------------------------------------

TEST(FormatDurationTest, TruncatesSecondsAndKeepsLongLengthsWhole) {
    // The cases sit on either side of each rollover. 149999 ms is 149 whole seconds, so 2:29; the
    // largest uint32_t is 4294967 s, which is 71582 minutes and 47 seconds. Minutes never carry
    // into hours.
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

TEST_F(AudioEngineTest, ProbeMeasuresWithoutTouchingTheLoadedSound) {
    // Kept to compare at the end: probing must leave this same sound loaded.
    SndSound* loaded = loadFixture(kSineWav);
    ASSERT_NE(loaded, nullptr);
    newLines();
    SndSystem* system = audioEngine().system;
    EXPECT_EQ(probeDuration(system, fixturePath(kSineWav)), "0:03");
    // Every failure gives the same placeholder text, and the last check requires that none of them
    // is logged.
    EXPECT_EQ(probeDuration(system, fixturePath("random.mp3")), "--:--");
    EXPECT_EQ(probeDuration(system, fixturePath("no_such_file.mp3")), "--:--");
    EXPECT_EQ(probeDuration(nullptr, fixturePath(kSineWav)), "--:--") << "no system to measure with";
    EXPECT_EQ(audioEngine().sound, loaded);
    EXPECT_TRUE(newLines().empty());
}
