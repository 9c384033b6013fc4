/*
 * Prepares the folders, environment and argument arrays for a child, then forks and executes it.
 * TessraProcess carries the pid, the paths and the exit state from the launch to the functions
 * that wait for, signal and end the child. Once the child is reaped, its exited flag keeps them
 * from touching that pid again. The remaining functions poll /proc or read the text files the
 * child wrote, which must happen before endTessra when it owns the folder.
 */
#include "tests/harness/tessra_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// DBUS_SESSION_BUS_ADDRESS among them: a copy under test never joins the
// session bus of whoever runs the tests, only a test's own private bus.
const char* const kManagedVariables[] = {"DISPLAY",          "LIBGL_ALWAYS_SOFTWARE", "SDL_AUDIODRIVER",
                                         "XDG_RUNTIME_DIR",  "XDG_CONFIG_HOME",       "TESSRA_TEST_DUMP",
                                         "TESSRA_TEST_STATS", "DBUS_SESSION_BUS_ADDRESS", "XDG_CACHE_HOME"};

std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool isNamed(const std::string& name, const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [key, value] : variables) {
        if (name == key) return true;
    }
    return false;
}

bool isListed(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& listed : names) {
        if (name == listed) return true;
    }
    return false;
}

// Names matched here are dropped from the inherited environment, so a value added later is the
// only entry for its name.
bool isOverridden(const std::string& name, const TessraLaunch& launch) {
    for (const char* managed : kManagedVariables) {
        if (name == managed) return true;
    }
    return isNamed(name, launch.extraEnv) || isListed(name, launch.unsetEnv);
}

std::vector<std::string> childEnvironment(const XvfbSession& session, const TessraLaunch& launch,
                                          const TessraProcess& process) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!isOverridden(variableName(*entry), launch)) entries.push_back(*entry);
    }
    const std::pair<std::string, std::string> managed[] = {
        {"DISPLAY", session.displayName},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"SDL_AUDIODRIVER", launch.audioDriver},
        {"XDG_RUNTIME_DIR", process.runtimeDir},
        {"XDG_CONFIG_HOME", process.workDir + "/config"},
        {"XDG_CACHE_HOME", process.workDir + "/cache"},
        {"TESSRA_TEST_DUMP", process.dumpPath},
        {"TESSRA_TEST_STATS", process.statsPath},
    };
    for (const auto& [key, value] : managed) {
        // The inherited SDL_AUDIODRIVER is already dropped, so skipping an empty value leaves the
        // variable unset instead of set to nothing.
        if (key == "SDL_AUDIODRIVER" && value.empty()) continue;
        // A name in extraEnv is left to the loop below. Adding it here too would give the child
        // two entries for one name.
        if (isNamed(key, launch.extraEnv) || isListed(key, launch.unsetEnv)) continue;
        entries.push_back(key + "=" + value);
    }
    for (const auto& [key, value] : launch.extraEnv) {
        // unsetEnv wins even over extraEnv.
        if (!isListed(key, launch.unsetEnv)) entries.push_back(key + "=" + value);
    }
    return entries;
}

int64_t realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The seconds are widened before multiplying, so the product is computed in 64 bits: 3 s and 7
    // ns give 3000000007.
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool prepareFolders(const TessraLaunch& launch, TessraProcess& process, std::string& error) {
    namespace fs = std::filesystem;
    // Only a folder made here is owned. One passed in by the caller survives endTessra, so a
    // second launch can find its settings there.
    process.ownsWorkDir = launch.workDir.empty();
    process.workDir = launch.workDir.empty() ? makeTempDir("tessra-test-") : launch.workDir;
    if (process.workDir.empty()) {
        error = "cannot make a working folder";
        return false;
    }
    process.runtimeDir = launch.runtimeDir.empty() ? process.workDir + "/runtime" : launch.runtimeDir;
    std::error_code failure;
    fs::create_directories(process.runtimeDir, failure);
    // create_directories follows the umask, while a runtime folder is expected to be open to its
    // user alone. This also changes the mode of a folder the caller passed in.
    chmod(process.runtimeDir.c_str(), 0700);
    if (!launch.shadersDir.empty()) {
        // Overwriting lets a working folder that already holds shaders be used for another launch.
        fs::copy(launch.shadersDir, process.workDir + "/shaders",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failure);
        if (failure) {
            error = "cannot copy shaders: " + failure.message();
            return false;
        }
    }
    process.dumpPath = process.workDir + "/tessra-dump.txt";
    process.statsPath = process.workDir + "/tessra-stats.txt";
    process.stderrPath = launch.captureStderr ? process.workDir + "/tessra-stderr.txt" : "";
    return true;
}

void reap(TessraProcess& process, int status) {
    process.exited = true;
    // A child ended by SIGSEGV, signal 11, gives 139.
    process.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string makeTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the pattern must
    // be writable and afterwards holds the real path.
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" +
                          prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

bool launchTessra(const XvfbSession& session, const TessraLaunch& launch, TessraProcess& process,
                  std::string& error) {
    if (!prepareFolders(launch, process, error)) return false;
    // Everything the child needs is built before fork: only exec-safe calls after it.
    const std::vector<std::string> environment = childEnvironment(session, launch, process);
    std::vector<char*> envp;
    // These pointers refer to the strings in environment, which must stay alive and unchanged
    // until the child has called execve.
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(launch.binaryPath.c_str())};
    for (const std::string& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Taken before fork, so a time measured from it includes the fork and the exec.
    process.launchRealtimeNs = realtimeNs();
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The child's relative paths resolve in the working folder, and so does a binaryPath that
        // is itself relative.
        if (chdir(process.workDir.c_str()) != 0) _exit(126);
        if (!process.stderrPath.empty()) {
            const int fd = open(process.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // The descriptor made by dup2 does not inherit close-on-exec, so stderr stays open
            // across exec while the original is closed.
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        // launchTessra has already returned true by the time this shows: a binary that cannot be
        // executed appears as exit code 127, a failed setup step above as 126.
        _exit(127);
    }
    process.pid = pid;
    process.exited = false;
    return true;
}

bool waitForExit(TessraProcess& process, double timeoutSeconds) {
    // A reaped child cannot be waited for again, so the stored result answers repeated calls.
    if (process.exited) return true;
    if (process.pid <= 0) return false;
    const auto start = Clock::now();
    // The check comes before the deadline test, so even a timeout of 0 looks once.
    do {
        int status = 0;
        if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
            reap(process, status);
            return true;
        }
        pauseSeconds(0.01);
    } while (std::chrono::duration<double>(Clock::now() - start).count() < timeoutSeconds);
    return false;
}

void signalTessra(TessraProcess& process, int signal) {
    // After reaping, the system may give the pid to another process, so a finished copy is never
    // signalled.
    if (process.pid > 0 && !process.exited) kill(process.pid, signal);
}

void endTessra(TessraProcess& process) {
    if (process.pid > 0 && !process.exited) {
        // SIGKILL cannot be caught or ignored, and it ends a stopped process too, so the wait
        // below needs no deadline.
        kill(process.pid, SIGKILL);
        int status = 0;
        waitpid(process.pid, &status, 0);
        reap(process, status);
    }
    if (process.ownsWorkDir && !process.workDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(process.workDir, ignored);
        // Clearing the path makes a second call harmless.
        process.workDir.clear();
    }
}

namespace {

// Nanoseconds the main thread has run on a CPU (exact, unlike the tick-sampled
// times in /proc/<pid>/stat), or -1.
long long mainThreadRunNs(pid_t pid) {
    // The main thread's id equals the process id, hence the pid twice in the path. The run time is
    // the first number in the file, and atoll stops at the space after it.
    const std::string text =
        readFileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    return text.empty() ? -1 : std::atoll(text.c_str());
}

}  // namespace

bool waitForMainThreadIdle(const TessraProcess& process, double quietSeconds, double timeoutSeconds) {
    // A frame costs the main thread milliseconds; an idle wake-up, microseconds.
    constexpr long long kMostRunNsWhileIdle = 5'000'000;
    const auto start = Clock::now();
    const auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    long long quietFromNs = mainThreadRunNs(process.pid);
    auto quietSince = Clock::now();
    while (quietFromNs >= 0 && seconds(start) < timeoutSeconds) {
        pauseSeconds(0.05);
        const long long now = mainThreadRunNs(process.pid);
        if (now < 0) return false;
        // The baseline moves only on a restart, so small amounts add up: 2 ms and then 4 ms more
        // make 6 ms, over the limit, and the quiet period begins anew.
        if (now - quietFromNs > kMostRunNsWhileIdle) {
            quietFromNs = now;
            quietSince = Clock::now();
        } else if (seconds(quietSince) >= quietSeconds) {
            return true;
        }
    }
    return false;
}

long processStatusKb(pid_t pid, const std::string& field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    // The colon keeps a field from matching a longer name that starts the same way. From "VmRSS:
    // 5120 kB", strtol skips the blanks and returns 5120.
    const std::string prefix = field + ":";
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

std::string readFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return "";
    std::stringstream text;
    // Copying to the end needs no file size, which matters for /proc files because they report a
    // size of 0.
    text << file.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool writeFileText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

std::vector<std::string> readDumpLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    std::string raw;
    while (std::getline(file, raw)) {
        std::string line;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Escapes are undone in pairs from the left, so two backslashes followed by n give one
            // backslash and an n, not a newline. A lone backslash at the end of a line is kept.
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                ++i;
                line += raw[i] == 'n' ? '\n' : raw[i];
            } else {
                line += raw[i];
            }
        }
        lines.push_back(line);
    }
    return lines;
}

int64_t readStat(const std::string& statsPath, const std::string& key) {
    std::ifstream file(statsPath);
    std::string line;
    while (std::getline(file, line)) {
        // The '=' belongs to the match, so the key "frames" does not pick up "frames_late=3". The
        // first matching line wins.
        if (line.rfind(key + "=", 0) == 0) return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}
