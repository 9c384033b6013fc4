// resampler.h: sample-rate conversion to the output rate with libsoxr.
//
// Streaming and time-aligned: output frame k lies at source time k * in/out
// from the last reset, so positions map linearly between the two timelines.
// Used only by the decoder side.
#pragma once

#include <cstddef>

struct soxr;

struct Resampler {
    soxr* handle = nullptr;  // null when no conversion is needed
    int channels = 0;
};

bool resamplerOpen(Resampler* resampler, int inRate, int outRate, int channels);
// Converts; in == nullptr drains the tail. Sets how much input was taken and
// returns how many frames were written to out.
size_t resamplerProcess(Resampler* resampler, const float* in, size_t inFrames, size_t* inUsed,
                        float* out, size_t outCapacity);
// Forgets all history, as after a seek.
void resamplerReset(Resampler* resampler);
void resamplerClose(Resampler* resampler);
