// decoder_thread.cpp: keeps every playing voice's ring topped up.
//
// Sleeps on a semaphore. The audio thread posts it (sem_post never blocks)
// when a ring runs below half; decoderWakePending keeps the posts from piling
// up. Each voice is filled under decodeLock, taken per voice, so a program
// call that needs the lock waits for at most one voice's refill. The audio
// thread also wakes it to suspend an idle output (see output_idle.cpp), which
// the audio thread must not do itself.
#include "sound_internal.h"

#include <thread>

struct DecoderThread {
    SndSystem* system = nullptr;  // immutable
    std::thread thread;           // program thread starts and joins it
    sem_t wake;                   // posted by the audio and program threads
    std::atomic<bool> quit{false};
};

namespace {

void decoderThreadRun(DecoderThread* self) {
    SndSystem* system = self->system;
    for (;;) {
        while (sem_wait(&self->wake) != 0) {
        }
        if (self->quit.load(std::memory_order_acquire)) return;
        system->decoderWakePending.store(false, std::memory_order_release);
        int used = system->voiceHighWater.load(std::memory_order_acquire);
        for (int i = 0; i < used; ++i) {
            Voice& voice = system->voices[i];
            if (voice.state.load(std::memory_order_acquire) != VOICE_ACTIVE) continue;
            std::lock_guard<std::mutex> lock(system->decodeLock);
            if (voice.state.load(std::memory_order_acquire) == VOICE_ACTIVE)
                feedFillLocked(system, voice, kSteadyBlocks, kSteadyBlocks);
        }
        outputSuspendIfIdle(system);
    }
}

}  // namespace

DecoderThread* decoderThreadStart(SndSystem* system) {
    DecoderThread* self = new DecoderThread;
    self->system = system;
    if (sem_init(&self->wake, 0, 0) != 0) {
        delete self;
        return nullptr;
    }
    self->thread = std::thread(decoderThreadRun, self);
    return self;
}

void decoderThreadStop(DecoderThread* self) {
    if (!self) return;
    self->quit.store(true, std::memory_order_release);
    sem_post(&self->wake);
    if (self->thread.joinable()) self->thread.join();
    sem_destroy(&self->wake);
    delete self;
}

void decoderThreadWake(DecoderThread* self) {
    if (self) sem_post(&self->wake);
}

void mixerWakeDecoder(SndSystem* system) {
    if (!system->decoderThread) return;  // offline: sndSystemRender fills the rings itself
    if (!system->decoderWakePending.exchange(true, std::memory_order_acq_rel)) sem_post(&system->decoderThread->wake);
}
