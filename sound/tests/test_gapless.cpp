// Gapless take-over: a channel started with sndSystemPlaySoundAfter plays
// from the frame right after the one it follows ends, whatever the rates and
// channel counts, and waits as long as that one loops, is paused or was
// stopped.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHz = 440.0;
constexpr float kAmplitude = 0.5f;

// `frames` frames of one continuous 440 Hz sine at `rate`, starting
// `startSeconds` into it, in every channel.
std::vector<float> sinePiece(int rate, int channels, double startSeconds, int frames) {
    std::vector<float> out((size_t)frames * (size_t)channels);
    for (int f = 0; f < frames; ++f) {
        double t = startSeconds + (double)f / rate;
        float v = kAmplitude * (float)std::sin(2.0 * M_PI * kHz * t);
        for (int c = 0; c < channels; ++c) out[(size_t)f * channels + c] = v;
    }
    return out;
}

SndSound* soundOf(OfflineSystem& offline, const std::vector<float>& samples, int rate, int channels) {
    std::vector<uint8_t> wav = floatWav(samples, rate, channels);
    SndSound* sound = nullptr;
    EXPECT_EQ(sndSoundCreateFromMemory(offline.system, wav.data(), wav.size(), &sound), SND_OK);
    return sound;
}

SndChannel playAfter(OfflineSystem& offline, SndSound* sound, SndChannel previous) {
    SndChannel channel = 0;
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, sound, previous, false, &channel), SND_OK);
    return channel;
}

bool waiting(SndChannel channel) {
    bool result = false;
    EXPECT_EQ(sndChannelGetWaiting(channel, &result), SND_OK);
    return result;
}

bool playing(SndChannel channel) {
    bool result = false;
    return sndChannelIsPlaying(channel, &result) == SND_OK && result;
}

// Longest run of samples that stay near zero, where a sine of kAmplitude
// passes zero in a sample or two.
int longestQuietRun(const std::vector<float>& mono) {
    int longest = 0, run = 0;
    for (float v : mono) {
        run = std::fabs(v) < 0.02f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

struct JoinCase {
    int firstRate, firstChannels;
    int secondRate, secondChannels;
    int outputRate;
};

// One sine cut in two at a point inside a block, the halves in different
// formats where the case says so: the output is still one unbroken sine.
TEST(SoundGapless, JoinIsOneUnbrokenSineAtAnyRateAndLayout) {
    const JoinCase cases[] = {
        {48000, 2, 48000, 2, 48000},  // no resampler at all
        {44100, 2, 48000, 2, 48000},  // the second track needs resampling, the first not
        {48000, 2, 44100, 2, 48000},  // the other way
        {44100, 2, 44100, 2, 48000},  // both resampled
        {44100, 1, 48000, 2, 48000},  // mono, then stereo
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstRate << "x" << c.firstChannels << " -> " << c.secondRate << "x"
                                        << c.secondChannels << " @" << c.outputRate);
        OfflineSystem offline(c.outputRate, 2, false);
        const int firstFrames = 12345;  // no whole number of blocks or periods
        const double cut = (double)firstFrames / c.firstRate;
        SndSound* first = soundOf(offline, sinePiece(c.firstRate, c.firstChannels, 0, firstFrames), c.firstRate,
                                  c.firstChannels);
        SndSound* second = soundOf(offline, sinePiece(c.secondRate, c.secondChannels, cut, c.secondRate / 2),
                                   c.secondRate, c.secondChannels);
        SndChannel a = offline.play(first);
        SndChannel b = playAfter(offline, second, a);
        std::vector<float> left = channelOf(offline.render(c.outputRate), 2, 0);  // 1 s: both, then silence
        EXPECT_FALSE(playing(a));
        EXPECT_FALSE(waiting(b));
        // The join lies at `cut` seconds; look at the sound around it, away
        // from the start and the end.
        const size_t join = (size_t)std::lround(cut * c.outputRate);
        std::vector<float> around(left.begin() + (long)join - 2000, left.begin() + (long)join + 2000);
        EXPECT_LE(longestQuietRun(around), 3);
        const float sineStep = kAmplitude * 2.0f * (float)M_PI * (float)kHz / (float)c.outputRate;
        EXPECT_LT(largestStep(around), sineStep * 1.15f);
        // In time: the output still matches the sine it was cut from.
        std::vector<float> expected = sinePiece(c.outputRate, 1, (double)(join - 2000) / c.outputRate, 4000);
        float worst = 0;
        for (size_t i = 0; i < around.size(); ++i) worst = std::max(worst, std::fabs(around[i] - expected[i]));
        EXPECT_LT(worst, 0.02f);
    }
}

// At one rate with no resampler the join is exact to the sample: the first
// sound's samples, then the second's, with nothing between or lost.
TEST(SoundGapless, SameRateJoinIsExactToTheSample) {
    OfflineSystem offline(48000, 2, false);
    std::vector<float> firstSamples = sinePiece(48000, 2, 0, 1001);
    std::vector<float> secondSamples = sinePiece(48000, 2, 1001.0 / 48000, 777);
    SndChannel a = offline.play(soundOf(offline, firstSamples, 48000, 2));
    SndChannel b = playAfter(offline, soundOf(offline, secondSamples, 48000, 2), a);
    std::vector<float> out = offline.render(2000);
    std::vector<float> expected = firstSamples;
    expected.insert(expected.end(), secondSamples.begin(), secondSamples.end());
    expected.resize(out.size(), 0.0f);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(playing(b));
}

// Several short sounds in a chain, each shorter than a mixing chunk: each
// takes over from the one before within the same chunk.
TEST(SoundGapless, ChainOfShortSoundsPlaysBackToBack) {
    OfflineSystem offline(48000, 1, false);
    std::vector<float> expected;
    SndChannel previous = 0;
    for (int i = 0; i < 5; ++i) {
        std::vector<float> piece = sinePiece(48000, 1, (double)expected.size() / 48000, 100 + 37 * i);
        expected.insert(expected.end(), piece.begin(), piece.end());
        SndSound* sound = soundOf(offline, piece, 48000, 1);
        previous = previous ? playAfter(offline, sound, previous) : offline.play(sound);
    }
    std::vector<float> out = offline.render((int)expected.size() + 64);
    expected.resize(out.size(), 0.0f);
    EXPECT_EQ(out, expected);
}

// What the one it follows does decides when a successor starts.
TEST(SoundGapless, SuccessorWaitsWhileTheOneItFollowsLoopsPausesOrWasStopped) {
    OfflineSystem offline(48000, 1, false);
    std::vector<float> tone = sinePiece(48000, 1, 0, 4800);  // 100 ms
    SndSound* first = soundOf(offline, tone, 48000, 1);
    SndSound* second = soundOf(offline, tone, 48000, 1);

    // Looping: never ends, so the successor waits, silent, at 0; once the
    // loop is switched off, the pass ends and the successor plays.
    SndChannel a = offline.play(first);
    ASSERT_EQ(sndChannelSetLoopMode(a, SND_LOOP_NORMAL), SND_OK);
    SndChannel b = playAfter(offline, second, a);
    offline.render(48000);
    EXPECT_TRUE(waiting(b));
    EXPECT_TRUE(playing(b));
    EXPECT_EQ(offline.positionMs(b), 0u);
    ASSERT_EQ(sndChannelSetLoopMode(a, SND_LOOP_OFF), SND_OK);
    offline.render(9600);  // the rest of the pass, at most the whole of it
    EXPECT_FALSE(waiting(b));
    EXPECT_GT(offline.positionMs(b), 0u);
    sndChannelStop(b);

    // Paused: waits for as long as the pause lasts.
    SndChannel c = offline.play(first);
    SndChannel d = playAfter(offline, second, c);
    ASSERT_EQ(sndChannelSetPaused(c, true), SND_OK);
    offline.render(48000);
    EXPECT_TRUE(waiting(d));
    ASSERT_EQ(sndChannelSetPaused(c, false), SND_OK);
    offline.render(9600);
    EXPECT_FALSE(waiting(d));
    sndChannelStop(d);

    // Stopped before its end: the successor is never heard, and stops
    // cleanly when asked.
    SndChannel e = offline.play(first);
    SndChannel f = playAfter(offline, second, e);
    ASSERT_EQ(sndChannelStop(e), SND_OK);
    std::vector<float> out = offline.render(9600);
    EXPECT_TRUE(waiting(f));
    float loudest = 0;
    for (size_t i = 480; i < out.size(); ++i) loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_EQ(loudest, 0.0f);
    ASSERT_EQ(sndChannelStop(f), SND_OK);
    bool ignored = false;
    EXPECT_EQ(sndChannelGetWaiting(f, &ignored), SND_ERR_INVALID_HANDLE);
}

// A successor linked too late, after the pass ended, starts at once; one
// replaced by a later link never starts.
TEST(SoundGapless, LateLinkStartsAtOnceAndAReplacedSuccessorNever) {
    OfflineSystem offline(48000, 1, false);
    std::vector<float> tone = sinePiece(48000, 1, 0, 960);
    SndSound* sound = soundOf(offline, tone, 48000, 1);

    SndChannel a = offline.play(sound);
    offline.render(2000);
    ASSERT_FALSE(playing(a));
    SndChannel late = playAfter(offline, sound, a);
    EXPECT_FALSE(waiting(late));
    std::vector<float> out = offline.render(960);
    EXPECT_EQ(out, tone);

    // A parked channel played again from its start: a successor waits for
    // its new end.
    SndChannel b = offline.play(sound);
    offline.render(2000);
    ASSERT_EQ(sndChannelSetPositionMs(b, 0), SND_OK);
    SndChannel replaced = playAfter(offline, sound, b);
    SndChannel chosen = playAfter(offline, sound, b);
    EXPECT_TRUE(waiting(replaced));
    offline.render(960 + 480);
    EXPECT_FALSE(waiting(chosen));
    EXPECT_TRUE(waiting(replaced));
    EXPECT_EQ(sndChannelStop(replaced), SND_OK);
}

TEST(SoundGapless, BadArgumentsChangeNothing) {
    OfflineSystem offline(48000, 1, false);
    SndSound* sound = soundOf(offline, sinePiece(48000, 1, 0, 480), 48000, 1);
    SndChannel channel = 0;
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, sound, 0, false, &channel), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, sound, 0x123456789ull, false, &channel),
              SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel, 0u);
    SndChannel a = offline.play(sound);
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, sound, a, false, nullptr), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, nullptr, a, false, &channel), SND_ERR_INVALID_HANDLE);
    EXPECT_EQ(sndChannelGetWaiting(a, nullptr), SND_ERR_INVALID_PARAM);
    EXPECT_FALSE(waiting(a));

    // A channel of another system is no predecessor.
    OfflineSystem other(48000, 1, false);
    SndChannel foreign = other.play(soundOf(other, sinePiece(48000, 1, 0, 480), 48000, 1));
    EXPECT_EQ(sndSystemPlaySoundAfter(offline.system, sound, foreign, false, &channel), SND_ERR_INVALID_HANDLE);
}

}  // namespace
