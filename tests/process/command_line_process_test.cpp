// The real binary's command line with no display at all: --help and --version
// answer on stdout and exit 0, an unknown option answers on stderr and exits 2,
// and none of them touches the working folder or the single-instance lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/tessra_process.h"

namespace {

constexpr double kExitTimeoutSeconds = 20.0;

struct CommandResult {
    bool exited = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs tessra with arguments in a fresh folder, without DISPLAY or
// WAYLAND_DISPLAY, stdout and stderr going to files there.
CommandResult runWithoutDisplay(const std::vector<std::string>& arguments, std::vector<std::string>& leftBehind) {
    CommandResult result;
    const std::string folder = makeTempDir("tessra-cli-");
    EXPECT_FALSE(folder.empty());
    if (folder.empty()) return result;
    const std::string work = folder + "/work";
    const std::string runtime = folder + "/runtime";
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string outPath = folder + "/stdout";
    const std::string errPath = folder + "/stderr";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TESSRA_BINARY));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0) _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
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
    for (const std::string& dir : {work, runtime}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) leftBehind.push_back(entry.path().string());
    }
    std::filesystem::remove_all(folder);
    return result;
}

TEST(CommandLineProcess, HelpAndVersionNeedNoDisplay) {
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
        std::vector<std::string> leftBehind;
        const CommandResult result = runWithoutDisplay(c.arguments, leftBehind);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.rfind(c.firstLine, 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(leftBehind.empty()) << leftBehind.front();
    }
}

TEST(CommandLineProcess, UnknownOptionIsAUsageErrorOnStderr) {
    std::vector<std::string> leftBehind;
    const CommandResult result = runWithoutDisplay({"a.mp3", "--shuffle", "--help"}, leftBehind);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tessra: unknown option '--shuffle'\nUsage: tessra [OPTION]... [FILE]...\n"
              "Try 'tessra --help' for more information.\n");
    EXPECT_TRUE(leftBehind.empty()) << leftBehind.front();
}

}  // namespace
