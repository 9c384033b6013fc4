#include "platform/instance_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 16;

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Whoever is at the other end runs as our user. The folder is already ours
// alone; this keeps a socket that was reached some other way from trusting
// a stranger, in either direction.
bool peerIsOurUser(int fd) {
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof(credentials) && credentials.uid == geteuid();
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

// Waits until fd is ready for events, the deadline passes, or (stopFd >= 0)
// the stop pipe becomes readable.
WaitResult waitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(fds, stopFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (stopFd >= 0 && fds[1].revents != 0) return WaitResult::Stopped;
        if (fds[0].revents != 0) return WaitResult::Ready;
        if (ready == 0 && remainingMs(deadline) == 0) return WaitResult::TimedOut;
    }
}

// Writes all of bytes to a non-blocking socket before the deadline. False
// with errno set: EPIPE or ECONNRESET when the peer closed, ETIMEDOUT when
// the deadline passed.
bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const WaitResult waited = waitFor(fd, POLLOUT, -1, deadline);
            if (waited == WaitResult::Ready) continue;
            if (waited == WaitResult::TimedOut) errno = ETIMEDOUT;
            return false;
        }
        return false;
    }
    return true;
}

bool peerClosed(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

// ---- The helper thread ----------------------------------------------------

// A connection being read; the helper's alone.
struct OpenConnection {
    int fd = -1;
    Clock::time_point deadline;
    std::string bytes;
};

enum class ReadProgress { More, Complete, Refused };

// Reads what has arrived on a non-blocking connection, without waiting.
ReadProgress readArrived(OpenConnection& connection) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(connection.fd, chunk, sizeof(chunk));
        if (n == 0) return ReadProgress::Complete;
        if (n > 0) {
            if (connection.bytes.size() + static_cast<size_t>(n) > kHandoffMaxBytes) return ReadProgress::Refused;
            connection.bytes.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadProgress::More : ReadProgress::Refused;
    }
}

// A complete request: queued for the program thread, which answers it, or
// refused (closed) when it is malformed or the queue is full.
void queueOrRefuse(InstanceHandoffListener& listener, OpenConnection& connection) {
    HandoffRequest request;
    if (parseHandoffRequest(connection.bytes, request)) {
        std::lock_guard<std::mutex> guard(listener.mutex);
        if (listener.pending.size() < kHandoffMaxPending) {
            listener.pending.push_back({std::move(request), connection.fd});
            connection.fd = -1;
            if (listener.wake) listener.wake();
            return;
        }
    }
    closeFd(connection.fd);
}

// Takes every connection waiting on the listening socket. Beyond
// kHandoffMaxConnections, and from another user, a connection is closed at once.
void acceptWaiting(InstanceHandoffListener& listener, std::vector<OpenConnection>& open) {
    for (;;) {
        int fd = accept4(listener.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none left, or a passing shortage of descriptors
        }
        if (open.size() >= kHandoffMaxConnections || !peerIsOurUser(fd)) {
            closeFd(fd);
            continue;
        }
        open.push_back({fd, Clock::now() + std::chrono::milliseconds(listener.readTimeoutMs), {}});
    }
}

void runHelper(InstanceHandoffListener& listener) {
    std::vector<OpenConnection> open;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({listener.stopReadFd, POLLIN, 0});
        fds.push_back({listener.listenFd, POLLIN, 0});
        int timeoutMs = -1;
        for (const OpenConnection& connection : open) {
            fds.push_back({connection.fd, POLLIN, 0});
            const int left = remainingMs(connection.deadline);
            if (timeoutMs < 0 || left < timeoutMs) timeoutMs = left;
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;

        // The open connections first, so that those that finish make room
        // for the ones accepted below.
        const Clock::time_point now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < open.size(); ++i) {
            OpenConnection& connection = open[i];
            ReadProgress progress = fds[2 + i].revents != 0 ? readArrived(connection) : ReadProgress::More;
            if (progress == ReadProgress::More && now >= connection.deadline) progress = ReadProgress::Refused;
            if (progress == ReadProgress::Complete) queueOrRefuse(listener, connection);
            if (progress == ReadProgress::Refused) closeFd(connection.fd);
            if (progress != ReadProgress::More) continue;
            if (kept != i) open[kept] = std::move(connection);
            ++kept;
        }
        open.resize(kept);
        if (fds[1].revents != 0) acceptWaiting(listener, open);
    }
    for (OpenConnection& connection : open) closeFd(connection.fd);
}

}  // namespace

std::string instanceHandoffSocketPath(const std::string& directory, const std::string& name) {
    return directory + "/" + name + ".sock";
}

std::string formatHandoffRequest(const std::vector<std::string>& files) {
    if (files.size() > kHandoffMaxFiles) return "";
    std::string bytes = kHandoffGreeting;
    for (const std::string& file : files) {
        if (file.empty() || file[0] != '/' || file.find('\0') != std::string::npos) return "";
        bytes += file;
        bytes += '\0';
        if (bytes.size() > kHandoffMaxBytes) return "";
    }
    return bytes;
}

bool parseHandoffRequest(const std::string& bytes, HandoffRequest& request) {
    const std::string_view greeting = kHandoffGreeting;
    if (bytes.size() > kHandoffMaxBytes || bytes.compare(0, greeting.size(), greeting) != 0) return false;
    std::string_view rest = std::string_view(bytes).substr(greeting.size());
    if (!rest.empty() && rest.back() != '\0') return false;
    std::vector<std::string> files;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        const std::string_view file = rest.substr(0, end);
        if (file.empty() || file[0] != '/' || files.size() == kHandoffMaxFiles) return false;
        files.emplace_back(file);
        rest.remove_prefix(end + 1);
    }
    request.files = std::move(files);
    return true;
}

bool startInstanceHandoffListener(InstanceHandoffListener& listener, const InstanceLock& lock,
                                  const std::string& directory, const std::string& name,
                                  std::function<void()> wake, int readTimeoutMs) {
    if (listener.listenFd >= 0 || lock.fd < 0 || directory.empty()) return false;
    const std::string path = instanceHandoffSocketPath(directory, name);
    sockaddr_un address {};
    if (!fillAddress(path, address)) return false;

    // We hold the lock, so a file here was left by a copy that has ended.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // bind makes the file with the process umask; umask itself is shared by
    // every thread, so the mode is set right after instead. Until then the
    // private folder keeps everyone else out, and peers are checked anyway.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        closeFd(fd);
        return false;
    }
    int stopPipe[2] = {-1, -1};
    if (chmod(path.c_str(), 0600) != 0 || listen(fd, kListenBacklog) != 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
        closeFd(fd);
        unlink(path.c_str());
        return false;
    }
    listener.listenFd = fd;
    listener.stopReadFd = stopPipe[0];
    listener.stopWriteFd = stopPipe[1];
    listener.socketPath = path;
    listener.readTimeoutMs = readTimeoutMs;
    listener.wake = std::move(wake);
    listener.helper = std::thread(runHelper, std::ref(listener));
    return true;
}

void setInstanceHandoffWake(InstanceHandoffListener& listener, std::function<void()> wake) {
    std::lock_guard<std::mutex> guard(listener.mutex);
    listener.wake = std::move(wake);
}

std::vector<HandoffRequest> pollInstanceHandoff(InstanceHandoffListener& listener) {
    std::vector<PendingHandoff> taken;
    {
        std::lock_guard<std::mutex> guard(listener.mutex);
        taken.swap(listener.pending);
    }
    std::vector<HandoffRequest> requests;
    requests.reserve(taken.size());
    for (PendingHandoff& pending : taken) {
        // Three bytes into a connection the sender has not read from always
        // fit its buffer; if the sender has gone, the files are still taken.
        const std::string_view ack = kHandoffAck;
        while (send(pending.fd, ack.data(), ack.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
        }
        closeFd(pending.fd);
        requests.push_back(std::move(pending.request));
    }
    return requests;
}

void stopInstanceHandoffListener(InstanceHandoffListener& listener) {
    if (listener.helper.joinable()) {
        const char stop = 's';
        while (write(listener.stopWriteFd, &stop, 1) < 0 && errno == EINTR) {
        }
        listener.helper.join();
    }
    if (listener.listenFd >= 0) unlink(listener.socketPath.c_str());
    closeFd(listener.listenFd);
    closeFd(listener.stopReadFd);
    closeFd(listener.stopWriteFd);
    listener.socketPath.clear();
    std::lock_guard<std::mutex> guard(listener.mutex);
    // Closed unanswered: their senders report that the files were not taken.
    for (PendingHandoff& pending : listener.pending) closeFd(pending.fd);
    listener.pending.clear();
    listener.wake = nullptr;
}

namespace {

// The answer to a request sent in full: Delivered on "ok", Refused when the
// running copy closed without one.
HandoffSendResult readAnswer(int fd, Clock::time_point deadline) {
    const std::string_view ack = kHandoffAck;
    std::string answer;
    char chunk[16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n == 0) break;
        if (n > 0) {
            answer.append(chunk, static_cast<size_t>(n));
            if (answer.size() > ack.size()) return HandoffSendResult::Failed;
            continue;
        }
        if (errno == EINTR) continue;
        if (peerClosed(errno)) break;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return HandoffSendResult::Failed;
        if (waitFor(fd, POLLIN, -1, deadline) != WaitResult::Ready) return HandoffSendResult::Failed;
    }
    if (answer == ack) return HandoffSendResult::Delivered;
    return answer.empty() ? HandoffSendResult::Refused : HandoffSendResult::Failed;
}

}  // namespace

HandoffSendResult sendInstanceHandoff(const std::string& directory, const std::string& name,
                                      const std::vector<std::string>& files, int timeoutMs) {
    const std::string bytes = formatHandoffRequest(files);
    if (bytes.empty()) {
        for (const std::string& file : files) {
            if (file.empty() || file[0] != '/' || file.find('\0') != std::string::npos) {
                return HandoffSendResult::Failed;
            }
        }
        return HandoffSendResult::TooLarge;
    }
    sockaddr_un address {};
    if (directory.empty() || !fillAddress(instanceHandoffSocketPath(directory, name), address)) {
        return HandoffSendResult::NoListener;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandoffSendResult::Failed;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        closeFd(fd);
        if (error == ENOENT || error == ECONNREFUSED) return HandoffSendResult::NoListener;
        // A full backlog: the running copy is there but not keeping up.
        return error == EAGAIN ? HandoffSendResult::Refused : HandoffSendResult::Failed;
    }
    HandoffSendResult result = HandoffSendResult::Failed;
    if (!peerIsOurUser(fd)) {
        result = HandoffSendResult::Failed;
    } else if (!sendAll(fd, bytes, deadline) || shutdown(fd, SHUT_WR) != 0) {
        result = peerClosed(errno) ? HandoffSendResult::Refused : HandoffSendResult::Failed;
    } else {
        result = readAnswer(fd, deadline);
    }
    closeFd(fd);
    return result;
}
