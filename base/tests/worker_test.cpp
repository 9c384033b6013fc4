// The worker pool: jobs run off the caller's thread and report through a
// mailbox, a full queue refuses, and stop never waits longer than it is told.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "base/worker.h"

namespace {

using namespace std::chrono_literals;

// Twenty jobs fit a queue of 64 even if neither thread has taken one yet, so no submit may be
// refused. The backlog has to reach 0 before the stop, because stopWorker drops whatever is still
// queued and the counts below would then fall short.
TEST(WorkerTest, EveryQueuedJobRunsOnceBeforeAGracefulStop) {
    Worker worker;
    startWorker(worker, 2, 64);
    Mailbox<std::thread::id> results;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(submitToWorker(worker, [&] {
            results.post(std::this_thread::get_id());
            ++done;
        }));
    while (workerBacklog(worker) > 0) std::this_thread::yield();
    EXPECT_TRUE(stopWorker(worker, 5s));
    const std::vector<std::thread::id> ran = results.take();
    EXPECT_EQ(ran.size(), 20u);
    EXPECT_EQ(done.load(), 20);
    // No job may have reported the test's own thread id, as a job run inline would.
    EXPECT_EQ(std::set<std::thread::id>(ran.begin(), ran.end()).count(std::this_thread::get_id()), 0u);
}

TEST(WorkerTest, WithoutThreadsAJobRunsInsideSubmit) {
    Worker worker;
    startWorker(worker, 0, 1);
    Mailbox<int> results;
    ASSERT_TRUE(submitToWorker(worker, [&] { results.post(7); }));
    EXPECT_EQ(results.take(), std::vector<int>{7});
    // With no threads, threadsAlive is 0 from the start, so even a zero grace returns true.
    EXPECT_TRUE(stopWorker(worker, 0ms));
}

TEST(WorkerTest, AFullQueueRefusesAndAStoppedPoolTakesNothing) {
    Worker worker;
    startWorker(worker, 1, 2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> started{false};
    ASSERT_TRUE(submitToWorker(worker, [gate, &started] {
        started = true;
        gate.wait();
    }));
    while (!started) std::this_thread::yield();
    // The spin above ensures the gated job has already left the queue, so these two take exactly
    // the two slots.
    EXPECT_TRUE(submitToWorker(worker, [] {}));
    EXPECT_TRUE(submitToWorker(worker, [] {}));
    EXPECT_FALSE(submitToWorker(worker, [] {})) << "a third queued job is over the capacity of 2";
    release.set_value();
    EXPECT_TRUE(stopWorker(worker, 5s));
    // The stop moved the shared block out of the worker, so submit refuses on the null pointer.
    EXPECT_FALSE(submitToWorker(worker, [] {}));
}

TEST(WorkerTest, AFirstJobRunsBeforeTheQueueAndMayTakeOneSlotPastItsCapacity) {
    Worker worker;
    startWorker(worker, 1, 2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> started{false};
    Mailbox<int> order;
    ASSERT_TRUE(submitToWorker(worker, [gate, &started] {
        started = true;
        gate.wait();
    }));
    while (!started) std::this_thread::yield();
    ASSERT_TRUE(submitToWorker(worker, [&] { order.post(1); }));
    ASSERT_TRUE(submitToWorker(worker, [&] { order.post(2); }));
    EXPECT_FALSE(submitToWorker(worker, [&] { order.post(9); }));
    // With 2 jobs queued and a capacity of 2, a First job is allowed room for 3 and goes to the
    // front. The next First job finds 3 queued and is refused.
    EXPECT_TRUE(submitToWorker(worker, [&] { order.post(0); }, JobOrder::First));
    EXPECT_FALSE(submitToWorker(worker, [&] { order.post(9); }, JobOrder::First));
    release.set_value();
    while (workerBacklog(worker) > 0) std::this_thread::yield();
    EXPECT_TRUE(stopWorker(worker, std::chrono::seconds(5)));
    // A single pool thread posts in queue order, so the 0 submitted last comes out ahead of 1 and
    // 2.
    EXPECT_EQ(order.take(), (std::vector<int>{0, 1, 2}));
}

TEST(WorkerTest, StopLeavesAJobThatNeverReturnsBehindInTime) {
    Worker worker;
    startWorker(worker, 1, 4);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    // The job holds gate and finished by value because its detached thread may still use them
    // while this test is returning. It takes started by reference, which is written only before
    // the wait.
    ASSERT_TRUE(submitToWorker(worker, [gate, finished, &started] {
        started = true;
        gate.wait();
        *finished = true;
    }));
    while (!started) std::this_thread::yield();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(stopWorker(worker, 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The detached thread still finds its pool state when the job returns.
    release->set_value();
    while (!*finished) std::this_thread::yield();
}

}  // namespace
