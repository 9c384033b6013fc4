// Helpers shared by the sound library's tests: fixture paths, an offline
// system with a spectrum probe, rendering, and simple signal measurements.
#pragma once

#include "sound.h"

#include <cstdint>
#include <string>
#include <vector>

std::string fixturePath(const std::string& name);

// An offline system (optionally with the FFT probe on its master group),
// released at the end of the test.
struct OfflineSystem {
    SndSystem* system = nullptr;
    SndDsp* fft = nullptr;
    int rate = 0;
    int channels = 0;

    explicit OfflineSystem(int sampleRate = 48000, int channelCount = 2, bool withFft = true);
    ~OfflineSystem();
    SndSound* load(const std::string& fixture);
    SndChannel play(SndSound* sound, bool paused = false);
    std::vector<float> render(int frames);
    // Renders until the channel parks or maxFrames pass; returns every frame.
    std::vector<float> renderUntilParked(SndChannel channel, int maxFrames);
    uint32_t positionMs(SndChannel channel);
};

// A 32-bit float WAV file's bytes holding `interleaved` exactly.
std::vector<uint8_t> floatWav(const std::vector<float>& interleaved, int rate, int channels);

// One channel of interleaved samples.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel);
// Frequency of the strongest bin in the FFT probe's first channel.
double spectrumPeakHz(SndDsp* fft, int outputRate);
// Magnitude of one frequency in a signal (Goertzel), 1.0 for a full-scale sine.
double toneLevel(const std::vector<float>& mono, int rate, double hz);
// Largest absolute difference between neighbouring samples.
float largestStep(const std::vector<float>& mono);
// Offset (in frames) in from..to at which `piece` best matches `reference`.
long bestMatch(const std::vector<float>& reference, const std::vector<float>& piece, long from, long to);
