/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded block. A submit
 * queues the job and wakes a thread, which takes it from the front, runs it with the mutex
 * released and then signals jobDone. Stopping sets a flag, empties the queue and waits for the
 * count of live threads to reach zero before the thread handles are joined or detached.
 */
#include "base/worker.h"

namespace {

void runPoolThread(std::shared_ptr<WorkerShared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->jobReady.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->stopping) break;
        std::function<void()> job = std::move(shared->queue.front());
        shared->queue.pop_front();
        // Counted under the same lock as the pop, so workerBacklog never misses a job between
        // queue and run.
        ++shared->running;
        lock.unlock();
        job();
        job = nullptr;  // whatever the job holds goes before the pool is told it is done
        lock.lock();
        --shared->running;
        shared->jobDone.notify_all();
    }
    --shared->threadsAlive;
    shared->jobDone.notify_all();
}

}  // namespace

void startWorker(Worker& worker, int threadCount, size_t capacity) {
    if (worker.shared) return;
    worker.shared = std::make_shared<WorkerShared>();
    worker.shared->capacity = capacity;
    // Set before any thread starts, so a quick stop cannot read 0 while threads are still starting
    // up.
    worker.shared->threadsAlive = threadCount > 0 ? static_cast<size_t>(threadCount) : 0;
    for (int i = 0; i < threadCount; ++i) worker.threads.emplace_back(runPoolThread, worker.shared);
}

bool submitToWorker(Worker& worker, std::function<void()> job, JobOrder order) {
    if (!worker.shared) return false;
    if (worker.threads.empty()) {
        job();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(worker.shared->mutex);
        WorkerShared& shared = *worker.shared;
        const size_t room = shared.capacity + (order == JobOrder::First ? 1 : 0);
        if (shared.stopping || shared.queue.size() >= room) return false;
        if (order == JobOrder::First) shared.queue.push_front(std::move(job));
        else shared.queue.push_back(std::move(job));
    }
    worker.shared->jobReady.notify_one();
    return true;
}

size_t workerBacklog(Worker& worker) {
    if (!worker.shared) return 0;
    std::lock_guard<std::mutex> lock(worker.shared->mutex);
    return worker.shared->queue.size() + worker.shared->running;
}

bool stopWorker(Worker& worker, std::chrono::milliseconds grace) {
    if (!worker.shared) return true;
    // Moving the pointer out lets the Worker be started again, while pool threads keep their own
    // references to the old block.
    std::shared_ptr<WorkerShared> shared = std::move(worker.shared);
    std::deque<std::function<void()>> dropped;
    bool allLeft = true;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->stopping = true;
        dropped.swap(shared->queue);
        shared->jobReady.notify_all();
        // The wait releases the mutex, which lets leaving threads lock it and lower threadsAlive.
        allLeft = shared->jobDone.wait_for(lock, grace, [&] { return shared->threadsAlive == 0; });
    }
    // Jobs that never ran are destroyed here, outside the lock.
    dropped.clear();
    for (std::thread& thread : worker.threads) {
        if (allLeft) thread.join();
        else thread.detach();
    }
    worker.threads.clear();
    return allLeft;
}
