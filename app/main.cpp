// Tessra's entry point: the start-up order, the frame loop and the shutdown
// order. Exit code 0 after a normal run, after --help or --version and when
// another copy already runs and took the files, 1 when it did not take them
// or when no safe folder for the single-instance lock can be used, 2 for a
// command line it does not understand, -1 when the window system, the window
// or the OpenGL loader cannot start; each failure says why in one line on
// stderr (see app/startup_report.h).
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/display_loss.h"
#include "app/input_activity.h"
#include "app/main_loop.h"
#include "app/mpris_service.h"
#include "app/player_session.h"
#include "app/signal_watch.h"
#include "app/startup_report.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "app/test_dump.h"
#include "app/window_drag.h"
#include "app/window_onscreen.h"
#include "app/window_placement.h"
#include "audio/player_intents.h"
#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "scene/scene_content.h"
#include "scene/scene_frame.h"
#include "ui/panel_layout.h"
#include "ui/ui_layer.h"
#include "ui/ui_scale.h"
#include "ui/window_fit.h"

namespace {

// In pixels at every scale: a first run centres the window as made, before
// the first frame fits its height, so the top stays where it was at 1.
constexpr int kWindowCreationHeight = 600;
// Threads for the player's slow work: measuring lengths, opening files.
constexpr int kPlayerWorkerThreads = 2;
// How long start-up waits for the sound output before the first frame.
constexpr double kOutputStartWaitSeconds = 0.5;
// How long the way out waits for files, folders and playlists still being added.
constexpr double kExitAddWaitSeconds = 2.0;

// Mesa's software rasteriser (llvmpipe, where there is no GPU) hands every
// flush to a pool of threads, one per core. A frame here repaints a few
// thousand pixels, for which waking and waiting for the pool costs more than
// drawing them on the calling thread (measured while playing: the pool's
// 2.3 % of a core became 1.5 % more on this thread). The driver reads the
// count once, when the context's screen is made; a count the user set
// stays, and programs started later do not inherit ours. The window is made
// before any thread that reads the environment starts: setenv is unsafe
// beside another thread's getenv. (The threads already running then, the
// signal watch and the hand-off listener's helper, never read it.)
class SoftwareRasteriserOnCallingThread {
public:
    SoftwareRasteriserOnCallingThread() : set_(std::getenv("LP_NUM_THREADS") == nullptr) {
        if (set_) setenv("LP_NUM_THREADS", "0", 0);
    }
    ~SoftwareRasteriserOnCallingThread() {
        if (set_) unsetenv("LP_NUM_THREADS");
    }
    SoftwareRasteriserOnCallingThread(const SoftwareRasteriserOnCallingThread&) = delete;
    SoftwareRasteriserOnCallingThread& operator=(const SoftwareRasteriserOnCallingThread&) = delete;

private:
    bool set_;
};

// The scale the desktop asks for, before there is a window to ask: the
// primary monitor's (on X11 every window has the same one). The UI takes the
// window's own once it is made, and the window follows if they differ.
float desktopScale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    float xScale = 1.0f;
    float yScale = 1.0f;
    if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &xScale, &yScale);
    return uiScaleFor(xScale, yScale);
}

bool createMainWindow() {
    const SoftwareRasteriserOnCallingThread rasteriser;
    const float scale = desktopScale();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    mainWindow = glfwCreateWindow(scaledLength(kWindowWidth, scale), kWindowCreationHeight, "Tessra", nullptr, nullptr);
    return mainWindow != nullptr;
}

// Every monitor's work area (the desktop less its panels).
std::vector<ScreenRect> monitorWorkAreas() {
    std::vector<ScreenRect> areas;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        ScreenRect area;
        glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
        if (area.width > 0 && area.height > 0) areas.push_back(area);
    }
    return areas;
}

// Stops the signal watch on every way out of main.
struct SignalWatchStopper {
    SignalWatchStopper() = default;
    SignalWatchStopper(const SignalWatchStopper&) = delete;
    SignalWatchStopper& operator=(const SignalWatchStopper&) = delete;
    ~SignalWatchStopper() { stopSignalWatch(); }
};

// Ends GLFW once nothing else can call it. The signal watch's wake
// (glfwPostEmptyEvent, from the watch thread) is taken away first:
// setSignalWake returns only after a wake under way has finished, so a signal
// that comes during or after the end no longer reaches GLFW.
void terminateGlfw() {
    setSignalWake(nullptr);
    glfwTerminate();
}

// Where the window was last closed (pulled onto a monitor if that place is
// no longer on screen), or centred on the primary monitor.
void placeMainWindow() {
    int32_t x = 0;
    int32_t y = 0;
    if (loadWindowPlacement(x, y)) {
        ScreenRect window{x, y, 0, 0};
        glfwGetWindowSize(mainWindow, &window.width, &window.height);
        // The window's height is settled only once the panels are laid out;
        // the player alone is what always shows.
        window.height = std::min(window.height, scaledLength(kPlayerBottom, desktopScale()));
        const ScreenRect placed = keepWindowOnScreen(window, monitorWorkAreas());
        glfwSetWindowPos(mainWindow, placed.x, placed.y);
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) return;
    int width = 0;
    int height = 0;
    glfwGetWindowSize(mainWindow, &width, &height);
    glfwSetWindowPos(mainWindow, (mode->width - width) / 2, (mode->height - height) / 2);
}

// How long a second copy keeps trying when the lock is held but nobody takes
// its files: the copy holding it is then between taking the lock and
// listening, or between no longer listening and exiting; both are short.
constexpr auto kHandOffRetrySpan = std::chrono::seconds(2);
constexpr auto kHandOffRetryPause = std::chrono::milliseconds(20);

// The second copy's whole run: the files (or, with none, a request to raise
// the window) go to the copy that holds the lock. When nobody listens or the
// listener refuses, it tries again for a while, and takes the lock itself
// once the other copy has let go of it: then it returns nothing and goes on
// as the running copy. Files that were not taken are an error the caller
// should see; a raise nobody answers is not.
std::optional<int> handOffToRunningCopy(InstanceLock& lock, const std::string& lockDirectory,
                                        const std::vector<std::string>& files) {
    const auto giveUp = std::chrono::steady_clock::now() + kHandOffRetrySpan;
    HandoffSendResult result = sendInstanceHandoff(lockDirectory, kInstanceName, files);
    while ((result == HandoffSendResult::NoListener || result == HandoffSendResult::Refused) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(kHandOffRetryPause);
        if (acquireInstanceLock(lock, lockDirectory, kInstanceName) == InstanceLockResult::Acquired) {
            return std::nullopt;
        }
        result = sendInstanceHandoff(lockDirectory, kInstanceName, files);
    }
    if (result == HandoffSendResult::Delivered || files.empty()) return 0;
    std::fputs(result == HandoffSendResult::TooLarge
                   ? "tessra: too many files to hand to the running copy at once\n"
                   : "tessra: another copy is running but did not take the files\n",
               stderr);
    return 1;
}

// A start that fails once this copy listens: copies that handed over files
// meanwhile are refused (they report it) before the lock is let go.
int failStart(const std::string& why, int exitCode) {
    stopListeningForOtherCopies();
    return reportStartupFailure(why, exitCode);
}

// The display went away under the loop (or as the window's place was read
// after it; that place is saved already): closes everything that needs no
// display (the bus, the other copies' socket, the settings, which are
// written if they changed, the sound, every thread of ours), then ends the
// process at once. The window, GL and GLFW are left alone: each would talk to
// a server that is gone, and the process's exit frees them.
[[noreturn]] void endWithoutDisplay(InstanceLock& instanceLock) {
    // A signal from now on has no loop to wake.
    setSignalWake(nullptr);
    std::fputs("tessra: the connection to the display was lost; closing\n", stderr);
    logMessage("The connection to the display was lost.");
    stopMprisService();
    stopPlayerSession();
    playerDestroy();
    stopUiFontDrawing();
    releaseInstanceLock(instanceLock);
    writeTestDumpIfRequested();
    stopSignalWatch();
    std::fflush(nullptr);
    // Not exit(): the destructors of the libraries behind the window would
    // talk to the server that is gone.
    std::_Exit(1);
}

void shutDown(InstanceLock& instanceLock) {
    stopMprisService();
    stopPlayerSession();
    playerDestroy();
    cleanupScene();
    shutdownUi();
    terminateGlfw();
    mainWindow = nullptr;
    logMessage("GLFW terminated");
    releaseInstanceLock(instanceLock);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything that needs a display, so --help and --version work without one.
    if (const std::optional<int> exitCode = handleProgramCommandLine(argc, argv)) return *exitCode;
    glfwSetErrorCallback(rememberGlfwError);
    InstanceLock instanceLock;
    const LockFolderChoice lockFolder = instanceLockDirectory();
    if (lockFolder.directory.empty()) {
        return reportStartupFailure("no safe folder for the single-instance lock (" + lockFolder.rejected + ")", 1);
    }
    std::string lockProblem;
    switch (acquireInstanceLock(instanceLock, lockFolder.directory, kInstanceName, &lockProblem)) {
        case InstanceLockResult::Acquired: break;
        case InstanceLockResult::HeldByAnother:
            if (const std::optional<int> exitCode = handOffToRunningCopy(instanceLock, lockFolder.directory,
                                                                         startupFiles())) {
                return *exitCode;
            }
            break;  // the other copy has ended meanwhile: this one runs
        case InstanceLockResult::Failed: return reportStartupFailure("cannot take the single-instance lock: " + lockProblem, 1);
    }
    // Before any other thread starts, so that every thread blocks them.
    startSignalWatch();
    const SignalWatchStopper signalWatchStopper;
    // Before anything slow, so that a copy started a moment after this one
    // hands its files over instead of finding nobody. (After the signal
    // watch: the listener's helper thread blocks the signals too.)
    listenForOtherCopies(instanceLock, lockFolder.directory);
    if (!glfwInit()) return failStart(withGlfwReason("cannot start the window system"), -1);
    setSignalWake([] { glfwPostEmptyEvent(); });
    watchGlfwDisplayForLoss();
    if (!createMainWindow()) {
        const std::string why = withGlfwReason("cannot open a window with OpenGL 3.3 core");
        terminateGlfw();
        return failStart(why, -1);
    }
    placeMainWindow();
    followWindowPlacement();
    // The sound output starts on a thread of its own while the window and
    // OpenGL come up: a sound server (or the session bus SDL asks first) that
    // is slow to answer then holds up the sound, never the window. After the
    // window is made: its set-up sets an environment variable, which is unsafe
    // beside another thread.
    playerCreate({PlayerOutput::Device, kPlayerWorkerThreads, [] { glfwPostEmptyEvent(); }});
    glfwMakeContextCurrent(mainWindow);
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK) {
        logMessage("Failed to initialize GLEW");
        playerDestroy();
        terminateGlfw();
        return failStart(std::string("cannot load the OpenGL functions: ") +
                             reinterpret_cast<const char*>(glewGetErrorString(glewStatus)),
                         -1);
    }
    // Where the swap does not wait for vsync the frame loop sleeps out the
    // rest of each refresh period instead.
    glfwSwapInterval(1);
    // Before the UI back-end installs its own callbacks, which chain to these.
    installInputActivityCallbacks(mainWindow);
    installWindowDragCallbacks(mainWindow);

    initUi();
    // The scene is laid out in pixels, as GL draws it.
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(mainWindow, &width, &height);
    setupScene(width, height);
    // Usually started by now; if not, the loop runs without it and a play
    // waits for it.
    playerAwaitOutput(kOutputStartWaitSeconds);
    startPlayerSession(startupFiles());
    startMprisService(mainWindow);
    fitWindowSize();

    runFrameLoop();
    // Paths the program took (a second copy was told so) are listed, and so
    // remembered, before it ends; a long walk is cut short.
    playerFinishAdding(kExitAddWaitSeconds);
    notePlayerStateForTests();
    // Before the display is looked at: reading where the window is may be
    // what finds it gone, and the place last known is saved then.
    saveWindowPlacement();
    if (displayLost()) endWithoutDisplay(instanceLock);

    shutDown(instanceLock);
    writeTestDumpIfRequested();
    stopSignalWatch();
    if (const int signal = closeRequestedBySignal()) endAsSignalled(signal);
    return 0;
}
