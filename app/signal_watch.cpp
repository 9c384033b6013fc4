#include "app/signal_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct SignalWatch {
    // Program thread: set by start, cleared by stop.
    int signalFd = -1;
    int stopFd = -1;                 // an eventfd the program thread writes to stop the thread
    std::thread thread;
    // Shared.
    std::atomic<int> requested{0};   // the first signal; written by the watch thread
    std::mutex wakeLock;
    std::function<void()> wake;      // guarded by wakeLock
};

SignalWatch gWatch;

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void runWatch() {
    for (;;) {
        pollfd fds[2] = {{gWatch.signalFd, POLLIN, 0}, {gWatch.stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info {};
        if (read(gWatch.signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int signal = static_cast<int>(info.ssi_signo);
        int none = 0;
        if (!gWatch.requested.compare_exchange_strong(none, signal)) endAsSignalled(signal);  // a second one
        std::lock_guard<std::mutex> lock(gWatch.wakeLock);
        if (gWatch.wake) gWatch.wake();
    }
}

}  // namespace

bool startSignalWatch() {
    const sigset_t set = watchedSignals();
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return false;
    gWatch.signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    gWatch.stopFd = eventfd(0, EFD_CLOEXEC);
    if (gWatch.signalFd < 0 || gWatch.stopFd < 0) {
        if (gWatch.signalFd >= 0) close(gWatch.signalFd);
        if (gWatch.stopFd >= 0) close(gWatch.stopFd);
        gWatch.signalFd = gWatch.stopFd = -1;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    gWatch.thread = std::thread(runWatch);
    return true;
}

void setSignalWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(gWatch.wakeLock);
    gWatch.wake = std::move(wake);
}

int closeRequestedBySignal() { return gWatch.requested.load(); }

void stopSignalWatch() {
    if (!gWatch.thread.joinable()) return;
    const uint64_t one = 1;
    if (write(gWatch.stopFd, &one, sizeof one) != sizeof one) {
        // An eventfd takes a write unless its counter is full, which one write cannot make it.
    }
    gWatch.thread.join();
    close(gWatch.signalFd);
    close(gWatch.stopFd);
    gWatch.signalFd = gWatch.stopFd = -1;
    setSignalWake(nullptr);
}

void endAsSignalled(int signal) {
    // The default action, delivered to this thread with nothing blocking it.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // only if the default action did not end it
}
