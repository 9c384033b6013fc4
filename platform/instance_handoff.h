// A second copy of the program hands its files to the running one, over a
// Unix stream socket beside the instance lock file ("<directory>/<name>.sock",
// in the same private folder).
//
// One connection carries one request:
//
//   second copy                          running copy
//   "tessra-handoff 1\n"
//   path NUL path NUL ... (maybe none)
//   end of its sending side  ───────▶   checks the peer is our user, reads to
//                                        the end within the time limit and the
//                                        size limits, checks every path
//                           ◀───────    "ok\n", then closes
//
// Every path is absolute and ends in NUL. A request without paths asks the
// running copy only to raise its window; one with paths asks it to add them,
// play the first and raise its window. Anything else (wrong first line, a
// relative or empty path, a missing final NUL, too many bytes or paths,
// nothing within the time limit, another user) is dropped without an answer.
//
// The running copy's listener owns one helper thread, which does every
// socket call; the program thread only collects finished requests with
// pollInstanceHandoff, which never waits. The helper handles one connection at
// a time, so a peer that sends nothing holds up the next one by at most the
// read time limit.
#pragma once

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

// One request from a second copy.
struct HandoffRequest {
    std::vector<std::string> files;  // absolute, in the order given; empty: only raise the window
};

struct InstanceHandoffListener {
    // Immutable while the helper thread runs.
    int listenFd = -1;              // -1 when not listening
    int stopReadFd = -1;            // the helper's end of the stop pipe
    int stopWriteFd = -1;           // written once by stopInstanceHandoffListener
    std::string socketPath;
    int readTimeoutMs = 0;
    std::function<void()> wake;     // run on the helper thread after a request is queued

    std::thread helper;             // started and joined on the program thread

    std::mutex mutex;
    std::vector<HandoffRequest> pending;  // guarded by mutex: accepted, not yet collected
};

// The socket file's path for a lock directory and name.
std::string instanceHandoffSocketPath(const std::string& directory, const std::string& name);

// Starts listening on "<directory>/<name>.sock". Needs the instance lock held
// (lock.fd >= 0): only then may a socket file left by a crashed copy be
// removed. wake may be empty; it must be safe to call from another thread
// (glfwPostEmptyEvent is). readTimeoutMs bounds each connection. False, with
// nothing left running or created, when the lock is not held or the socket
// cannot be made.
bool startInstanceHandoffListener(InstanceHandoffListener& listener, const InstanceLock& lock,
                                  const std::string& directory, const std::string& name,
                                  std::function<void()> wake, int readTimeoutMs = 2000);

// The requests that arrived since the last call, oldest first. Never waits on
// a socket. Program thread.
std::vector<HandoffRequest> pollInstanceHandoff(InstanceHandoffListener& listener);

// Stops the helper thread, closes the socket and removes its file. Safe on a
// listener never started or already stopped. Program thread.
void stopInstanceHandoffListener(InstanceHandoffListener& listener);

enum class HandoffSendResult {
    Delivered,   // the running copy answered "ok"
    NoListener,  // no socket file, or nobody listening on it
    TooLarge,    // the files do not fit one request's limits; nothing was sent
    Failed,      // refused, no answer within the time limit, or another user's socket
};

// The second copy's side: sends files (absolute) to the copy listening on
// "<directory>/<name>.sock" and waits up to timeoutMs for its answer.
HandoffSendResult sendInstanceHandoff(const std::string& directory, const std::string& name,
                                      const std::vector<std::string>& files, int timeoutMs = 3000);

// The request's bytes as sent; "" when a path is empty, relative or holds a
// NUL, or the request would break a size limit.
std::string formatHandoffRequest(const std::vector<std::string>& files);

// Reads a complete request's bytes. False when they are not a valid request.
bool parseHandoffRequest(const std::string& bytes, HandoffRequest& request);
