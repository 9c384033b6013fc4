// resampler.cpp: libsoxr behind a small streaming interface.
#include "resampler.h"

#include <soxr.h>

bool resamplerOpen(Resampler* resampler, int inRate, int outRate, int channels) {
    resamplerClose(resampler);
    resampler->channels = channels;
    if (inRate == outRate) return true;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // High quality: passband to ~91 % of Nyquist (flat to 20 kHz from 44.1 kHz),
    // a 20-bit (~120 dB) stop band. The cheaper recipes were measured on
    // 44.1 -> 48 kHz and are no faster here (MQ and 16-bit within a few per
    // cent, LQ also cuts the passband to 67 %), so nothing is gained by giving
    // up stop band. One thread so it never competes with the mixer for the
    // other core.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler->handle = soxr_create(inRate, outRate, (unsigned)channels, &error, &io, &quality, &runtime);
    return error == nullptr && resampler->handle != nullptr;
}

size_t resamplerProcess(Resampler* resampler, const float* in, size_t inFrames, size_t* inUsed,
                        float* out, size_t outCapacity) {
    size_t written = 0;
    *inUsed = 0;
    if (!resampler->handle) return 0;
    soxr_process(resampler->handle, in, in ? inFrames : 0, inUsed, out, outCapacity, &written);
    return written;
}

void resamplerReset(Resampler* resampler) {
    if (resampler->handle) soxr_clear(resampler->handle);
}

void resamplerClose(Resampler* resampler) {
    if (resampler->handle) soxr_delete(resampler->handle);
    resampler->handle = nullptr;
}
