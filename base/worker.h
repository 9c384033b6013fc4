// A small pool of threads for slow work the program thread must never wait
// on: measuring a file's length, opening a file to play, starting the sound
// output. A job runs on one of the pool's threads and hands what it found back
// through a Mailbox, which the program thread empties when it is ready (the
// player does so in playerUpdate()); the job then wakes the program's loop.
//
// Threads and who owns what:
//   program thread - starts and stops the pool and submits jobs; empties the
//                    mailboxes it owns.
//   pool threads   - run jobs, one at a time each. A job never touches the
//                    program's state: it reads what was copied into it and
//                    posts its result. It may block (a stalled mount, a
//                    device that answers late); it then holds up its own
//                    thread only, never the program thread, and a full queue
//                    refuses new jobs instead of growing.
// The pool's own fields live in a shared block that every pool thread holds
// too, guarded by its mutex, so a thread left behind at stop (see
// stopWorker) finds it intact when its job finally returns.
//
// With no threads (threadCount 0) a job runs inside submitToWorker on the
// caller's thread: tests then see every result in the mailbox at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct WorkerShared {
    std::mutex mutex;
    std::condition_variable jobReady;  // a job was queued, or the pool stops
    std::condition_variable jobDone;   // a thread finished a job or left
    std::deque<std::function<void()>> queue;  // guarded by mutex; at most capacity jobs
    size_t capacity = 0;                      // immutable while threads run
    size_t running = 0;                       // guarded by mutex: jobs being run now
    size_t threadsAlive = 0;                  // guarded by mutex
    bool stopping = false;                    // guarded by mutex
};

struct Worker {
    std::shared_ptr<WorkerShared> shared;  // null until started, and after stop
    std::vector<std::thread> threads;      // program thread
};

// Starts threadCount threads (0: jobs run inline) with room for `capacity`
// queued jobs. Safe to call once per stop.
void startWorker(Worker& worker, int threadCount, size_t capacity);

enum class JobOrder {
    Last,   // after every job queued before it
    First,  // before them: something a person waits for (a file to play)
};

// Queues a job. False when the queue is full or the pool is not running; the
// job is then dropped (it never ran), and the caller decides what that means.
// A First job may take the queue one past its capacity.
bool submitToWorker(Worker& worker, std::function<void()> job, JobOrder order = JobOrder::Last);

// Jobs queued and running, for the caller's own bounds.
size_t workerBacklog(Worker& worker);

// Drops the jobs not started, waits up to `grace` for the running ones, then
// joins every thread that has finished. A thread still inside a job after
// that (a read that never returns) is detached and left to end with the
// process. True when every thread was joined. Safe on a pool never started.
bool stopWorker(Worker& worker, std::chrono::milliseconds grace);

// A queue of results from pool threads to the program thread.
template <typename Message>
class Mailbox {
public:
    void post(Message message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // Everything posted so far, oldest first. Program thread.
    std::vector<Message> take() {
        std::vector<Message> out;
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(messages_);
        return out;
    }
    bool empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<Message> messages_;  // guarded by mutex_
};
