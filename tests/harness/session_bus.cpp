#include "tests/harness/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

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
        if (getppid() != parent) _exit(126);
        dup2(pipeFds[1], STDOUT_FILENO);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    return pipeFds[0];
}

// Appends what the fd has within timeoutSeconds; false at end of file.
bool readSome(int fd, std::string& text, double timeoutSeconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

int statusCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

void endChild(pid_t& pid, int& fd) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
    pid = -1;
    fd = -1;
}

}  // namespace

bool startSessionBus(SessionBus& bus, std::string& error) {
    pid_t pid = -1;
    // The address comes on standard output; --nofork keeps the daemon our child.
    int fd = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                   environmentWithoutBus(), pid);
    if (fd < 0) {
        error = "cannot start dbus-daemon";
        return false;
    }
    std::string text;
    const auto start = Clock::now();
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
    bus.address = text.substr(0, text.find('\n'));
    return true;
}

void stopSessionBus(SessionBus& bus) {
    int noFd = -1;
    endChild(bus.pid, noFd);
    bus.address.clear();
}

CommandResult runOnBus(const SessionBus& bus, const std::vector<std::string>& argv, double timeoutSeconds) {
    CommandResult result;
    pid_t pid = -1;
    int fd = spawn(argv, busEnvironment(bus), pid);
    if (fd < 0) return result;
    const auto start = Clock::now();
    while (secondsSince(start) < timeoutSeconds && readSome(fd, result.out, 0.05)) {
    }
    int status = 0;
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
    watcher.fd = spawn(argv, busEnvironment(bus), watcher.pid);
    return watcher.fd >= 0;
}

bool waitForOutput(BusWatcher& watcher, const std::string& needle, double timeoutSeconds) {
    const auto start = Clock::now();
    while (watcher.text.find(needle) == std::string::npos) {
        if (secondsSince(start) >= timeoutSeconds || !readSome(watcher.fd, watcher.text, 0.05)) return false;
    }
    return true;
}

int countOutput(BusWatcher& watcher, const std::string& needle) {
    for (pollfd p{watcher.fd, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
        if (!readSome(watcher.fd, watcher.text, 0.0)) break;
    }
    int count = 0;
    for (size_t at = watcher.text.find(needle); at != std::string::npos; at = watcher.text.find(needle, at + 1))
        ++count;
    return count;
}

void stopBusWatcher(BusWatcher& watcher) { endChild(watcher.pid, watcher.fd); }
