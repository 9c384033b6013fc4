// The signal watch's wake, which the program points at GLFW: clearing it
// must wait for a call under way, or GLFW could be called from the watch
// thread while, or after, the program thread ends it. A process of its own:
// the watch takes the whole process's signals, and a second one ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/signal_watch.h"

namespace {

TEST(SignalWatch, ClearingTheWakeWaitsForTheOneUnderWay) {
    ASSERT_TRUE(startSignalWatch());
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    setSignalWake([&] {
        entered = true;
        // Long enough that a clear that does not wait returns well before.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    });
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!entered && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered) << "the signal did not call the wake";

    setSignalWake(nullptr);
    EXPECT_TRUE(finished) << "the wake was cleared while it was still running";
    EXPECT_EQ(closeRequestedBySignal(), SIGHUP);
    stopSignalWatch();
}

}  // namespace
