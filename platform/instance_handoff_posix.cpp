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

// Writes all of bytes to a non-blocking socket before the deadline.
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
            if (waitFor(fd, POLLOUT, -1, deadline) != WaitResult::Ready) return false;
            continue;
        }
        return false;
    }
    return true;
}

enum class ReadResult { Complete, Refused, Stopped };

// Reads a non-blocking socket to its end, at most limit bytes, before the
// deadline; Refused for more bytes, a time-out or an error.
ReadResult readToEnd(int fd, size_t limit, int stopFd, Clock::time_point deadline, std::string& bytes) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n == 0) return ReadResult::Complete;
        if (n > 0) {
            if (bytes.size() + static_cast<size_t>(n) > limit) return ReadResult::Refused;
            bytes.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadResult::Refused;
        switch (waitFor(fd, POLLIN, stopFd, deadline)) {
        case WaitResult::Ready: break;
        case WaitResult::Stopped: return ReadResult::Stopped;
        case WaitResult::TimedOut:
        case WaitResult::Failed: return ReadResult::Refused;
        }
    }
}

// One connection, start to end, on the helper thread. False when the
// listener is being stopped.
bool serveConnection(InstanceHandoffListener& listener, int fd) {
    if (!peerIsOurUser(fd)) return true;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(listener.readTimeoutMs);
    std::string bytes;
    const ReadResult read = readToEnd(fd, kHandoffMaxBytes, listener.stopReadFd, deadline, bytes);
    if (read == ReadResult::Stopped) return false;
    HandoffRequest request;
    if (read != ReadResult::Complete || !parseHandoffRequest(bytes, request)) return true;
    {
        std::lock_guard<std::mutex> guard(listener.mutex);
        listener.pending.push_back(std::move(request));
    }
    if (listener.wake) listener.wake();
    // The request is taken whether or not the answer gets through.
    sendAll(fd, kHandoffAck, Clock::now() + std::chrono::milliseconds(listener.readTimeoutMs));
    return true;
}

void runHelper(InstanceHandoffListener& listener) {
    for (;;) {
        pollfd fds[2] = {{listener.listenFd, POLLIN, 0}, {listener.stopReadFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        int fd = accept4(listener.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;  // the peer gave up already, or a passing shortage of descriptors
        const bool keepGoing = serveConnection(listener, fd);
        closeFd(fd);
        if (!keepGoing) return;
    }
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

std::vector<HandoffRequest> pollInstanceHandoff(InstanceHandoffListener& listener) {
    std::vector<HandoffRequest> requests;
    std::lock_guard<std::mutex> guard(listener.mutex);
    requests.swap(listener.pending);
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
    listener.wake = nullptr;
    std::lock_guard<std::mutex> guard(listener.mutex);
    listener.pending.clear();
}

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
        const bool nobody = (errno == ENOENT || errno == ECONNREFUSED);
        closeFd(fd);
        return nobody ? HandoffSendResult::NoListener : HandoffSendResult::Failed;
    }
    HandoffSendResult result = HandoffSendResult::Failed;
    std::string answer;
    if (peerIsOurUser(fd) && sendAll(fd, bytes, deadline) && shutdown(fd, SHUT_WR) == 0 &&
        readToEnd(fd, std::strlen(kHandoffAck), -1, deadline, answer) == ReadResult::Complete &&
        answer == kHandoffAck) {
        result = HandoffSendResult::Delivered;
    }
    closeFd(fd);
    return result;
}
