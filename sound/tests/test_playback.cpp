// Playback through the offline mixer: pitch after resampling, sample-accurate
// loops and seeks, the parked end of a single pass, and click-free changes.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct PitchCase {
    const char* file;
    int outputRate;
};

// The pairs cover upsampling (44100 to 48000), equal rates, downsampling (96000 to 48000) and a
// mono file on stereo output. Playing 44100 Hz frames unconverted at 48000 would show up twice: a
// peak near 1088 Hz and a position near 1088 ms.
TEST(SoundPlayback, SineKeepsItsPitchAndSpeedAtAnyRate) {
    const PitchCase cases[] = {
        {"sine1k_44100_stereo.wav", 48000}, {"sine1k_44100_stereo.wav", 44100},
        {"sine1k_44100_stereo.mp3", 48000}, {"sine1k_96000_stereo.wav", 48000},
        {"sine1k_22050_mono.mp3", 44100},
    };
    for (const PitchCase& c : cases) {
        OfflineSystem offline(c.outputRate, 2);
        ASSERT_EQ(sndDspSetParameterInt(offline.fft, SND_FFT_WINDOW_SIZE, 16384), SND_OK);
        SndChannel channel = offline.play(offline.load(c.file));
        offline.render(c.outputRate);  // exactly one second
        // One bin is the finest error the probe can resolve. At 48000 it is 2.93 Hz wide, so 1000
        // Hz falls between bins and the peak reads as bin 341, or 999.02 Hz.
        double binHz = (double)c.outputRate / 16384;
        EXPECT_NEAR(spectrumPeakHz(offline.fft, c.outputRate), 1000.0, binHz) << c.file << " @" << c.outputRate;
        EXPECT_NEAR(offline.positionMs(channel), 1000.0, 1.0) << c.file << " @" << c.outputRate;
    }
}

// The 1 kHz sine holds exactly 3000 cycles, so a seamless loop is one long,
// unbroken sine: no step larger than the sine's own and no quiet stretch.
TEST(SoundPlayback, LoopWrapsWithoutGapOrClick) {
    const char* files[] = {"sine1k_44100_stereo.wav", "sine1k_44100_stereo.mp3"};
    for (const char* file : files) {
        OfflineSystem offline(48000, 2, false);
        SndChannel channel = offline.play(offline.load(file));
        ASSERT_EQ(sndChannelSetLoopMode(channel, SND_LOOP_NORMAL), SND_OK);
        std::vector<float> left;
        uint32_t previousMs = 0;
        int wraps = 0;
        // Each chunk is 480 frames, 10 ms, far shorter than the 3 s file, so a wrap shows up as
        // exactly one drop in position. The wraps come at 3 s and 6 s, and the run ends 2 s into
        // the third pass.
        for (int i = 0; i < 800; ++i) {  // 8 s: two wraps
            std::vector<float> chunk = channelOf(offline.render(480), 2, 0);
            left.insert(left.end(), chunk.begin(), chunk.end());
            uint32_t ms = offline.positionMs(channel);
            // A looping channel must never report the length itself; only a parked single pass
            // reads 3000.
            EXPECT_LT(ms, 3000u) << file;
            if (ms < previousMs) ++wraps;
            previousMs = ms;
        }
        EXPECT_EQ(wraps, 2) << file;
        // The first 10 ms hold the fade-in, whose low level would fail the quietest-window check
        // below.
        std::vector<float> steady(left.begin() + 480, left.end());
        // The steepest slope of a sine is amplitude * 2 * pi * frequency / rate, here about 0.065
        // per sample for amplitude 0.5. The 1.2 factor leaves room for resampling and MP3 coding
        // error.
        float sineStep = 0.5f * 2.0f * (float)M_PI * 1000.0f / 48000.0f;
        EXPECT_LT(largestStep(steady), sineStep * 1.2f) << file;
        float quietest = 1.0f;
        // 48 frames are one full cycle, so the peak of each window should be close to 0.5 wherever
        // the window starts in the cycle.
        for (size_t at = 0; at + 48 <= steady.size(); at += 48) {
            float peak = 0;
            for (size_t i = at; i < at + 48; ++i) peak = std::max(peak, std::fabs(steady[i]));
            quietest = std::min(quietest, peak);
        }
        EXPECT_GT(quietest, 0.4f) << file;  // every millisecond holds a full cycle
    }
}

// The ramp fixture rises linearly from -1 to +1 over 4 s, so a sample's value
// says which source frame it came from.
double rampSourceSeconds(float value) { return (value + 1.0) / 2.0 * 4.0; }

struct SeekCase {
    const char* file;
    int outputRate;
};

TEST(SoundPlayback, SeekLandsOnTheRequestedMillisecond) {
    const SeekCase cases[] = {{"ramp_48000.wav", 48000}, {"ramp_44100.wav", 48000}};
    const uint32_t targets[] = {0, 1, 999, 1234, 2500, 3900};
    for (const SeekCase& c : cases) {
        OfflineSystem offline(c.outputRate, 1, false);
        SndSound* sound = offline.load(c.file);
        for (uint32_t target : targets) {
            // Starting paused lets the seek take effect before any of the sound is heard, so the
            // first audible frame belongs to the target.
            SndChannel channel = offline.play(sound, true);
            offline.render(256);  // paused: nothing moves
            ASSERT_EQ(sndChannelSetPositionMs(channel, target), SND_OK);
            EXPECT_EQ(offline.positionMs(channel), target);
            ASSERT_EQ(sndChannelSetPaused(channel, false), SND_OK);
            std::vector<float> out = offline.render(1024);
            // Read past the fade-in, where the gain is 1.
            const int at = 600;
            // Output is mono, so index 600 is frame 600, heard 12.5 ms after the start. For target
            // 999 the expected sample is -0.49425, which maps to 1.0115 s of source; taking off
            // 0.0125 s gives 999 ms.
            double heardMs = (rampSourceSeconds(out[at]) - (double)at / c.outputRate) * 1000.0;
            EXPECT_NEAR(heardMs, target, 1.0) << c.file << " seek to " << target;
            sndChannelStop(channel);
        }
    }
}

// An MP3 seek must land where an uninterrupted decode would be at that time.
TEST(SoundPlayback, Mp3SeekMatchesContinuousDecode) {
    OfflineSystem offline(48000, 1, false);
    SndSound* sound = offline.load("tones_48000_stereo_vbr.mp3");
    SndChannel whole = offline.play(sound);
    std::vector<float> reference = offline.renderUntilParked(whole, 48000 * 6);
    // The reference must reach past the last search: 4000 ms looks up to frame 195600 and compares
    // 2048 frames from there.
    ASSERT_GE(reference.size(), 240000u);
    const uint32_t targets[] = {1000, 2345, 4000};
    for (uint32_t target : targets) {
        SndChannel channel = offline.play(sound, true);
        ASSERT_EQ(sndChannelSetPositionMs(channel, target), SND_OK);
        ASSERT_EQ(sndChannelSetPaused(channel, false), SND_OK);
        std::vector<float> out = offline.render(4096);
        std::vector<float> piece(out.begin() + 600, out.begin() + 600 + 2048);
        // 48 frames make a millisecond, and the piece starts 600 frames in to skip the fade.
        // Target 1000 is therefore expected at frame 48600.
        long expected = (long)target * 48 + 600;
        // The search reaches 3000 frames either way, wider than the accepted 1152, so a seek that
        // lands too far off is measured as such. 1152 samples are one MPEG-1 Layer III frame, 24
        // ms at 48 kHz.
        long found = bestMatch(reference, piece, expected - 3000, expected + 3000);
        EXPECT_LE(std::labs(found - expected), 1152) << "seek to " << target;
        sndChannelStop(channel);
    }
}

TEST(SoundPlayback, SinglePassParksAtTheEndAndRestartsOnSeek) {
    OfflineSystem offline(48000, 2, false);
    SndSound* sound = offline.load("sine1k_44100_stereo.wav");
    SndChannel channel = offline.play(sound);
    ASSERT_EQ(sndChannelSetPositionMs(channel, 2900), SND_OK);
    // 200 ms of output with only 100 ms of sound left, so the end is passed within this render.
    offline.render(48000 / 5);
    // Starts as the opposite of the expected answer, so a call that left it untouched would fail
    // the check.
    bool playing = true;
    ASSERT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK);
    EXPECT_FALSE(playing);
    EXPECT_EQ(offline.positionMs(channel), 3000u);  // the length itself
    std::vector<float> parked = offline.render(4800);
    EXPECT_EQ(*std::max_element(parked.begin(), parked.end()), 0.0f);

    // The parked channel's handle stays valid, and the seek alone sets it playing again without a
    // new play call.
    ASSERT_EQ(sndChannelSetPositionMs(channel, 1000), SND_OK);
    ASSERT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(offline.positionMs(channel), 1000u);
    std::vector<float> again = offline.render(4800);
    EXPECT_GT(*std::max_element(again.begin(), again.end()), 0.4f);
    EXPECT_NEAR(offline.positionMs(channel), 1100.0, 1.0);
}

TEST(SoundPlayback, PauseFreezesThePosition) {
    OfflineSystem offline(48000, 2, false);
    SndChannel channel = offline.play(offline.load("sine1k_44100_stereo.wav"));
    offline.render(24000);
    ASSERT_EQ(sndChannelSetPaused(channel, true), SND_OK);
    offline.render(480);  // the fade-out
    uint32_t frozen = offline.positionMs(channel);
    // The position runs on while the fade-out is heard, so 500 ms plus up to 10 ms of fade is
    // expected, with 6 ms of slack either way.
    EXPECT_NEAR(frozen, 510.0, 6.0);
    std::vector<float> quiet = offline.render(24000);
    EXPECT_EQ(offline.positionMs(channel), frozen);
    EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0.0f);
    bool paused = false, playing = false;
    EXPECT_EQ(sndChannelGetPaused(channel, &paused), SND_OK);
    EXPECT_TRUE(paused);
    EXPECT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK);
    // A paused channel still counts as playing; only parking at the end, or stopping, ends that.
    EXPECT_TRUE(playing);
    ASSERT_EQ(sndChannelSetPaused(channel, false), SND_OK);
    offline.render(4800);
    // Playback goes on from the frozen position: the 500 ms rendered while paused must not be
    // added.
    EXPECT_NEAR(offline.positionMs(channel), frozen + 100.0, 1.0);
}

// Every change of loudness is a short ramp: the output never steps further
// than the sine itself does from one sample to the next.
TEST(SoundPlayback, ChangesRampWithoutClicks) {
    enum Action { PAUSE, STOP, MUTE, VOLUME, SEEK, RESUME };
    const struct {
        Action action;
        const char* name;
        float finalLevel;  // peak of the last 50 ms
    } cases[] = {
        {PAUSE, "pause", 0.0f}, {STOP, "stop", 0.0f},      {MUTE, "mute", 0.0f},
        {VOLUME, "volume", 0.05f}, {SEEK, "seek", 0.5f}, {RESUME, "resume", 0.5f},
    };
    const float sineStep = 0.5f * 2.0f * (float)M_PI * 1000.0f / 48000.0f;
    for (const auto& c : cases) {
        OfflineSystem offline(48000, 2, false);
        // RESUME starts paused, so its first part is silence and the change under test is the
        // fade-in.
        SndChannel channel = offline.play(offline.load("sine1k_44100_stereo.wav"), c.action == RESUME);
        // 100.25 cycles: the change comes at the sine's crest, where a hard
        // cut would step by the full amplitude.
        std::vector<float> out = channelOf(offline.render(4812), 2, 0);
        switch (c.action) {
            case PAUSE: sndChannelSetPaused(channel, true); break;
            case STOP: sndChannelStop(channel); break;
            case MUTE: sndChannelSetMute(channel, true); break;
            case VOLUME: sndChannelSetVolume(channel, 0.1f); break;
            // 1234 ms is a whole number of cycles, so the sine is near zero there while the output
            // is at its crest. A jump without a ramp would step by about 0.5.
            case SEEK: sndChannelSetPositionMs(channel, 1234); break;
            case RESUME: sndChannelSetPaused(channel, false); break;
        }
        std::vector<float> after = channelOf(offline.render(4800), 2, 0);
        // Joining both parts lets largestStep also see the step across the boundary, where the
        // change was made.
        out.insert(out.end(), after.begin(), after.end());
        EXPECT_LT(largestStep(out), sineStep * 1.1f) << c.name;
        float lastPeak = 0;
        // The first 50 ms are left for the ramp to finish. What remains must have settled: volume
        // 0.1 on a 0.5 sine gives 0.05.
        for (size_t i = after.size() - 2400; i < after.size(); ++i) lastPeak = std::max(lastPeak, std::fabs(after[i]));
        EXPECT_NEAR(lastPeak, c.finalLevel, 0.01f) << c.name;
    }
}

}  // namespace
