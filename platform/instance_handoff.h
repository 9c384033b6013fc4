// A second copy of the program hands its files to the running one, over a
// Unix stream socket beside the instance lock file ("<directory>/<name>.sock",
// in the same private folder).
//
// One connection carries one request:
//
//   second copy                          running copy
//   "tessra-handoff 1\n"
//   path NUL path NUL ... (maybe none)
//   end of its sending side  ───────▶   helper: checks the peer is our user,
//                                        reads to the end within the time
//                                        limit and the size limits, checks
//                                        every path, queues the request
//                                        program thread: takes the request
//                           ◀───────    "ok\n", then closes
//
// Every path is absolute and ends in NUL. A request without paths asks the
// running copy only to raise its window; one with paths asks it to add them,
// play the first and raise its window. "ok" means the program has taken the
// request, so a file answered "ok" is never dropped. A request is refused
// (closed without an answer) when it is malformed (wrong first line, a
// relative or empty path, a missing final NUL, too many bytes or paths), when
// nothing complete arrives within the time limit, when it comes from another
// user, when kHandoffMaxConnections are already being read, when
// kHandoffMaxPending requests already wait to be taken, and when the listener
// stops before the program took it. A refused second copy may try again: the
// running copy may be exiting, and then the lock soon becomes free.
//
// Threads: the listener owns one helper thread. It accepts, reads every open
// connection at once (one poll() over the listening socket and all of them,
// each connection with its own deadline), and queues finished requests. The
// program thread starts and stops the listener, and takes the queued requests
// with pollInstanceHandoff, which answers them and never waits. The
// connections being read belong to the helper alone; a queued request's
// connection belongs to the queue, and to the program thread once taken.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"

inline constexpr const char* kHandoffGreeting = "tessra-handoff 1\n";
inline constexpr const char* kHandoffAck = "ok\n";
inline constexpr size_t kHandoffMaxBytes = 1 << 20;  // whole request, greeting included
inline constexpr size_t kHandoffMaxFiles = 10000;
inline constexpr size_t kHandoffMaxConnections = 32;  // being read at once; more are closed on arrival
inline constexpr size_t kHandoffMaxPending = 64;      // read, not yet taken; more are refused

// One request from a second copy.
struct HandoffRequest {
    std::vector<std::string> files;  // absolute, in the order given; empty: only raise the window
};

// A request read in full whose sender waits for the answer on fd.
struct PendingHandoff {
    HandoffRequest request;
    int fd = -1;
};

struct InstanceHandoffListener {
    // Set on the program thread before the helper starts; unchanged while it runs.
    int listenFd = -1;              // -1 when not listening
    int stopReadFd = -1;            // the helper's end of the stop pipe
    int stopWriteFd = -1;           // written once by stopInstanceHandoffListener
    std::string socketPath;
    int readTimeoutMs = 0;          // per connection, from its acceptance

    std::thread helper;             // started and joined on the program thread

    std::mutex mutex;
    // Guarded by mutex. Pushed by the helper, at most kHandoffMaxPending;
    // taken, answered and closed by the program thread, or closed unanswered
    // when the listener stops.
    std::vector<PendingHandoff> pending;
    // Guarded by mutex. Run by the helper, holding mutex, after it queued a
    // request; so once setInstanceHandoffWake returns, the old one never runs again.
    std::function<void()> wake;
};

// The socket file's path for a lock directory and name.
std::string instanceHandoffSocketPath(const std::string& directory, const std::string& name);

// Starts listening on "<directory>/<name>.sock". Needs the instance lock held
// (lock.fd >= 0): only then may a socket file left by a crashed copy be
// removed. Cheap enough to run right after the lock is taken, so that a copy
// started a moment later finds someone listening; requests wait in the queue
// until the program first polls. wake may be empty (see
// setInstanceHandoffWake). readTimeoutMs bounds each connection. False, with
// nothing left running or created, when the lock is not held or the socket
// cannot be made.
bool startInstanceHandoffListener(InstanceHandoffListener& listener, const InstanceLock& lock,
                                  const std::string& directory, const std::string& name,
                                  std::function<void()> wake, int readTimeoutMs = 2000);

// Replaces what the helper runs after queuing a request (to wake a loop that
// waits for events); it must be safe to call from another thread
// (glfwPostEmptyEvent is). Empty for nothing. Program thread.
void setInstanceHandoffWake(InstanceHandoffListener& listener, std::function<void()> wake);

// Takes the requests that arrived since the last call, oldest first, and
// answers each "ok" (the taker now owns them). Never waits. Program thread.
std::vector<HandoffRequest> pollInstanceHandoff(InstanceHandoffListener& listener);

// Stops the helper thread, refuses every request not taken yet, closes the
// socket and removes its file. Safe on a listener never started or already
// stopped. Program thread.
void stopInstanceHandoffListener(InstanceHandoffListener& listener);

enum class HandoffSendResult {
    Delivered,   // the running copy answered "ok": it has taken the files
    NoListener,  // no socket file, or nobody listening on it
    Refused,     // closed without an answer: it is busy or stopping; worth trying again
    TooLarge,    // the files do not fit one request's limits; nothing was sent
    Failed,      // a bad path, no answer within the time limit, another user's socket, a wrong answer
};

// The second copy's side: sends files (absolute) to the copy listening on
// "<directory>/<name>.sock" and waits up to timeoutMs for its answer. The
// answer comes once the running copy's loop has taken the request, which a
// start-up in progress on a busy machine can hold up for seconds.
HandoffSendResult sendInstanceHandoff(const std::string& directory, const std::string& name,
                                      const std::vector<std::string>& files, int timeoutMs = 10000);

// The request's bytes as sent; "" when a path is empty, relative or holds a
// NUL, or the request would break a size limit.
std::string formatHandoffRequest(const std::vector<std::string>& files);

// Reads a complete request's bytes. False when they are not a valid request.
bool parseHandoffRequest(const std::string& bytes, HandoffRequest& request);
