// The FFT probe: layout of the record, normalisation and window sizes.
#include "heard_position.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const SndFftData* spectrum(SndDsp* fft) {
    void* data = nullptr;
    EXPECT_EQ(sndDspGetParameterData(fft, SND_FFT_SPECTRUM_DATA, &data), SND_OK);
    return static_cast<const SndFftData*>(data);
}

TEST(SoundSpectrum, NoChannelsBeforeAnyOutput) {
    OfflineSystem offline;
    const SndFftData* data = spectrum(offline.fft);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->numchannels, 0);
    EXPECT_EQ(data->length, 1024);
    offline.render(16);
    data = spectrum(offline.fft);
    EXPECT_EQ(data->numchannels, 2);
    for (int k = 0; k <= 512; ++k) EXPECT_EQ(data->spectrum[1][k], 0.0f);  // silence so far
}

// A full-scale sine at the centre of bin 32 (1500 Hz at 48 kHz, 1024 points)
// reads 1.0 there; Hann spreads half of that into each neighbour.
TEST(SoundSpectrum, FullScaleSineAtABinCentreReadsOne) {
    OfflineSystem offline(48000, 2);
    offline.play(offline.load("fullscale_1500_48000.wav"));
    offline.render(4800);
    const SndFftData* data = spectrum(offline.fft);
    ASSERT_EQ(data->numchannels, 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(data->spectrum[c][32], 1.0f, 0.01f);
        EXPECT_NEAR(data->spectrum[c][31], 0.5f, 0.01f);
        EXPECT_NEAR(data->spectrum[c][33], 0.5f, 0.01f);
        EXPECT_LT(data->spectrum[c][0], 0.001f);
        EXPECT_LT(data->spectrum[c][100], 0.001f);
        EXPECT_LT(data->spectrum[c][512], 0.001f);
    }
}

// A 48 kHz stereo float WAV, one second, with a different full-scale sine on
// each side: bin 32 on the left, bin 80 on the right (1024 points).
std::vector<uint8_t> twoToneWav() {
    const uint32_t frames = 48000, rate = 48000;
    std::vector<float> samples(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        samples[2 * i] = (float)std::sin(2.0 * M_PI * 1500.0 * i / rate);
        samples[2 * i + 1] = (float)std::sin(2.0 * M_PI * 3750.0 * i / rate);
    }
    return floatWav(samples, (int)rate, 2);
}

// Each output channel shows only its own tone, also when the channels do not
// come in pairs (a third output channel stays silent).
TEST(SoundSpectrum, ChannelsKeepTheirOwnSpectra) {
    std::vector<uint8_t> wav = twoToneWav();
    for (int channels : {2, 3}) {
        OfflineSystem offline(48000, channels);
        SndSound* sound = nullptr;
        ASSERT_EQ(sndSoundCreateFromMemory(offline.system, wav.data(), wav.size(), &sound), SND_OK);
        offline.play(sound);
        offline.render(4800);
        const SndFftData* data = spectrum(offline.fft);
        ASSERT_EQ(data->numchannels, channels);
        EXPECT_NEAR(data->spectrum[0][32], 1.0f, 0.01f) << channels;
        EXPECT_LT(data->spectrum[0][80], 0.001f) << channels;
        EXPECT_NEAR(data->spectrum[1][80], 1.0f, 0.01f) << channels;
        EXPECT_LT(data->spectrum[1][32], 0.001f) << channels;
        for (int k = 0; channels == 3 && k <= 512; ++k) EXPECT_LT(data->spectrum[2][k], 0.001f) << k;
        // Reading again with no new audio gives the same record; new audio changes it.
        float before = data->spectrum[0][32];
        EXPECT_EQ(spectrum(offline.fft)->spectrum[0][32], before);
        sndSoundRelease(sound);
        offline.render(2048);
        EXPECT_LT(spectrum(offline.fft)->spectrum[0][32], 0.001f) << channels;
    }
}

// Where the spectrum's window ends: a real-time period is heard at the
// output rate from when it was mixed, never beyond what has been captured.
TEST(SoundSpectrum, WindowEndsWhereTheListenerIs) {
    constexpr int64_t kMs = 1'000'000;
    constexpr int64_t kMixedAt = 1000 * kMs;
    const struct {
        const char* name;
        int64_t periodStartNs;  // 0: no real-time period (offline)
        uint64_t captured;
        int64_t nowNs;
        uint64_t expected;
    } cases[] = {
        {"offline: the newest frame", 0, 4096, 5 * kMs, 4096},
        {"as the period is mixed", kMixedAt, 4096, kMixedAt, 2048},
        {"10 ms into it (480 frames at 48 kHz)", kMixedAt, 4096, kMixedAt + 10 * kMs, 2048 + 480},
        {"played out, the next one not mixed yet", kMixedAt, 4096, kMixedAt + 60 * kMs, 4096},
        {"still being mixed: no further than captured", kMixedAt, 3072, kMixedAt + 30 * kMs, 3072},
        {"a clock read from before the period", kMixedAt, 4096, kMixedAt - kMs, 2048},
        {"paused for a week", kMixedAt, 4096, kMixedAt + 7 * 86'400'000 * kMs, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heardCaptureEnd(2048, c.periodStartNs, c.captured, c.nowNs, 48000), c.expected);
    }
}

TEST(SoundSpectrum, WindowSizes) {
    OfflineSystem offline(48000, 1);
    offline.play(offline.load("fullscale_1500_48000.wav"));
    offline.render(20000);
    for (int size : {128, 256, 4096, 16384}) {
        ASSERT_EQ(sndDspSetParameterInt(offline.fft, SND_FFT_WINDOW_SIZE, size), SND_OK);
        const SndFftData* data = spectrum(offline.fft);
        ASSERT_EQ(data->length, size);
        ASSERT_EQ(data->numchannels, 1);
        int bin = size * 1500 / 48000;
        EXPECT_NEAR(data->spectrum[0][bin], 1.0f, 0.01f) << size;
    }
    for (int bad : {0, -1024, 100, 64, 32768, 1000}) {
        EXPECT_EQ(sndDspSetParameterInt(offline.fft, SND_FFT_WINDOW_SIZE, bad), SND_ERR_INVALID_PARAM) << bad;
    }
    EXPECT_EQ(sndDspSetParameterInt(offline.fft, 5, 1024), SND_ERR_INVALID_PARAM);
    void* data = nullptr;
    EXPECT_EQ(sndDspGetParameterData(offline.fft, SND_FFT_WINDOW_SIZE, &data), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(data, nullptr);
}

TEST(SoundSpectrum, ProbeCanBeAttachedOnce) {
    OfflineSystem offline;
    SndChannelGroup* master = nullptr;
    ASSERT_EQ(sndSystemGetMasterGroup(offline.system, &master), SND_OK);
    EXPECT_EQ(sndGroupAddDsp(master, 0, offline.fft), SND_ERR_INVALID_PARAM);
}

}  // namespace
