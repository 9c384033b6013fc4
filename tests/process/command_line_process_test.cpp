// The real binary's command line with no display at all: --help and --version
// answer on stdout and exit 0, an unknown option answers on stderr and exits 2,
// and none of them touches the working folder or the single-instance lock. A
// second copy (the test holds the lock and listens, as the running copy would)
// hands over its files, made absolute, and exits without a window. Then two
// real copies under a private Xvfb, started together or one while the other
// closes: one runs, and no file is lost.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kExitTimeoutSeconds = 20.0;

struct CommandResult {
    bool exited = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A fresh folder holding the working folder and the runtime folder (where
// the instance lock and the handoff socket live) of the copies a test starts.
class CommandLineProcess : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = makeTempDir("tessra-cli-");
        ASSERT_FALSE(folder_.empty());
        work_ = folder_ + "/work";
        runtime_ = folder_ + "/runtime";
        std::filesystem::create_directory(work_);
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs tessra with arguments in the working folder, without DISPLAY or
    // WAYLAND_DISPLAY, stdout and stderr going to files beside it.
    CommandResult run(const std::vector<std::string>& arguments) {
        CommandResult result;
        const std::string outPath = folder_ + "/stdout";
        const std::string errPath = folder_ + "/stderr";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TESSRA_BINARY));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work_.c_str()) != 0) _exit(127);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        const auto start = std::chrono::steady_clock::now();
        while (pid > 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result.exited = true;
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kExitTimeoutSeconds)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        result.out = readFileText(outPath);
        result.err = readFileText(errPath);
        return result;
    }

    // What the runs left in the working and runtime folders.
    std::vector<std::string> leftBehind() const {
        std::vector<std::string> paths;
        for (const std::string& dir : {work_, runtime_}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path().string());
        }
        return paths;
    }

    std::string folder_;
    std::string work_;
    std::string runtime_;
};

TEST_F(CommandLineProcess, HelpAndVersionNeedNoDisplay) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: tessra [OPTION]... [FILE]...\n"},
        {{"-h"}, "Usage: tessra [OPTION]... [FILE]...\n"},
        {{"some.mp3", "--version"}, "Tessra " TESSRA_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const CommandResult result = run(c.arguments);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.rfind(c.firstLine, 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(leftBehind(), std::vector<std::string>{});
    }
}

TEST_F(CommandLineProcess, UnknownOptionIsAUsageErrorOnStderr) {
    const CommandResult result = run({"a.mp3", "--shuffle", "--help"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tessra: unknown option '--shuffle'\nUsage: tessra [OPTION]... [FILE]...\n"
              "Try 'tessra --help' for more information.\n");
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});
}

}  // namespace

namespace {

class SecondCopyProcess : public CommandLineProcess {
protected:
    void SetUp() override {
        CommandLineProcess::SetUp();
        ASSERT_EQ(acquireInstanceLock(lock_, runtime_, "Tessra_Mutex"), InstanceLockResult::Acquired);
    }
    void TearDown() override {
        stopInstanceHandoffListener(listener_);
        releaseInstanceLock(lock_);
        CommandLineProcess::TearDown();
    }

    // Runs a second copy while this thread plays the running copy's loop,
    // taking what arrives (the copy's answer waits for that) until it exits.
    CommandResult runWhileTaking(const std::vector<std::string>& arguments, std::vector<HandoffRequest>& taken) {
        auto copy = std::async(std::launch::async, [this, arguments] { return run(arguments); });
        while (copy.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            for (HandoffRequest& request : pollInstanceHandoff(listener_)) taken.push_back(std::move(request));
        }
        for (HandoffRequest& request : pollInstanceHandoff(listener_)) taken.push_back(std::move(request));
        return copy.get();
    }

    InstanceLock lock_;
    InstanceHandoffListener listener_;
};

TEST_F(SecondCopyProcess, HandsItsFilesOrARaiseToTheRunningCopy) {
    ASSERT_TRUE(startInstanceHandoffListener(listener_, lock_, runtime_, "Tessra_Mutex", nullptr));
    std::vector<HandoffRequest> requests;
    CommandResult result = runWhileTaking({"a.mp3", "--", "/music/-b.wav"}, requests);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    result = runWhileTaking({}, requests);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0) << result.err;

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].files, (std::vector<std::string>{work_ + "/a.mp3", "/music/-b.wav"}));
    EXPECT_TRUE(requests[1].files.empty());
}

TEST_F(SecondCopyProcess, FilesNobodyTakesAreAnErrorARaiseIsNot) {
    CommandResult result = run({"a.mp3"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tessra: another copy is running but did not take the files\n");
    result = run({});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out + result.err, "");
}

}  // namespace

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;

// The titles of the rows a copy listed when it ended (its stats file).
std::vector<std::string> rowTitles(const std::string& statsPath) {
    std::vector<std::string> titles;
    const std::string text = readFileText(statsPath);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (line.rfind("row", 0) != 0 || equals == std::string::npos || equals == 3) continue;
        const std::string number = line.substr(3, equals - 3);
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;  // "rows=" itself
        titles.push_back(line.substr(equals + 1, line.find('\t', equals) - equals - 1));
    }
    return titles;
}

int countOf(const std::vector<std::string>& titles, const std::string& title) {
    return static_cast<int>(std::count(titles.begin(), titles.end(), title));
}

// Real copies under a private Xvfb, all in one user session (one runtime
// folder), each with its own working folder.
class TwoCopiesProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        runtime_ = makeTempDir("tessra-session-");
        ASSERT_FALSE(runtime_.empty());
    }
    void TearDown() override {
        for (TessraProcess& copy : copies_) endTessra(copy);
        stopXvfb(xvfb_);
        std::filesystem::remove_all(runtime_);
    }

    // Starts a copy with one file, /music/<title>.mp3, on its command line.
    // The file need not exist: it is listed under its title all the same.
    TessraProcess& start(const std::string& title) {
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.runtimeDir = runtime_;
        launch.arguments = {"/music/" + title + ".mp3"};
        copies_.emplace_back();
        std::string error;
        EXPECT_TRUE(launchTessra(xvfb_, launch, copies_.back(), error)) << error;
        return copies_.back();
    }

    // Until the copy exits, asks whatever Tessra window is up to close, the
    // way a window manager does. A copy that hands over exits by itself.
    bool closeUntilExit(TessraProcess& copy) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!waitForExit(copy, 0.5)) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            if (const Window window = findWindowTitled(xvfb_, "Tessra")) sendCloseRequest(xvfb_, window);
        }
        return true;
    }

    XvfbSession xvfb_;
    std::string runtime_;
    std::deque<TessraProcess> copies_;  // stable references for the tests
};

TEST_F(TwoCopiesProcess, CopiesStartedTogetherEndAsOneHoldingBothFiles) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = "round" + std::to_string(round) + "-a";
        const std::string b = "round" + std::to_string(round) + "-b";
        TessraProcess& first = start(a);
        TessraProcess& second = start(b);

        // Whichever took the lock runs; the other hands its file over and exits.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!waitForExit(first, 0.02) && !waitForExit(second, 0.02)) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "neither copy handed over";
        }
        TessraProcess& handedOver = first.exited ? first : second;
        TessraProcess& running = first.exited ? second : first;
        EXPECT_EQ(handedOver.exitCode, 0) << "its file was not taken";
        EXPECT_FALSE(fileExists(handedOver.statsPath)) << "both copies ran the program";

        ASSERT_TRUE(closeUntilExit(running));
        EXPECT_EQ(running.exitCode, 0);
        const std::vector<std::string> rows = rowTitles(running.statsPath);
        EXPECT_EQ(countOf(rows, a), 1) << readFileText(running.statsPath);
        EXPECT_EQ(countOf(rows, b), 1) << readFileText(running.statsPath);
        ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", kWindowTimeoutSeconds));
    }
}

TEST_F(TwoCopiesProcess, ACopyStartedWhileTheOtherClosesHandsOverOrRunsItself) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = "round" + std::to_string(round) + "-a";
        const std::string b = "round" + std::to_string(round) + "-b";
        TessraProcess& first = start(a);
        const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window, 0u);
        sendCloseRequest(xvfb_, window);
        TessraProcess& second = start(b);

        ASSERT_TRUE(waitForExit(first, kWindowTimeoutSeconds));
        EXPECT_EQ(first.exitCode, 0);
        // The second copy either handed over before the first stopped
        // listening, and has exited, or took the lock once it was free, and
        // runs with its window until it is closed too.
        ASSERT_TRUE(closeUntilExit(second));
        EXPECT_EQ(second.exitCode, 0) << "its file was not taken";
        const std::vector<std::string> firstRows = rowTitles(first.statsPath);
        const std::vector<std::string> secondRows = rowTitles(second.statsPath);
        EXPECT_EQ(countOf(firstRows, a), 1);
        EXPECT_EQ(countOf(firstRows, b) + countOf(secondRows, b), 1)
            << "first:\n" << readFileText(first.statsPath) << "second:\n" << readFileText(second.statsPath);
        ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", kWindowTimeoutSeconds));
    }
}

}  // namespace
