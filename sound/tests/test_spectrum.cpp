// The FFT probe: layout of the record, normalisation and window sizes.
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// The record belongs to the probe and is not freed here. The tests fetch it again after each
// render or window change instead of relying on an earlier pointer.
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
    // Sixteen frames are far fewer than the 1024-point window, yet enough for the probe to learn
    // the channel count.
    offline.render(16);
    data = spectrum(offline.fft);
    EXPECT_EQ(data->numchannels, 2);
    // A window of N points has bins 0 to N/2 inclusive, so 1024 points give 513.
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

TEST(SoundSpectrum, WindowSizes) {
    OfflineSystem offline(48000, 1);
    offline.play(offline.load("fullscale_1500_48000.wav"));
    // More than the largest window, 16384, so each size below is filled with sine from past the
    // fade-in and needs no further render.
    offline.render(20000);
    for (int size : {128, 256, 4096, 16384}) {
        ASSERT_EQ(sndDspSetParameterInt(offline.fft, SND_FFT_WINDOW_SIZE, size), SND_OK);
        const SndFftData* data = spectrum(offline.fft);
        ASSERT_EQ(data->length, size);
        ASSERT_EQ(data->numchannels, 1);
        // The sizes are chosen so that 1500 Hz falls exactly on a bin: 4, 8, 128 and 512. Between
        // bins the peak would read below 1.0.
        int bin = size * 1500 / 48000;
        EXPECT_NEAR(data->spectrum[0][bin], 1.0f, 0.01f) << size;
    }
    // Rejected are zero, negatives, sizes that are not powers of two (100, 1000) and powers of two
    // out of range (64, 32768).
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
    // The constructor has already put this probe on the master group, so a second attachment must
    // be refused.
    EXPECT_EQ(sndGroupAddDsp(master, 0, offline.fft), SND_ERR_INVALID_PARAM);
}

}  // namespace
