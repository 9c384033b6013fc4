// Tessra's entry point: the start-up order, the frame loop and the shutdown
// order. Exit code 0 after a normal run, after --help or --version and when
// another copy already runs and took the files, 1 when it did not take them,
// 2 for a command line it does not understand, -1 when the window system, the
// window or the OpenGL loader cannot start.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/input_activity.h"
#include "app/main_loop.h"
#include "app/mpris_service.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "app/test_dump.h"
#include "app/window_placement.h"
#include "audio/player_controller.h"
#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "scene/scene_content.h"
#include "scene/scene_frame.h"
#include "ui/ui_layer.h"
#include "ui/window_fit.h"

namespace {

constexpr const char* kInstanceName = "Tessra_Mutex";  // lock file and handoff socket, in instanceLockDirectory()
constexpr int kWindowWidth = 500;
constexpr int kWindowCreationHeight = 600;

bool createMainWindow() {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    mainWindow = glfwCreateWindow(kWindowWidth, kWindowCreationHeight, "Tessra", nullptr, nullptr);
    return mainWindow != nullptr;
}

// Where the window was last closed, or centred on the primary monitor.
void placeMainWindow() {
    int32_t x = 0;
    int32_t y = 0;
    if (loadWindowPlacement(x, y)) {
        glfwSetWindowPos(mainWindow, x, y);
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

// The second copy's whole run: the files (or, with none, a request to raise
// the window) go to the copy that holds the lock. Files that were not taken
// are an error the caller should see; a raise nobody answers is not.
int handOffToRunningCopy(const std::vector<std::string>& files) {
    const HandoffSendResult result = sendInstanceHandoff(instanceLockDirectory(), kInstanceName, files);
    if (result == HandoffSendResult::Delivered || files.empty()) return 0;
    std::fputs(result == HandoffSendResult::TooLarge
                   ? "tessra: too many files to hand to the running copy at once\n"
                   : "tessra: another copy is running but did not take the files\n",
               stderr);
    return 1;
}

void shutDown(InstanceLock& instanceLock) {
    saveWindowPlacement();
    stopMprisService();
    shutdownPlayer();
    cleanupScene();
    shutdownUi();
    glfwTerminate();
    mainWindow = nullptr;
    logMessage("GLFW terminated");
    releaseInstanceLock(instanceLock);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything that needs a display, so --help and --version work without one.
    if (const std::optional<int> exitCode = handleProgramCommandLine(argc, argv)) return *exitCode;
    InstanceLock instanceLock;
    switch (acquireInstanceLock(instanceLock, instanceLockDirectory(), kInstanceName)) {
    case InstanceLockResult::Acquired: break;
    case InstanceLockResult::HeldByAnother: return handOffToRunningCopy(startupFiles());
    case InstanceLockResult::Failed: return 0;
    }
    if (!glfwInit()) return -1;
    if (!createMainWindow()) {
        glfwTerminate();
        return -1;
    }
    placeMainWindow();
    glfwMakeContextCurrent(mainWindow);
    if (glewInit() != GLEW_OK) {
        logMessage("Failed to initialize GLEW");
        return -1;
    }
    // Where the swap does not wait for vsync the frame loop sleeps out the
    // rest of each refresh period instead.
    glfwSwapInterval(1);
    // Before the UI back-end installs its own callbacks, which chain to these.
    installInputActivityCallbacks(mainWindow);

    initUi();
    int width = 0;
    int height = 0;
    glfwGetWindowSize(mainWindow, &width, &height);
    setupScene(width, height);
    initPlayer();
    startMprisService(mainWindow);
    fitWindowHeight();

    runFrameLoop();
    notePlayerStateForTests();

    shutDown(instanceLock);
    writeTestDumpIfRequested();
    return 0;
}
