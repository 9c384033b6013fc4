// fft_dsp.cpp: the spectrum probe on the master group.
//
// The audio thread only copies the mixed output into a capture ring of atomic
// floats (plain moves on x86) and then publishes the running frame count. A
// reader takes the last windowSize frames as a snapshot and checks afterwards,
// seqlock style, that the writer cannot have reached them meanwhile; a torn
// copy is simply taken again. The transform itself (Hann window, kissfft) runs on
// the caller's thread in buffers allocated when the window size is set, so the
// audio thread never waits and never does more than a copy.
//
// Output channels are transformed in pairs: one complex FFT of left + i*right
// gives both real spectra (each is the conjugate-symmetric or antisymmetric
// part of the result), for about two thirds of the cost of two real FFTs.
//
// A real-time output mixes a whole period (tens of ms) at once and then plays
// it, so the newest captured frames run ahead of the sound heard by up to a
// period. The window a read takes ends where the listener is instead: at the
// period's first frame plus the time since it was mixed, at the output rate.
// The spectrum thus moves on between the audio thread's wakes, and goes with
// the sound rather than ahead of it. A read whose window has not moved since
// the last one keeps the spectra it has.
#include "sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSnapshotAttempts = 4;

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool configureWindow(SndDsp* dsp, int size) {
    kiss_fft_cfg fft = kiss_fft_alloc(size, 0, nullptr, nullptr);
    if (!fft) return false;
    if (dsp->fft) kiss_fft_free(dsp->fft);
    dsp->fft = fft;
    dsp->windowSize = size;
    int bins = size / 2 + 1;
    dsp->window.reset(new float[(size_t)size]);
    for (int i = 0; i < size; ++i) dsp->window[i] = 0.5f - 0.5f * (float)std::cos(2.0 * M_PI * i / size);
    dsp->timeData.reset(new kiss_fft_cpx[(size_t)size]);
    dsp->freqData.reset(new kiss_fft_cpx[(size_t)size]);
    dsp->snapshot.reset(new float[(size_t)size * (size_t)dsp->channels]);
    dsp->spectra.reset(new float[(size_t)bins * (size_t)dsp->channels]());
    dsp->spareSpectrum.reset(new float[(size_t)bins]);
    dsp->spectraFrames = 0;
    return true;
}

// Loads count consecutive samples of the capture ring, weighted by the window
// of the frame each one belongs to.
void loadRun(const std::atomic<float>* in, const float* window, size_t channels, float* out, size_t frames) {
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            out[f * channels + c] = in[f * channels + c].load(std::memory_order_acquire) * window[f];
}

constexpr int kPeriodReadAttempts = 4;

// The capture count the listener has reached at nowNs (see the top of the file).
uint64_t heardEnd(const SndDsp* dsp, int64_t nowNs) {
    const uint64_t captured = dsp->capturedFrames.load(std::memory_order_acquire);
    for (int attempt = 0; attempt < kPeriodReadAttempts; ++attempt) {
        const uint32_t before = dsp->periodSequence.load(std::memory_order_acquire);
        if (before & 1u) continue;
        const uint64_t startFrame = dsp->periodStartFrame.load(std::memory_order_relaxed);
        const int64_t startNs = dsp->periodStartNs.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (dsp->periodSequence.load(std::memory_order_relaxed) == before)
            return heardCaptureEnd(startFrame, startNs, captured, nowNs, dsp->system->outputRate);
    }
    return captured;  // the audio thread kept writing: its newest frames will do
}

uint64_t takeSnapshot(SndDsp* dsp, int size, int64_t nowNs) {
    size_t channels = (size_t)dsp->channels;
    uint64_t end = 0;
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        end = heardEnd(dsp, nowNs);
        if (end == 0) return 0;
        // Frames before the first one ever written read as silence.
        size_t missing = end < (uint64_t)size ? (size_t)size - (size_t)end : 0;
        float* out = dsp->snapshot.get();
        std::fill(out, out + missing * channels, 0.0f);
        size_t wanted = (size_t)size - missing;
        // At most two contiguous runs: up to the ring's end, then from its start.
        size_t first = (size_t)((end - wanted) % kCaptureFrames);
        size_t run = std::min(wanted, (size_t)kCaptureFrames - first);
        const float* window = dsp->window.get() + missing;
        loadRun(dsp->capture.get() + first * channels, window, channels, out + missing * channels, run);
        loadRun(dsp->capture.get(), window + run, channels, out + (missing + run) * channels, wanted - run);
        // Each sample is stored with release and loaded with acquire: a sample
        // we saw from the writer's current chunk makes every count it published
        // before that chunk visible here, so `after` is at most one chunk behind.
        uint64_t after = dsp->capturedFrames.load(std::memory_order_relaxed);
        // The writer may be filling up to one chunk past `after`; the copy is
        // whole if that never reached the oldest frame we read.
        if (after + kMixChunkFrames + (uint64_t)size - end <= (uint64_t)kCaptureFrames) return end;
    }
    return end;  // a reader stalled for most of a second: use the copy as it is
}

// Magnitudes of the two real signals packed into z = fft(a + i*b):
// A[k] = (z[k] + conj(z[n-k])) / 2, B[k] = (z[k] - conj(z[n-k])) / 2i.
// Hann's coherent gain is 1/2, so a full-scale sine at a bin centre gives
// size/4 before scaling; the edge bins have no mirror image and count half.
void splitSpectra(const kiss_fft_cpx* z, int size, float* outA, float* outB) {
    int half = size / 2;
    float scale = 2.0f / (float)size;  // the /2 of the split and 4/size
    for (int k = 1; k < half; ++k) {
        const kiss_fft_cpx& p = z[k];
        const kiss_fft_cpx& q = z[size - k];
        float ar = p.r + q.r, ai = p.i - q.i;
        float br = p.r - q.r, bi = p.i + q.i;
        outA[k] = std::sqrt(ar * ar + ai * ai) * scale;
        outB[k] = std::sqrt(br * br + bi * bi) * scale;
    }
    // Bins 0 and size/2 are their own mirrors: a's is the real part, b's the imaginary.
    outA[0] = std::fabs(z[0].r) * scale;
    outB[0] = std::fabs(z[0].i) * scale;
    outA[half] = std::fabs(z[half].r) * scale;
    outB[half] = std::fabs(z[half].i) * scale;
}

void transform(SndDsp* dsp) {
    int size = dsp->windowSize;
    int bins = size / 2 + 1;
    size_t channels = (size_t)dsp->channels;
    kiss_fft_cpx* in = dsp->timeData.get();
    const float* frames = dsp->snapshot.get();
    for (size_t c = 0; c < channels; c += 2) {
        float* out = dsp->spectra.get() + c * (size_t)bins;
        if (channels == 2) {
            memcpy(in, frames, sizeof(kiss_fft_cpx) * (size_t)size);  // already left/right pairs
        } else {
            bool pair = c + 1 < channels;
            for (int i = 0; i < size; ++i) {
                in[i].r = frames[(size_t)i * channels + c];
                in[i].i = pair ? frames[(size_t)i * channels + c + 1] : 0.0f;
            }
        }
        kiss_fft(dsp->fft, in, dsp->freqData.get());
        // A lone last channel still needs somewhere for the (zero) second spectrum.
        float* second = c + 1 < channels ? out + bins : dsp->spareSpectrum.get();
        splitSpectra(dsp->freqData.get(), size, out, second);
    }
}

}  // namespace

void fftDspCapture(SndDsp* dsp, const float* frames, int frameCount) {
    size_t channels = (size_t)dsp->channels;
    uint64_t start = dsp->capturedFrames.load(std::memory_order_relaxed);
    // At most two contiguous runs: up to the ring's end, then from its start.
    size_t first = (size_t)(start % kCaptureFrames);
    size_t run = std::min((size_t)frameCount, (size_t)kCaptureFrames - first);
    std::atomic<float>* ring = dsp->capture.get();
    for (size_t i = 0; i < run * channels; ++i)
        ring[first * channels + i].store(frames[i], std::memory_order_release);
    for (size_t i = run * channels; i < (size_t)frameCount * channels; ++i)
        ring[i - run * channels].store(frames[i], std::memory_order_release);
    dsp->capturedFrames.store(start + (uint64_t)frameCount, std::memory_order_release);
}

void fftDspBeginPeriod(SndDsp* dsp, int64_t nowNs) {
    const uint32_t sequence = dsp->periodSequence.load(std::memory_order_relaxed);
    dsp->periodSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    dsp->periodStartFrame.store(dsp->capturedFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
    dsp->periodStartNs.store(nowNs, std::memory_order_relaxed);
    dsp->periodSequence.store(sequence + 2, std::memory_order_release);
}

void fftDspFree(SndDsp* dsp) {
    if (!dsp) return;
    if (dsp->fft) kiss_fft_free(dsp->fft);
    delete dsp;
}

SndResult sndSystemCreateDsp(SndSystem* system, SndDspType type, SndDsp** outDsp) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outDsp) return SND_ERR_INVALID_PARAM;
    *outDsp = nullptr;
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (type != SND_DSP_FFT) return SND_ERR_INVALID_PARAM;
    if (testShouldFail(SND_FAIL_DSP_CREATE)) return SND_ERR_INTERNAL;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    SndDsp* dsp = new SndDsp;
    dsp->system = system;
    dsp->type = type;
    dsp->channels = system->outputChannels;
    dsp->capture.reset(new std::atomic<float>[(size_t)kCaptureFrames * (size_t)dsp->channels]);
    for (size_t i = 0; i < (size_t)kCaptureFrames * (size_t)dsp->channels; ++i)
        dsp->capture[i].store(0.0f, std::memory_order_relaxed);
    if (!configureWindow(dsp, 1024)) {
        fftDspFree(dsp);
        return SND_ERR_MEMORY;
    }
    system->dsps.push_back(dsp);
    registryAddLocked(dsp);
    *outDsp = dsp;
    return SND_OK;
}

SndResult sndDspSetParameterInt(SndDsp* dsp, int index, int value) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasDspLocked(dsp)) return SND_ERR_INVALID_HANDLE;
    if (index != SND_FFT_WINDOW_SIZE) return SND_ERR_INVALID_PARAM;
    if (!isPowerOfTwo(value) || value < kFftMinWindow || value > kFftMaxWindow) return SND_ERR_INVALID_PARAM;
    if (value == dsp->windowSize) return SND_OK;
    return configureWindow(dsp, value) ? SND_OK : SND_ERR_MEMORY;
}

SndResult sndDspGetParameterData(SndDsp* dsp, int index, void** outData) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outData) return SND_ERR_INVALID_PARAM;
    *outData = nullptr;
    if (!registryHasDspLocked(dsp)) return SND_ERR_INVALID_HANDLE;
    if (index != SND_FFT_SPECTRUM_DATA) return SND_ERR_INVALID_PARAM;
    SndFftData& data = dsp->data;
    data.length = dsp->windowSize;
    data.numchannels = 0;
    for (int c = 0; c < SND_FFT_MAX_CHANNELS; ++c)
        data.spectrum[c] = c < dsp->channels ? dsp->spectra.get() + (size_t)c * (dsp->windowSize / 2 + 1) : nullptr;
    const int64_t now = monotonicNowNs();
    const uint64_t heard = heardEnd(dsp, now);
    if (heard != 0 && heard == dsp->spectraFrames) {
        data.numchannels = dsp->channels;  // nothing more was heard: the spectra stand
    } else if (uint64_t end = takeSnapshot(dsp, dsp->windowSize, now)) {
        transform(dsp);
        dsp->spectraFrames = end;
        data.numchannels = dsp->channels;
    }
    *outData = &data;
    return SND_OK;
}

SndResult sndGroupAddDsp(SndChannelGroup* group, int position, SndDsp* dsp) {
    std::lock_guard<std::mutex> lock(apiLock());
    SndSystem* system = registrySystemOfGroupLocked(group);
    if (!system || !registryHasDspLocked(dsp) || dsp->system != system) return SND_ERR_INVALID_HANDLE;
    if (position < 0) return SND_ERR_INVALID_PARAM;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    if (dsp->attached) return SND_ERR_INVALID_PARAM;
    // The spectrum probe only listens, so its place in the chain does not
    // change what anyone hears; any free slot will do.
    for (auto& slot : group->dsps) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(dsp, std::memory_order_release);
            dsp->attached = true;
            // A suspended output runs through one hang-over, so the new probe
            // gets a window of the (silent) output to show.
            outputActivityLocked(system);
            return SND_OK;
        }
    }
    return SND_ERR_MEMORY;
}
