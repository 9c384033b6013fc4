// output_idle.cpp: lets the real-time output go quiet while nothing plays.
//
// A player sits open for hours with nothing playing, and mixing silence every
// 10 ms is then most of what the process does. Once no channel has needed the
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
// callback to return: a program call can wait for at most one callback (about
// 10 ms of mixing), never for the decoder's work.
#include "sound_internal.h"

#include <algorithm>

namespace {

int64_t hangoverFrames(const SndSystem* system) {
    return std::max<int64_t>((int64_t)(kIdleHangoverSeconds * system->outputRate), kFftMaxWindow);
}

void setSuspendedLocked(SndSystem* system, bool suspended) {
    system->idle.suspended = suspended;
    if (system->sdl) outputSdlSetPaused(system->sdl, suspended);
    if (system->silent) outputSilentSetSuspended(system->silent, suspended);
}

}  // namespace

void outputMixRealtime(SndSystem* system, float* out, int frames) {
    OutputIdle& idle = system->idle;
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
    if (idle.running && idle.suspended) setSuspendedLocked(system, false);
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
