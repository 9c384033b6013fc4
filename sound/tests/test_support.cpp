/*
 * Runs the sound library offline, so that a test pulls audio by hand and then measures it. The
 * OfflineSystem constructor brings the system up, load and play hand out handles, and each render
 * call advances the mix by the frames asked for. Library errors are recorded with EXPECT, so a
 * helper still returns and the test carries on. The measuring functions work on plain sample
 * vectors; stereo output goes through channelOf first, as they compare neighbouring elements.
 */
#include "test_support.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

std::string fixturePath(const std::string& name) { return std::string(TESSRA_SOUND_FIXTURES) + "/" + name; }

// The output format is set before init. EXPECT is used because gtest's ASSERT macros return from
// the function, which a constructor does not allow. Without the probe, fft stays null.
OfflineSystem::OfflineSystem(int sampleRate, int channelCount, bool withFft) : rate(sampleRate), channels(channelCount) {
    EXPECT_EQ(sndSystemCreate(&system), SND_OK);
    EXPECT_EQ(sndSystemSetOfflineFormat(system, sampleRate, channelCount), SND_OK);
    EXPECT_EQ(sndSystemInit(system, 64, SND_INIT_OFFLINE), SND_OK);
    if (!withFft) return;
    SndChannelGroup* master = nullptr;
    EXPECT_EQ(sndSystemCreateDsp(system, SND_DSP_FFT, &fft), SND_OK);
    EXPECT_EQ(sndSystemGetMasterGroup(system, &master), SND_OK);
    EXPECT_EQ(sndGroupAddDsp(master, 0, fft), SND_OK);
}

OfflineSystem::~OfflineSystem() {
    sndSystemClose(system);
    sndSystemRelease(system);
}

SndSound* OfflineSystem::load(const std::string& fixture) {
    SndSound* sound = nullptr;
    EXPECT_EQ(sndSoundCreateFromFile(system, fixturePath(fixture).c_str(), &sound), SND_OK) << fixture;
    return sound;
}

SndChannel OfflineSystem::play(SndSound* sound, bool paused) {
    SndChannel channel = 0;
    EXPECT_EQ(sndSystemPlaySound(system, sound, nullptr, paused, &channel), SND_OK);
    return channel;
}

std::vector<float> OfflineSystem::render(int frames) {
    std::vector<float> out((size_t)frames * (size_t)channels);
    EXPECT_EQ(sndSystemRender(system, out.data(), frames), SND_OK);
    return out;
}

// The channel is checked before each 480-frame period, so the result is a whole number of periods.
// It can end with silence after the sound's end, and can exceed maxFrames by up to 479 frames. A
// failed query also ends the loop.
std::vector<float> OfflineSystem::renderUntilParked(SndChannel channel, int maxFrames) {
    std::vector<float> all;
    const int period = 480;
    for (int done = 0; done < maxFrames; done += period) {
        bool playing = false;
        if (sndChannelIsPlaying(channel, &playing) != SND_OK || !playing) break;
        std::vector<float> chunk = render(period);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

uint32_t OfflineSystem::positionMs(SndChannel channel) {
    uint32_t ms = 0;
    EXPECT_EQ(sndChannelGetPositionMs(channel, &ms), SND_OK);
    return ms;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> mono;
    for (size_t i = (size_t)channel; i < interleaved.size(); i += (size_t)channels) mono.push_back(interleaved[i]);
    return mono;
}

// Bin 0 is skipped so that a constant offset cannot win. Returns -1 while the probe has no
// channels yet.
double spectrumPeakHz(SndDsp* fft, int outputRate) {
    void* raw = nullptr;
    EXPECT_EQ(sndDspGetParameterData(fft, SND_FFT_SPECTRUM_DATA, &raw), SND_OK);
    const SndFftData* data = static_cast<const SndFftData*>(raw);
    if (!data || data->numchannels < 1) return -1;
    int best = 1;
    for (int k = 1; k <= data->length / 2; ++k)
        if (data->spectrum[0][k] > data->spectrum[0][best]) best = k;
    return (double)best * outputRate / data->length;
}

double toneLevel(const std::vector<float>& mono, int rate, double hz) {
    double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (float x : mono) {
        double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A gives a magnitude of A * N / 2 over N samples, hence the factor 2 / N.
    // Rounding can push the power slightly below zero, which max keeps out of the square root. The
    // signal must not be empty.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / (double)mono.size();
}

float largestStep(const std::vector<float>& mono) {
    float largest = 0;
    for (size_t i = 1; i < mono.size(); ++i) largest = std::max(largest, std::fabs(mono[i] - mono[i - 1]));
    return largest;
}

// Tries every lag and keeps the smallest sum of squared differences, the earliest one on a tie. If
// no lag fits inside the reference, it returns `from` unchanged.
long bestMatch(const std::vector<float>& reference, const std::vector<float>& piece, long from, long to) {
    long best = from;
    double bestError = 1e300;
    for (long lag = std::max(0L, from); lag <= to && lag + (long)piece.size() <= (long)reference.size(); ++lag) {
        double error = 0;
        for (size_t i = 0; i < piece.size(); ++i) {
            double d = reference[(size_t)lag + i] - piece[i];
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

std::vector<uint8_t> floatWav(const std::vector<float>& interleaved, int rate, int channels) {
    const uint32_t dataBytes = (uint32_t)(interleaved.size() * sizeof(float));
    std::vector<uint8_t> wav(44 + dataBytes);
    // Copies the integer in host byte order, which matches WAV's little-endian fields on a
    // little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { memcpy(wav.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { memcpy(wav.data() + at, &v, 2); };
    memcpy(wav.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 200 floats are 800 data bytes, 844 in the
    // file and 836 here.
    put32(4, 36 + dataBytes);
    memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 3);  // IEEE float
    put16(22, (uint16_t)channels);
    put32(24, (uint32_t)rate);
    put32(28, (uint32_t)(rate * channels * 4));
    put16(32, (uint16_t)(channels * 4));
    put16(34, 32);
    memcpy(wav.data() + 36, "data", 4);
    put32(40, dataBytes);
    memcpy(wav.data() + 44, interleaved.data(), dataBytes);
    return wav;
}
