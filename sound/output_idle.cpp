// output_idle.cpp: lets the real-time output go quiet while nothing plays.
//
// A player sits open for hours with nothing playing, and mixing silence every
// period is then most of what the process does. Once no channel has needed the
// output for kIdleHangoverSeconds, the output is suspended: the SDL device is
// paused, the silent output's thread sleeps. Any request that may need the
// output resumes it inside the API call, before it returns, so the first
// period mixed afterwards is the one that would have been mixed anyway.
//
// Who does what:
//   audio thread   - counts idle frames; past each whole hang-over it records
//                    the activity serial it mixed under and wakes the decoder
//                    thread (sem_post, never blocks). It never pauses the
//                    device itself: SDL_PauseAudioDevice takes the device
//                    lock, which SDL holds around the callback.
//   decoder thread - suspends the output if no activity came after that
//                    record (compared under OutputIdle::lock).
//   program thread - raises the activity serial and resumes the output, under
//                    the same lock.
// The lock is held around SDL_PauseAudioDevice, which waits for a running
// callback to return: a program call can wait for at most one callback (the
// mixing of one period, well under a millisecond), never for the decoder's work.
//
// A paused SDL device still costs: SDL's own thread keeps writing silence to
// it every period. So once the output has been suspended for closeDelayMs the
// decoder thread closes the SDL device (no callback runs then, and it holds
// the lock, so no program call uses the device meanwhile); the program call
// that needs the output reopens it under the same lock, at the same rate and
// format, and resumes it before returning. A program call waits for at most
// one close (joining SDL's idle thread). The reopening call itself takes as
// long as opening a device: well under a millisecond with SDL's dummy driver,
// a few ms with its disk driver, tens of ms on a real sound server. That
// lands on the first call after a long idle, typically a click on Play, where
// it goes unnoticed (other program threads wait on apiLock meanwhile). If
// the device will not reopen, the silent output takes over at the same rate:
// positions advance as before, only nothing is heard. The silent output is
// never closed: suspended, its thread already sleeps.
#include "sound_internal.h"

#include <algorithm>
#include <ctime>

namespace {

int64_t hangoverFrames(const SndSystem* system) {
    return std::max<int64_t>((int64_t)(kIdleHangoverSeconds * system->outputRate), kFftMaxWindow);
}

bool closePendingLocked(const SndSystem* system) {
    const OutputIdle& idle = system->idle;
    return idle.running && idle.suspended && !idle.closed && system->sdl;
}

int64_t closeDueLocked(const SndSystem* system) {
    return system->idle.suspendedSinceNs + (int64_t)system->idle.closeDelayMs * 1'000'000;
}

// Program thread (apiLock and idle.lock held): the device comes back, or the
// silent output stands in for it.
void reopenLocked(SndSystem* system) {
    system->idle.closed = false;
    if (outputSdlReopenDevice(system->sdl)) return;  // opened paused; the caller resumes it
    soundLog("playing on through the silent output");
    outputSdlClose(system->sdl);
    system->sdl = nullptr;
    system->outputKind = SND_OUTPUT_SILENT;
    system->silent = outputSilentOpen(system, system->outputRate, system->outputChannels);
    if (!system->silent) {
        soundLog("the silent output did not start either");
        system->idle.running = false;
    }
}

void setSuspendedLocked(SndSystem* system, bool suspended) {
    system->idle.suspended = suspended;
    if (suspended) system->idle.suspendedSinceNs = monotonicNowNs();
    if (system->sdl) outputSdlSetPaused(system->sdl, suspended);
    if (system->silent) outputSilentSetSuspended(system->silent, suspended);
}

}  // namespace

int64_t monotonicNowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

void outputMixRealtime(SndSystem* system, float* out, int frames) {
    OutputIdle& idle = system->idle;
    // The spectrum shows what is heard, which moves on through the period
    // while the device plays it, not only the period's newest frame.
    const int64_t now = monotonicNowNs();
    for (auto& slot : system->master.dsps)
        if (SndDsp* dsp = slot.load(std::memory_order_acquire)) fftDspBeginPeriod(dsp, now);
    // Read before the mix: a mix that saw this serial saw every request made
    // before it was raised.
    uint64_t serial = idle.activitySerial.load(std::memory_order_acquire);
    bool needed = mixerRender(system, out, frames);
    if (needed || serial != idle.audioSerial) {
        idle.audioSerial = serial;
        idle.idleFrames = 0;
        return;
    }
    int64_t hangover = hangoverFrames(system);
    int64_t before = idle.idleFrames;
    idle.idleFrames += frames;
    // Reported again after every further hang-over, so a report that came
    // too early to be honoured (output not yet registered) is not the last.
    if (idle.idleFrames / hangover == before / hangover) return;
    idle.idleSerial.store(serial, std::memory_order_release);
    mixerWakeDecoder(system);
}

void outputSuspendIfIdle(SndSystem* system) {
    OutputIdle& idle = system->idle;
    // Cheap check first: the decoder wakes often while something plays.
    if (idle.idleSerial.load(std::memory_order_acquire) != idle.activitySerial.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(idle.lock);
    if (!idle.running || idle.suspended) return;
    if (idle.idleSerial.load(std::memory_order_acquire) != idle.activitySerial.load(std::memory_order_relaxed))
        return;
    setSuspendedLocked(system, true);
}

void outputActivityLocked(SndSystem* system) {
    OutputIdle& idle = system->idle;
    std::lock_guard<std::mutex> lock(idle.lock);
    idle.activitySerial.store(idle.activitySerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (!idle.running || !idle.suspended) return;
    if (idle.closed) reopenLocked(system);
    if (idle.running) setSuspendedLocked(system, false);
}

bool outputCloseDueNs(SndSystem* system, int64_t* outDueNs) {
    std::lock_guard<std::mutex> lock(system->idle.lock);
    if (!closePendingLocked(system)) return false;
    *outDueNs = closeDueLocked(system);
    return true;
}

void outputCloseIfLongIdle(SndSystem* system) {
    std::lock_guard<std::mutex> lock(system->idle.lock);
    if (!closePendingLocked(system) || monotonicNowNs() < closeDueLocked(system)) return;
    outputSdlCloseDevice(system->sdl);
    system->idle.closed = true;
}

void outputIdleStartLocked(SndSystem* system) {
    std::lock_guard<std::mutex> lock(system->idle.lock);
    system->idle.running = system->sdl || system->silent;
}

void outputIdleStopLocked(SndSystem* system) {
    // From here on the decoder thread leaves the outputs alone, so they can be
    // closed (a suspended output closes as well as a running one).
    std::lock_guard<std::mutex> lock(system->idle.lock);
    system->idle.running = false;
    system->idle.suspended = false;
    system->idle.closed = false;
}

SndResult sndTestOutputSuspended(SndSystem* system, bool* outSuspended) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outSuspended) return SND_ERR_INVALID_PARAM;
    *outSuspended = false;
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> idleLock(system->idle.lock);
    *outSuspended = system->idle.suspended;
    return SND_OK;
}

SndResult sndTestOutputClosed(SndSystem* system, bool* outClosed) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outClosed) return SND_ERR_INVALID_PARAM;
    *outClosed = false;
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    std::lock_guard<std::mutex> idleLock(system->idle.lock);
    *outClosed = system->idle.closed;
    return SND_OK;
}

SndResult sndTestSetIdleCloseDelayMs(SndSystem* system, int delayMs) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (delayMs < 0) return SND_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> idleLock(system->idle.lock);
        system->idle.closeDelayMs = delayMs;
    }
    // The decoder thread may be sleeping towards the old close time.
    decoderThreadWake(system->decoderThread);
    return SND_OK;
}
