// Measures the shell under a private Xvfb (not a test; scripts/bench_shell.sh
// runs it):
//   start-up    exec to the first presented frame, median of N runs
//   idle        CPU of the program while its window sits untouched
//   busy        CPU per frame while the pointer keeps moving over the window,
//               which keeps the loop at the refresh rate
//   memory      peak resident set after start-up
//   playing     CPU while a built-in track plays, with the track list shown
//               (from the start, and 70 % in, where the seek line is long),
//               with the player only, and minimised; next to a peer player
//               (Audacious) playing the same file and sitting idle in the same
//               run, rounds interleaved, medians printed with the ratio. Split:
//               the program thread, Mesa's rendering threads (llvmpipe-*; none
//               where the program draws on its own thread),
//               the rest of the program (audio) and the X server.
// Every CPU figure is % of one core, from the scheduler's run-time counters,
// over [busy seconds] x 2 after a settle.
// Usage: shell_bench <tessra binary> <shaders dir> [startup runs] [idle seconds] [busy seconds]
//                    [rounds] [peer plugin registry] [peer music file]
// Without the last two, the peer is left out.
// SHELL_BENCH_XFT_DPI=192 runs both programs on a desktop scaled through the
// X resources (Xft.dpi 192: a scale of 2); the clicks follow the scale.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

struct Options {
    std::string binary;
    std::string shaders;
    int startupRuns = 10;
    double idleSeconds = 30.0;
    double busySeconds = 10.0;
    double settleSeconds = 5.0;
    int rounds = 3;
    std::string peerRegistry;  // Audacious's plugin registry with only SDL output enabled
    std::string peerFile;      // what the peer plays: the same music Tessra plays
};

// CPU time of all of a process's threads, in seconds, from the scheduler's
// nanosecond run-time counters (utime/stime only count 10 ms ticks, too
// coarse for a program that wakes for microseconds a few times a second).
// Threads that already ended are not counted. With onlyMainThread, just the
// program's own thread (the loop), without the audio and driver threads.
double cpuSeconds(pid_t pid, bool onlyMainThread = false) {
    namespace fs = std::filesystem;
    double total = 0.0;
    std::error_code failure;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        if (onlyMainThread && task.path().filename() != std::to_string(pid)) continue;
        std::ifstream file(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (file >> runNs) total += static_cast<double>(runNs) / 1e9;
    }
    return total;
}

// CPU seconds of the threads whose name (comm) starts with prefix.
double cpuSecondsOfThreadsNamed(pid_t pid, const std::string& prefix) {
    namespace fs = std::filesystem;
    double total = 0.0;
    std::error_code failure;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream file(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (file >> runNs) total += static_cast<double>(runNs) / 1e9;
    }
    return total;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The desktop's Xft.dpi from SHELL_BENCH_XFT_DPI; 0 leaves the X resources empty.
int desktopDpi() {
    const char* dpi = std::getenv("SHELL_BENCH_XFT_DPI");
    return dpi != nullptr ? std::max(0, std::atoi(dpi)) : 0;
}

// A length in the window at a scale of 1, in pixels at the desktop's scale.
int scaled(int units) {
    const int dpi = desktopDpi();
    return dpi > 0 ? static_cast<int>(std::lround(units * dpi / 96.0)) : units;
}

void setDesktopScale(XvfbSession& xvfb) {
    if (desktopDpi() > 0) setXResources(xvfb, "Xft.dpi:\t" + std::to_string(desktopDpi()) + "\n");
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A run that did not start leaves zeros among the figures: the exit status says so.
bool gRunFailed = false;

struct Run {
    XvfbSession xvfb;
    TessraProcess tessra;
    Window window = 0;
};

bool startRun(const Options& options, Run& run, const std::string& audioDriver = "dummy") {
    std::string error;
    if (!startXvfb(run.xvfb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        gRunFailed = true;
        return false;
    }
    setDesktopScale(run.xvfb);
    TessraLaunch launch;
    launch.binaryPath = options.binary;
    launch.shadersDir = options.shaders;
    launch.audioDriver = audioDriver;
    if (!launchTessra(run.xvfb, launch, run.tessra, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        gRunFailed = true;
        stopXvfb(run.xvfb);
        return false;
    }
    run.window = waitForWindow(run.xvfb, "Tessra", 30.0);
    if (run.window == 0) {
        // Said here, or the figures of this run would read as 0 % of a core.
        std::fprintf(stderr, "no Tessra window appeared within 30 s (%s)\n", options.binary.c_str());
        gRunFailed = true;
        endTessra(run.tessra);
        stopXvfb(run.xvfb);
        return false;
    }
    return true;
}

// Closes the window and returns the number of frames the run presented, or
// with builtToo the number it built (presented, and built but found equal to
// the picture on screen; a build without that count presents every frame).
int64_t finishRun(Run& run, bool builtToo = false) {
    if (run.window != 0) sendCloseRequest(run.xvfb, run.window);
    waitForExit(run.tessra, 30.0);
    const int64_t frames = readStat(run.tessra.statsPath, "frames");
    const int64_t unchanged = readStat(run.tessra.statsPath, "unchangedFrames");
    endTessra(run.tessra);
    stopXvfb(run.xvfb);
    return builtToo && unchanged > 0 ? frames + unchanged : frames;
}

void benchStartup(const Options& options) {
    std::vector<double> millis;
    // One run first so that every measured run finds the files in the page cache.
    for (int i = -1; i < options.startupRuns; ++i) {
        Run run;
        if (!startRun(options, run)) return;
        pauseSeconds(0.3);
        sendCloseRequest(run.xvfb, run.window);
        run.window = 0;
        waitForExit(run.tessra, 30.0);
        const int64_t firstSwap = readStat(run.tessra.statsPath, "firstSwapRealtimeNs");
        if (i >= 0) millis.push_back(static_cast<double>(firstSwap - run.tessra.launchRealtimeNs) / 1e6);
        finishRun(run);
    }
    std::sort(millis.begin(), millis.end());
    std::printf("start-up, exec to first presented frame: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
                millis[millis.size() / 2], millis.front(), millis.back(), options.startupRuns);
}

// audioDriver "" lets SDL pick the device as it would for a user; on a machine
// without a sound card none opens and the library's silent output runs.
void benchIdleAndMemory(const Options& options, const std::string& audioDriver) {
    Run run;
    if (!startRun(options, run, audioDriver)) return;
    // Past the half second of full rate after start-up and past the sound
    // library closing its idle device (5 s), so the figure is the one of a
    // window left open; a thread that has ended no longer counts.
    pauseSeconds(7.0);
    const double cpu0 = cpuSeconds(run.tessra.pid);
    const double loop0 = cpuSeconds(run.tessra.pid, true);
    const double xvfb0 = cpuSeconds(run.xvfb.pid);
    const double t0 = now();
    pauseSeconds(options.idleSeconds);
    const double elapsed = now() - t0;
    const double cpu = cpuSeconds(run.tessra.pid) - cpu0;
    const double loop = cpuSeconds(run.tessra.pid, true) - loop0;
    const double xvfb = cpuSeconds(run.xvfb.pid) - xvfb0;
    const long rssKb = processStatusKb(run.tessra.pid, "VmHWM");
    finishRun(run);
    std::printf("idle for %.0f s (SDL audio driver: %s): tessra %.3f %% of one core, of which the program "
                "thread %.3f %% and audio/driver threads %.3f %% (X server %.3f %%)\n",
                elapsed, audioDriver.empty() ? "SDL's choice" : audioDriver.c_str(), 100.0 * cpu / elapsed, 100.0 * loop / elapsed, 100.0 * (cpu - loop) / elapsed,
                100.0 * xvfb / elapsed);
    std::printf("peak resident memory after start-up: %.1f MB\n", rssKb / 1024.0);
}

void benchBusy(const Options& options) {
    // Frames presented by a run that starts and sits for as long as the busy
    // run's lead-in: subtracted from the busy run's total.
    Run baseline;
    if (!startRun(options, baseline)) return;
    pauseSeconds(2.0);
    const int64_t leadInFrames = finishRun(baseline, true);

    Run run;
    if (!startRun(options, run)) return;
    pauseSeconds(2.0);
    WindowGeometry g;
    readWindowGeometry(run.xvfb, run.window, g);
    const double cpu0 = cpuSeconds(run.tessra.pid);
    const double loop0 = cpuSeconds(run.tessra.pid, true);
    const double t0 = now();
    for (int step = 0; now() - t0 < options.busySeconds; ++step) {
        movePointer(run.xvfb, g.x + scaled(100 + (step % 200)), g.y + scaled(120));
        pauseSeconds(0.005);
    }
    const double elapsed = now() - t0;
    const double cpu = cpuSeconds(run.tessra.pid) - cpu0;
    const double loop = cpuSeconds(run.tessra.pid, true) - loop0;
    const int64_t frames = finishRun(run, true) - leadInFrames;
    std::printf("busy for %.0f s with the pointer moving: %.1f frames/s built, %.2f ms CPU per frame "
                "(program thread %.2f ms; %.1f %% of one core in all)\n",
                elapsed, frames / elapsed, 1000.0 * cpu / static_cast<double>(frames),
                1000.0 * loop / static_cast<double>(frames), 100.0 * cpu / elapsed);
}

// CPU seconds so far of one program, split by thread, and of its X server.
struct CpuCounters {
    double all = 0, loop = 0, gl = 0, xserver = 0;
};

CpuCounters readCounters(pid_t pid, pid_t xserver) {
    return {cpuSeconds(pid), cpuSeconds(pid, true), cpuSecondsOfThreadsNamed(pid, "llvmpipe"), cpuSeconds(xserver)};
}

// One measurement, each as % of one core.
struct Figures {
    double total = 0;      // program + X server
    double program = 0;    // the program's main thread
    double renderer = 0;   // Mesa's rendering threads
    double rest = 0;       // every other thread of the program (audio, decoding)
    double xserver = 0;
    double frames = -1;    // presented per second; -1 when not known
};

// Waits `seconds` and returns what the program and its X server used meanwhile.
Figures measureFor(pid_t pid, pid_t xserver, double seconds) {
    const CpuCounters a = readCounters(pid, xserver);
    const double t0 = now();
    pauseSeconds(seconds);
    const double elapsed = now() - t0;
    const CpuCounters b = readCounters(pid, xserver);
    Figures f;
    const double scale = 100.0 / elapsed;
    f.program = (b.loop - a.loop) * scale;
    f.renderer = (b.gl - a.gl) * scale;
    f.rest = (b.all - a.all) * scale - f.program - f.renderer;
    f.xserver = (b.xserver - a.xserver) * scale;
    f.total = (b.all - a.all) * scale + f.xserver;
    return f;
}

enum class TessraScene { ListShown, ListShownLateInTrack, PlayerOnly, Minimised };
constexpr int kSceneCount = 4;
// The seek bar, in window coordinates: from about x = 16 to x = 484 at y = 147.
constexpr int kSeekBarLeft = 16, kSeekBarWidth = 468, kSeekBarY = 147;

const char* sceneName(TessraScene scene) {
    switch (scene) {
    case TessraScene::ListShown: return "tessra playing, track list shown";
    case TessraScene::ListShownLateInTrack: return "tessra playing, list shown, 70 % in";
    case TessraScene::PlayerOnly: return "tessra playing, player only";
    case TessraScene::Minimised: return "tessra playing, minimised";
    }
    return "";
}

// The first built-in track (Opening Theme, 2:29) plays; the pointer leaves
// the window. Late in the track the seek line is long: a click on the seek
// bar at 70 % leaves about 40 s, more than the settle and the measurement at
// the default lengths.
Figures measureTessraPlaying(const Options& options, TessraScene scene) {
    Run run;
    const double started = now();
    if (!startRun(options, run)) return {};
    pauseSeconds(1.0);
    WindowGeometry g;
    readWindowGeometry(run.xvfb, run.window, g);
    // The rows are in the track list, so it opens for the double-click and
    // closes again for the player-only figure.
    clickAt(run.xvfb, g.x + scaled(kViewMenu.x), g.y + scaled(kViewMenu.y));
    clickAt(run.xvfb, g.x + scaled(kAudioLibraryItem.x), g.y + scaled(kAudioLibraryItem.y));
    pauseSeconds(0.5);
    movePointer(run.xvfb, g.x + scaled(100), g.y + scaled(281));
    for (int i = 0; i < 2; ++i) {
        pressLeftButton(run.xvfb);
        pauseSeconds(0.05);
        releaseLeftButton(run.xvfb);
        pauseSeconds(0.05);
    }
    if (scene == TessraScene::ListShownLateInTrack) {
        pauseSeconds(0.3);
        clickAt(run.xvfb, g.x + scaled(kSeekBarLeft + static_cast<int>(0.7 * kSeekBarWidth)), g.y + scaled(kSeekBarY));
    }
    if (scene == TessraScene::PlayerOnly) {
        pauseSeconds(0.3);
        clickAt(run.xvfb, g.x + scaled(kViewMenu.x), g.y + scaled(kViewMenu.y));
        clickAt(run.xvfb, g.x + scaled(kAudioLibraryItem.x), g.y + scaled(kAudioLibraryItem.y));
    }
    movePointer(run.xvfb, 5, 5);
    if (scene == TessraScene::Minimised) iconifyWindow(run.xvfb, run.window);
    pauseSeconds(options.settleSeconds);
    Figures f = measureFor(run.tessra.pid, run.xvfb.pid, options.busySeconds * 2);
    if (run.window != 0) sendCloseRequest(run.xvfb, run.window);
    waitForExit(run.tessra, 30.0);
    const double ran = now() - started;
    const int64_t unchanged = readStat(run.tessra.statsPath, "unchangedFrames");
    const int64_t partial = readStat(run.tessra.statsPath, "partialFrames");
    f.frames = static_cast<double>(finishRun(run)) / ran;
    if (unchanged >= 0)
        std::printf("    over the whole run: %.1f frames/s presented (%.1f in part), %.1f/s built unchanged\n", f.frames,
                    static_cast<double>(partial) / ran, static_cast<double>(unchanged) / ran);
    return f;
}

// The peer player: its own private X server, HOME with only its SDL output
// enabled, SDL's dummy driver; plays `file` or, without one, sits idle.
Figures measurePeer(const Options& options, const std::string& file) {
    XvfbSession xvfb;
    std::string error;
    if (!startXvfb(xvfb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        gRunFailed = true;
        return {};
    }
    setDesktopScale(xvfb);
    const std::string home = makeTempDir("tessra-peer-");
    std::filesystem::create_directories(home + "/.config/audacious");
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(options.peerRegistry, home + "/.config/audacious/plugin-registry");
    const std::vector<std::string> environment = {"DISPLAY=" + xvfb.displayName, "HOME=" + home,
                                                  "XDG_RUNTIME_DIR=" + home + "/run", "SDL_AUDIODRIVER=dummy",
                                                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::string program = "/usr/bin/audacious";
    std::vector<char*> argv = {program.data()};
    std::string fileArg = file;
    if (!file.empty()) argv.push_back(fileArg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Figures f;
    if (pid > 0) {
        pauseSeconds(options.settleSeconds);
        f = measureFor(pid, xvfb.pid, options.busySeconds * 2);
        kill(pid, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) pauseSeconds(0.05);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    stopXvfb(xvfb);
    std::filesystem::remove_all(home);
    return f;
}

void printFigures(const char* name, const Figures& f) {
    std::printf("  %-36s %6.2f %%  (program thread %.2f, renderer threads %.2f, other threads %.2f, X server %.2f)\n",
                name, f.total, f.program, f.renderer, f.rest, f.xserver);
}

Figures median(std::vector<Figures> all) {
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.total < b.total; });
    return all[all.size() / 2];
}

void benchPlayingNextToPeer(const Options& options) {
    const bool withPeer = !options.peerRegistry.empty() && !options.peerFile.empty();
    const TessraScene scenes[kSceneCount] = {TessraScene::ListShown, TessraScene::ListShownLateInTrack,
                                             TessraScene::PlayerOnly, TessraScene::Minimised};
    std::vector<Figures> tessra[kSceneCount], peerPlaying, peerIdle;
    for (int round = 0; round < options.rounds; ++round) {
        std::printf("round %d of %d (load average %s)\n", round + 1, options.rounds, loadAverage().c_str());
        for (int i = 0; i < kSceneCount; ++i) {
            tessra[i].push_back(measureTessraPlaying(options, scenes[i]));
            printFigures(sceneName(scenes[i]), tessra[i].back());
            if (i == 0 && withPeer) {
                peerPlaying.push_back(measurePeer(options, options.peerFile));
                printFigures("audacious playing", peerPlaying.back());
            }
        }
        if (withPeer) {
            peerIdle.push_back(measurePeer(options, ""));
            printFigures("audacious idle", peerIdle.back());
        }
        std::fflush(stdout);
    }
    std::printf("median of %d rounds, CPU as %% of one core (program + X server):\n", options.rounds);
    for (int i = 0; i < kSceneCount; ++i) printFigures(sceneName(scenes[i]), median(tessra[i]));
    if (!withPeer) return;
    const Figures peer = median(peerPlaying);
    printFigures("audacious playing", peer);
    printFigures("audacious idle", median(peerIdle));
    for (int i = 0; i < 3; ++i)  // not minimised
        std::printf("ratio %s / audacious playing: %.2f\n", sceneName(scenes[i]), median(tessra[i]).total / peer.total);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <tessra> <shaders dir> [startup runs] [idle s] [busy s] [rounds] "
                     "[peer plugin registry] [peer music file]\n",
                     argv[0]);
        return 2;
    }
    Options options;
    options.binary = argv[1];
    options.shaders = argv[2];
    if (argc > 3) options.startupRuns = std::max(1, std::atoi(argv[3]));
    if (argc > 4) options.idleSeconds = std::atof(argv[4]);
    if (argc > 5) options.busySeconds = std::atof(argv[5]);
    if (argc > 6) options.rounds = std::max(1, std::atoi(argv[6]));
    if (argc > 8) {
        options.peerRegistry = argv[7];
        options.peerFile = argv[8];
    }
    const char* only = std::getenv("SHELL_BENCH_ONLY");  // "playing" skips the rest
    const bool all = only == nullptr || std::string(only) != "playing";
    if (all) {
        benchStartup(options);
        benchIdleAndMemory(options, "");
        benchIdleAndMemory(options, "dummy");
        benchBusy(options);
    }
    benchPlayingNextToPeer(options);
    if (gRunFailed) std::fprintf(stderr, "some runs did not start: the figures above are incomplete\n");
    return gRunFailed ? 1 : 0;
}
