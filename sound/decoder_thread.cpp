// decoder_thread.cpp: keeps every playing voice's ring topped up.
//
// Sleeps on a semaphore. The audio thread posts it (sem_post never blocks)
// when a ring runs below half; decoderWakePending keeps the posts from piling
// up. Each voice is filled under decodeLock, taken per voice, so a program
// call that needs the lock waits for at most one voice's refill. The audio
// thread also wakes it to suspend an idle output (see output_idle.cpp), which
// the audio thread must not do itself. While a suspended device waits to be
// closed, the thread also wakes by itself when the close is due.
#include "sound_internal.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

struct DecoderThread {
    SndSystem* system = nullptr;  // immutable
    std::thread thread;           // program thread starts and joins it
    sem_t wake;                   // posted by the audio and program threads
    std::atomic<bool> quit{false};
};

namespace {

// sem_timedwait counts on the wall clock, which may jump; the deadline is
// therefore taken from the monotonic clock each time, and a wake that comes
// too early (or too late) only moves the close a little.
void waitForWork(DecoderThread* self) {
    int64_t dueNs = 0;
    if (!outputCloseDueNs(self->system, &dueNs)) {
        while (sem_wait(&self->wake) != 0) {
        }
        return;
    }
    timespec now, wall;
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_REALTIME, &wall);
    int64_t leftNs = std::max<int64_t>(dueNs - ((int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec), 0);
    int64_t deadlineNs = (int64_t)wall.tv_sec * 1'000'000'000 + wall.tv_nsec + leftNs;
    timespec deadline{(time_t)(deadlineNs / 1'000'000'000), (long)(deadlineNs % 1'000'000'000)};
    while (sem_timedwait(&self->wake, &deadline) != 0 && errno == EINTR) {
    }
}

void decoderThreadRun(DecoderThread* self) {
    SndSystem* system = self->system;
    for (;;) {
        waitForWork(self);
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
        outputCloseIfLongIdle(system);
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
