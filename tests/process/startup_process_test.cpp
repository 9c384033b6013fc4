// The real binary where it cannot start the usual way: every failure says why
// in one line on stderr and exits non-zero, and an unusable runtime folder
// moves the single-instance lock to the private cache folder instead of
// stopping the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;

// A display number no X server here listens on, so connecting fails at once.
std::string unusedDisplay() {
    for (int number = 3917;; ++number) {
        const std::string n = std::to_string(number);
        if (!fileExists("/tmp/.X11-unix/X" + n) && !fileExists("/tmp/.X" + n + "-lock")) return ":" + n;
    }
}

TessraLaunch launchWithStderr() {
    TessraLaunch launch;
    launch.binaryPath = TESSRA_BINARY;
    launch.shadersDir = TESSRA_SHADERS_DIR;
    launch.captureStderr = true;
    return launch;
}

struct FailureCase {
    const char* name;
    bool needsDisplay;  // false: DISPLAY names a server that does not exist
    std::vector<std::pair<std::string, std::string>> extraEnv;  // "@" in a value stands for the working folder
    std::vector<std::string> unsetEnv;
    int exitCode;
    const char* line;  // how stderr's only line starts
};

const FailureCase kFailureCases[] = {
    {"no display server", false, {}, {}, 255, "tessra: cannot start the window system: X11: Failed to open display :"},
    // Mesa's software renderer offering only OpenGL 3.0 stands in for an old driver.
    {"no OpenGL 3.3", true, {{"MESA_GL_VERSION_OVERRIDE", "3.0"}}, {}, 255,
     "tessra: cannot open a window with OpenGL 3.3 core: GLX: Failed to create context"},
    {"no safe lock folder", true, {{"HOME", "@/no-such-home"}}, {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}, 1,
     "tessra: no safe folder for the single-instance lock (XDG_RUNTIME_DIR is unset; cannot create "},
};

// Ends whatever a test started, however the test ends.
struct CleanUp {
    XvfbSession xvfb;
    TessraProcess processes[2];
    std::string folder;
    ~CleanUp() {
        for (TessraProcess& process : processes) endTessra(process);
        if (!folder.empty()) std::filesystem::remove_all(folder);
        stopXvfb(xvfb);
    }
};

TEST(StartupProcessTest, EachStartupFailureSaysWhyInOneLineAndExitsNonZero) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        CleanUp cleanUp;
        XvfbSession& xvfb = cleanUp.xvfb;
        std::string error;
        if (c.needsDisplay) {
            ASSERT_TRUE(startXvfb(xvfb, error)) << error;
        } else {
            xvfb.displayName = unusedDisplay();
        }

        TessraLaunch launch = launchWithStderr();
        launch.workDir = makeTempDir("tessra-startup-");
        cleanUp.folder = launch.workDir;
        ASSERT_FALSE(launch.workDir.empty());
        for (const auto& [key, value] : c.extraEnv) {
            std::string expanded = value;
            if (!expanded.empty() && expanded[0] == '@') expanded = launch.workDir + expanded.substr(1);
            launch.extraEnv.emplace_back(key, expanded);
        }
        launch.unsetEnv = c.unsetEnv;
        TessraProcess& tessra = cleanUp.processes[0];
        ASSERT_TRUE(launchTessra(xvfb, launch, tessra, error)) << error;
        ASSERT_TRUE(waitForExit(tessra, kExitTimeoutSeconds)) << "tessra did not exit";
        EXPECT_EQ(tessra.exitCode, c.exitCode);
        const std::string text = readFileText(tessra.stderrPath);
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        if (c.needsDisplay) {
            EXPECT_EQ(countWindowsTitled(xvfb, "Tessra"), 0);
        }
    }
}

// Whether another open file description holds an exclusive flock on path.
bool isLockedByAnother(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

TEST(StartupProcessTest, MissingRuntimeFolderMovesTheLockToThePrivateCacheFolder) {
    CleanUp cleanUp;
    XvfbSession& xvfb = cleanUp.xvfb;
    std::string error;
    ASSERT_TRUE(startXvfb(xvfb, error)) << error;
    const std::string home = makeTempDir("tessra-home-");
    cleanUp.folder = home;
    ASSERT_FALSE(home.empty());

    // As after switching user: the variable names a folder that is not there.
    TessraLaunch launch = launchWithStderr();
    launch.extraEnv = {{"XDG_RUNTIME_DIR", home + "/run/user/4242"}, {"HOME", home}};
    launch.unsetEnv = {"XDG_CACHE_HOME"};
    TessraProcess& first = cleanUp.processes[0];
    TessraProcess& second = cleanUp.processes[1];
    ASSERT_TRUE(launchTessra(xvfb, launch, first, error)) << error;
    const Window window = waitForWindow(xvfb, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u) << readFileText(first.stderrPath);

    const std::string lockFile = home + "/.cache/tessra/Tessra_Mutex.lock";
    EXPECT_TRUE(isLockedByAnother(lockFile));
    EXPECT_FALSE(fileExists(home + "/run"));

    // A second copy with the same environment finds the lock there and leaves quietly.
    ASSERT_TRUE(launchTessra(xvfb, launch, second, error)) << error;
    ASSERT_TRUE(waitForExit(second, kExitTimeoutSeconds));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(readFileText(second.stderrPath), "");
    EXPECT_EQ(countWindowsTitled(xvfb, "Tessra"), 1);

    sendCloseRequest(xvfb, window);
    ASSERT_TRUE(waitForExit(first, kExitTimeoutSeconds));
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(readFileText(first.stderrPath), "");
    EXPECT_FALSE(isLockedByAnother(lockFile));
}

// Something other than a readable settings file where the settings should be
// (with a temporary a killed write left beside it): the player starts, says
// once that it will not save over it, runs, and exits cleanly, leaving the
// thing as it was and the temporary gone.
TEST(StartupProcessTest, AnUnreadableSettingsFileNeitherStopsTheStartNorIsWrittenOver) {
    struct Case {
        const char* name;
        bool (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }},
        {"a pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        // As root a node of its own, so that a faulty write cannot replace the real /dev/zero.
        {"a link to an endless device",
         [](const std::string& path) {
             struct stat zero {};
             if (stat("/dev/zero", &zero) != 0) return false;
             const std::string device = geteuid() == 0 ? path + "-zero" : "/dev/zero";
             if (geteuid() == 0 && mknod(device.c_str(), S_IFCHR | 0666, zero.st_rdev) != 0) return false;
             return symlink(device.c_str(), path.c_str()) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanUp cleanUp;
        XvfbSession& xvfb = cleanUp.xvfb;
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb, error)) << error;
        TessraLaunch launch = launchWithStderr();
        launch.workDir = makeTempDir("tessra-settings-");
        ASSERT_FALSE(launch.workDir.empty());
        cleanUp.folder = launch.workDir;
        const std::string folder = launch.workDir + "/config/tessra";
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/settings";
        ASSERT_TRUE(c.make(path));
        ASSERT_TRUE(writeFileText(folder + "/settings.Ab12Cd", "tessra-settings 1\nvolu"));
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);

        TessraProcess& tessra = cleanUp.processes[0];
        ASSERT_TRUE(launchTessra(xvfb, launch, tessra, error)) << error;
        const Window window = waitForWindow(xvfb, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window, 0u) << readFileText(tessra.stderrPath);
        sendCloseRequest(xvfb, window);
        ASSERT_TRUE(waitForExit(tessra, kExitTimeoutSeconds)) << "tessra did not exit";
        EXPECT_EQ(tessra.exitCode, 0) << readFileText(tessra.stderrPath);

        const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
        const std::string line = "Settings file could not be read (not a regular file): " + path +
                                 "; started with defaults, and settings will not be saved over it.";
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(fileExists(folder + "/settings.Ab12Cd")) << "the leftover temporary stayed";
    }
}

}  // namespace
