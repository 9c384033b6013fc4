// Runs the real tessra binary under a test's Xvfb session, in a private
// working directory, and reads back what it left behind: its exit code, the
// message log it dumps at exit (TESSRA_TEST_DUMP), its run statistics
// (TESSRA_TEST_STATS) and files such as config.ini.
//
//   TessraLaunch launch;
//   launch.binaryPath = TESSRA_BINARY;       // from the build
//   launch.shadersDir = TESSRA_SHADERS_DIR;  // copied to <workDir>/shaders
//   TessraProcess tessra;
//   if (!launchTessra(xvfb, launch, tessra, error)) FAIL() << error;
//   ... waitForWindow(xvfb, "Tessra", ...), drive it, sendCloseRequest ...
//   ASSERT_TRUE(waitForExit(tessra, 10.0));
//   EXPECT_EQ(tessra.exitCode, 0);
//   std::vector<std::string> log = readDumpLines(tessra.dumpPath);
//   endTessra(tessra);  // kills it if still running; removes the folder
//
// The child's environment is the test's, plus DISPLAY, LIBGL_ALWAYS_SOFTWARE=1,
// SDL_AUDIODRIVER (dummy unless asked otherwise), XDG_RUNTIME_DIR (a private
// folder, so copies started by parallel tests do not see each other's
// single-instance lock), XDG_CONFIG_HOME (<workDir>/config, so no test reads
// or writes the user's settings) and the two dump variables.
// DBUS_SESSION_BUS_ADDRESS is not passed on: a test that wants a bus gives its
// own in extraEnv. extraEnv overrides any of these; unsetEnv leaves variables
// out altogether.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/xvfb_session.h"

struct TessraLaunch {
    std::string binaryPath;
    std::string shadersDir;             // copied into the working folder; "" for none
    std::string workDir;                // "" makes a fresh temporary folder
    std::string runtimeDir;             // XDG_RUNTIME_DIR; "" makes <workDir>/runtime
    std::string audioDriver = "dummy";  // SDL_AUDIODRIVER; "disk" with SDL_DISKAUDIOFILE in extraEnv;
                                        // "" leaves the choice to SDL, as for a user
    std::vector<std::pair<std::string, std::string>> extraEnv;
    std::vector<std::string> arguments;  // after the program's name
    std::vector<std::string> unsetEnv;  // names left out of the child's environment
    bool captureStderr = false;         // the child's stderr goes to <workDir>/tessra-stderr.txt
};

struct TessraProcess {
    pid_t pid = -1;
    std::string workDir;
    std::string runtimeDir;
    std::string dumpPath;            // <workDir>/tessra-dump.txt
    std::string statsPath;           // <workDir>/tessra-stats.txt
    std::string stderrPath;          // <workDir>/tessra-stderr.txt with captureStderr, else ""
    bool ownsWorkDir = false;        // made by launchTessra, removed by endTessra
    int64_t launchRealtimeNs = 0;    // CLOCK_REALTIME just before fork
    bool exited = false;
    int exitCode = -1;               // exit status 0..255, or 128 + signal
};

// A fresh private folder under $TMPDIR (or /tmp); "" on failure.
std::string makeTempDir(const std::string& prefix);

bool launchTessra(const XvfbSession& session, const TessraLaunch& launch, TessraProcess& process,
                  std::string& error);

// True once the process has exited (exitCode set); false after timeoutSeconds.
bool waitForExit(TessraProcess& process, double timeoutSeconds);

// Sends a signal to a running copy (SIGKILL stands in for a crash).
void signalTessra(TessraProcess& process, int signal);

// Kills the process if it still runs, reaps it, and removes the working folder
// when launchTessra made it.
void endTessra(TessraProcess& process);

// Polls until the program's main thread has run for next to no time over
// quietSeconds (true): its loop waits for events instead of drawing. False
// when that did not happen within timeoutSeconds, or the process is gone.
bool waitForMainThreadIdle(const TessraProcess& process, double quietSeconds, double timeoutSeconds);

// A size in kB from /proc/<pid>/status (field "VmRSS", "VmHWM", …), or -1
// when the process or the field is not there.
long processStatusKb(pid_t pid, const std::string& field);

// The whole file, or "" when it cannot be read.
std::string readFileText(const std::string& path);
bool fileExists(const std::string& path);
bool writeFileText(const std::string& path, const std::string& text);

// The dump's lines with the program's escapes ("\\" and "\n") undone: the
// message log as it was. Empty when the file is missing.
std::vector<std::string> readDumpLines(const std::string& path);

// A value from the stats file ("key=value" lines); -1 when missing.
int64_t readStat(const std::string& statsPath, const std::string& key);
