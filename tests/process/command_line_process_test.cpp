// The real binary's command line with no display at all: --help and --version
// answer on stdout and exit 0, an unknown option answers on stderr and exits 2,
// and none of them touches the working folder or the single-instance lock. A
// second copy (the test holds the lock and listens, as the running copy would)
// hands over its files, made absolute, and exits without a window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "tests/harness/tessra_process.h"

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

