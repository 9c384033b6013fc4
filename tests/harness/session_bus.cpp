/*
 * Forks helper programs with their standard output on a pipe, and polls that pipe against
 * steady-clock deadlines. The daemon, the one-shot clients and the watchers share the same spawn,
 * read and end helpers. The daemon gets an environment without a bus address, while clients get
 * the one stored in the bus, so the bus must be started before anything is run on it. The silent
 * bus forks nothing: the test process itself holds the listening socket and the accepted
 * connections, and releases them when it is stopped.
 */
#include "tests/harness/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/harness/tessra_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The test's environment without DBUS_SESSION_BUS_ADDRESS.
std::vector<std::string> environmentWithoutBus() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // 25 is the length of the name with its '=', so a longer variable that merely begins with
        // the same letters is kept.
        if (std::strncmp(*entry, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) entries.push_back(*entry);
    }
    return entries;
}

// The test's environment with DBUS_SESSION_BUS_ADDRESS pointing at the bus.
std::vector<std::string> busEnvironment(const SessionBus& bus) {
    std::vector<std::string> entries = environmentWithoutBus();
    entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address);
    return entries;
}

// The result points into the strings' own buffers, so the vector must stay alive and unchanged
// until exec. The closing null is what ends the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks a child writing its standard output into a pipe; the child dies with
// the test. Returns the read end, or -1.
int spawn(std::vector<std::string> argv, std::vector<std::string> environment, pid_t& pid) {
    int pipeFds[2];
    // Close-on-exec keeps both ends out of every other child the test starts. A write end held
    // elsewhere would delay end of file after this child exits.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    const pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. If the test died
        // between fork and prctl, the parent pid has already changed and the child leaves by
        // itself.
        if (getppid() != parent) _exit(126);
        dup2(pipeFds[1], STDOUT_FILENO);
        // PATH is searched as the calling process has it, not as envp gives it. The call returns
        // only on failure, which the parent sees as exit code 127.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While the parent kept its own write end open, reading would never reach end of file.
    close(pipeFds[1]);
    return pipeFds[0];
}

// Appends what the fd has within timeoutSeconds; false at end of file.
bool readSome(int fd, std::string& text, double timeoutSeconds) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error counts as "nothing yet" and gives true, so callers in a loop need
    // their own deadline.
    if (poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

int statusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void endChild(pid_t& pid, int& fd) {
    // The guard matters: kill with pid -1 would signal every process the user may signal. Both
    // values end as -1, so a second call does nothing.
    if (pid > 0) {
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);  // a stopped child acts on SIGTERM only once it runs
        waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
    pid = -1;
    fd = -1;
}

// The socket path of a "unix:path=..." address; "" for any other.
std::string socketPathOf(const std::string& address) {
    const std::string prefix = "unix:path=";
    if (address.compare(0, prefix.size(), prefix) != 0) return "";
    // "unix:path=/tmp/a/bus,guid=12" has its comma at 20, so 20 - 10 = 10 characters are taken:
    // "/tmp/a/bus". With no comma, npos - 10 is still past the end and the whole rest is taken.
    return address.substr(prefix.size(), address.find(',') - prefix.size());
}

}  // namespace

bool startSessionBus(SessionBus& bus, std::string& error, const std::string& listenAddress) {
    pid_t pid = -1;
    // The address comes on standard output; --nofork keeps the daemon our child.
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
    if (!listenAddress.empty()) {
        argv.push_back("--address=" + listenAddress);
        if (const std::string path = socketPathOf(listenAddress); !path.empty()) unlink(path.c_str());
    }
    int fd = spawn(argv, environmentWithoutBus(), pid);
    if (fd < 0) {
        error = "cannot start dbus-daemon";
        return false;
    }
    std::string text;
    const auto start = Clock::now();
    // One read may bring only part of the line, so the address counts as complete only at its
    // newline. A daemon that exits early ends the loop through end of file, without the 10 second
    // wait.
    while (text.find('\n') == std::string::npos && secondsSince(start) < 10.0) {
        if (!readSome(fd, text, 0.1)) break;
    }
    if (text.find('\n') == std::string::npos) {
        endChild(pid, fd);
        error = "dbus-daemon printed no address";
        return false;
    }
    close(fd);
    bus.pid = pid;
    bus.address = listenAddress.empty() ? text.substr(0, text.find('\n')) : listenAddress;
    return true;
}

void stopSessionBus(SessionBus& bus) {
    int noFd = -1;
    endChild(bus.pid, noFd);
    bus.address.clear();
}

void pauseSessionBus(const SessionBus& bus, bool paused) {
    if (bus.pid > 0) kill(bus.pid, paused ? SIGSTOP : SIGCONT);
}

CommandResult runOnBus(const SessionBus& bus, const std::vector<std::string>& argv, double timeoutSeconds) {
    CommandResult result;
    pid_t pid = -1;
    int fd = spawn(argv, busEnvironment(bus), pid);
    if (fd < 0) return result;
    const auto start = Clock::now();
    // Reading while the client runs keeps it from blocking on a full pipe.
    while (secondsSince(start) < timeoutSeconds && readSome(fd, result.out, 0.05)) {
    }
    int status = 0;
    // End of file can come before the exit, as when a client closes its output early, so the exit
    // is polled for under the same deadline. On a timeout the output so far is returned with
    // exitCode still -1.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (secondsSince(start) >= timeoutSeconds) {
            endChild(pid, fd);
            return result;
        }
        usleep(1000);
    }
    close(fd);
    result.exitCode = statusCode(status);
    return result;
}

bool startBusWatcher(const SessionBus& bus, const std::vector<std::string>& argv, BusWatcher& watcher) {
    // A program that cannot be executed still gives true here, because exec fails in the child. It
    // shows up later as end of output.
    watcher.fd = spawn(argv, busEnvironment(bus), watcher.pid);
    return watcher.fd >= 0;
}

bool waitForOutput(BusWatcher& watcher, const std::string& needle, double timeoutSeconds) {
    const auto start = Clock::now();
    // The whole text is searched each time, so a needle split over two reads is found, and one
    // collected earlier succeeds at once.
    while (watcher.text.find(needle) == std::string::npos) {
        if (secondsSince(start) >= timeoutSeconds || !readSome(watcher.fd, watcher.text, 0.05)) return false;
    }
    return true;
}

int countOutput(BusWatcher& watcher, const std::string& needle) {
    for (pollfd p{watcher.fd, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
        // At end of file poll keeps reporting the descriptor as ready, so this break is what ends
        // the loop.
        if (!readSome(watcher.fd, watcher.text, 0.0)) break;
    }
    int count = 0;
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = watcher.text.find(needle); at != std::string::npos; at = watcher.text.find(needle, at + 1))
        ++count;
    return count;
}

void stopBusWatcher(BusWatcher& watcher) { endChild(watcher.pid, watcher.fd); }

// A failure after the folder is made leaves folder and socket in the bus, for stopSilentBus to
// release.
bool startSilentBus(SilentBus& bus, std::string& error) {
    bus.folder = makeTempDir("tessra-silent-bus-");
    if (bus.folder.empty()) {
        error = "cannot make a folder for the silent bus";
        return false;
    }
    const std::string path = bus.folder + "/bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too, hence >= and the size() + 1 copied below.
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bus.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bus.listenFd < 0 || bind(bus.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(bus.listenFd, 64) != 0) {
        error = std::string("cannot listen on ") + path + ": " + std::strerror(errno);
        return false;
    }
    bus.address = "unix:path=" + path;
    return true;
}

bool waitForSilentBusClient(SilentBus& bus, double timeoutSeconds) {
    pollfd p{bus.listenFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return false;
    const int client = accept4(bus.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    bus.clients.push_back(client);
    return true;
}

bool waitForSilentBusHangUp(SilentBus& bus, double timeoutSeconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < timeoutSeconds) {
        std::vector<pollfd> fds;
        for (int client : bus.clients) fds.push_back({client, POLLIN, 0});
        if (fds.empty() || poll(fds.data(), fds.size(), 50) <= 0) {
            // With no clients there is nothing for poll to wait on, so this pause keeps the loop
            // from spinning.
            if (fds.empty()) pauseSeconds(0.05);
            continue;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // What the client says (its authentication) is dropped unanswered.
            char buffer[512];
            // A hang-up is noticed only once pending data is used up: 1300 bytes take reads of
            // 512, 512 and 276 before one returns 0.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) continue;
            close(fds[i].fd);
            // fds was built from clients in the same order, so i fits both. Erasing shifts the
            // later indices, which is why the function returns straight away.
            bus.clients.erase(bus.clients.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void stopSilentBus(SilentBus& bus) {
    for (int client : bus.clients) close(client);
    bus.clients.clear();
    if (bus.listenFd >= 0) close(bus.listenFd);
    bus.listenFd = -1;
    if (!bus.folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bus.folder, ignored);
    }
    bus.folder.clear();
    bus.address.clear();
}
