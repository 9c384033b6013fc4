// output_silent.cpp: a real-time clock in place of a sound card. Mixes one
// period every 50 ms (about an SDL device's period, kOutputPeriodSeconds)
// and throws the result away, so positions advance and the
// spectrum moves exactly as they would with a device. While suspended (nothing
// needs the output, see output_idle.cpp) the thread sleeps on a semaphore.
#include "sound_internal.h"

#include <ctime>
#include <thread>

struct OutputSilent {
    SndSystem* system = nullptr;       // immutable
    int rate = 0, channels = 0;        // immutable
    std::unique_ptr<float[]> buffer;   // output thread only
    std::thread thread;                // program thread starts and joins it
    std::atomic<bool> quit{false};
    std::atomic<bool> suspended{false};  // decoder and program threads set it
    sem_t resume;                      // posted when suspended clears, and on quit
};

namespace {

constexpr int kPeriodsPerSecond = 20;
constexpr long kPeriodNs = 1'000'000'000 / kPeriodsPerSecond;

void addNanoseconds(timespec* t, long ns) {
    t->tv_nsec += ns;
    while (t->tv_nsec >= 1'000'000'000) {
        t->tv_nsec -= 1'000'000'000;
        ++t->tv_sec;
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void outputSilentRun(OutputSilent* self) {
    // Frames per period carry a remainder so that e.g. 44100 Hz stays exact.
    long long framesDue = 0;
    long long periods = 0;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!self->quit.load(std::memory_order_acquire)) {
        if (self->suspended.load(std::memory_order_acquire)) {
            // Sleeping here is not waiting on the program in the middle of a
            // mix: nothing needs the output, and a request that needs it posts
            // the semaphore before the program's call returns.
            while (sem_wait(&self->resume) != 0) {
            }
            clock_gettime(CLOCK_MONOTONIC, &next);  // the clock restarts now
            continue;
        }
        ++periods;
        long long total = periods * self->rate / kPeriodsPerSecond;
        int frames = (int)(total - framesDue);
        framesDue = total;
        outputMixRealtime(self->system, self->buffer.get(), frames);
        addNanoseconds(&next, kPeriodNs);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // After a long stall (a suspended machine), carry on from now rather
        // than racing to catch up.
        timespec late = next;
        addNanoseconds(&late, 10 * kPeriodNs);
        if (before(late, now)) next = now;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
    }
}

}  // namespace

OutputSilent* outputSilentOpen(SndSystem* system, int rate, int channels) {
    OutputSilent* self = new OutputSilent;
    self->system = system;
    self->rate = rate;
    self->channels = channels;
    self->buffer.reset(new float[(size_t)(rate / kPeriodsPerSecond + 1) * (size_t)channels]);
    if (sem_init(&self->resume, 0, 0) != 0) {
        delete self;
        return nullptr;
    }
    self->thread = std::thread(outputSilentRun, self);
    return self;
}

// A stale post (the thread had not gone to sleep yet) only makes the thread
// look at `suspended` once more.
void outputSilentSetSuspended(OutputSilent* self, bool suspended) {
    if (!self) return;
    self->suspended.store(suspended, std::memory_order_release);
    if (!suspended) sem_post(&self->resume);
}

void outputSilentClose(OutputSilent* self) {
    if (!self) return;
    self->quit.store(true, std::memory_order_release);
    sem_post(&self->resume);
    if (self->thread.joinable()) self->thread.join();
    sem_destroy(&self->resume);
    delete self;
}
