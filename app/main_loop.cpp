#include "app/main_loop.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>

#include "app/frame_pacer.h"
#include "app/input_activity.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "app/play_state_watch.h"
#include "app/test_dump.h"
#include "app/window_drag.h"
#include "audio/audio_engine.h"
#include "scene/camera.h"
#include "scene/scene_content.h"
#include "scene/scene_frame.h"
#include "ui/audio_player_window.h"
#include "ui/ui_layer.h"
#include "ui/ui_state.h"

namespace {

struct FrameLoop {
    WindowDrag drag;
    PlayStateWatch playState;
    float lastFrameTime = 0.0f;  // glfwGetTime of the previous frame, seconds
    float deltaTime = 0.0f;      // time between the last two frames, seconds
    FramePacer pacer;
    size_t logLinesDrawn = 0;    // message log size when the UI was last drawn
};

int primaryMonitorRefreshRate() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    return mode != nullptr ? mode->refreshRate : 0;
}

void updateFrameTime(FrameLoop& loop) {
    const float now = static_cast<float>(glfwGetTime());
    loop.deltaTime = now - loop.lastFrameTime;
    loop.lastFrameTime = now;
}

void moveCameraByKeys(float deltaTime) {
    const struct {
        int key;
        CameraDirection direction;
    } bindings[] = {{GLFW_KEY_W, CameraDirection::Forward},
                    {GLFW_KEY_S, CameraDirection::Backward},
                    {GLFW_KEY_A, CameraDirection::Left},
                    {GLFW_KEY_D, CameraDirection::Right}};
    for (const auto& binding : bindings) {
        if (glfwGetKey(mainWindow, binding.key) == GLFW_PRESS) {
            moveCamera(sceneCamera, binding.direction, deltaTime);
        }
    }
}

// A paused channel counts as playing; an ended or stale one answers nothing
// and stays "not playing".
void watchPlayState(PlayStateWatch& watch) {
    bool playing = false;
    const SndChannel channel = audioEngine().channel;
    if (channel != 0) sndChannelIsPlaying(channel, &playing);
    notePlayState(watch, playing);
}

// While idle: waits for events up to kIdleWaitSeconds. True when the frame
// must be drawn: something arrived during the wait, or the open Debug Console
// has lines it has not shown yet.
bool waitWhileIdle(FrameLoop& loop) {
    glfwWaitEventsTimeout(kIdleWaitSeconds);
    const bool inputArrived = noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
    const bool consoleBehind =
        uiState().showDebugConsole && messageLog().lines.size() != loop.logLinesDrawn;
    return inputArrived || consoleBehind;
}

void sleepOutRefreshPeriod(FramePacer& pacer) {
    const double sleepSeconds = sleepAfterSwapSeconds(pacer, glfwGetTime());
    if (sleepSeconds > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(sleepSeconds));
}

}  // namespace

void runFrameLoop() {
    FrameLoop loop;
    loop.pacer = makeFramePacer(primaryMonitorRefreshRate(), glfwGetTime());
    while (!glfwWindowShouldClose(mainWindow)) {
        runWindowDrag(mainWindow, loop.drag);
        watchPlayState(loop.playState);
        updateFrameTime(loop);
        if (cameraNavigationEnabled == 1) moveCameraByKeys(loop.deltaTime);

        // Idle: nothing on screen can change until an event comes, so wait
        // for one here instead of drawing; an iteration whose wait ends
        // without one draws nothing and goes round again.
        noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
        const FrameMode mode =
            chooseFrameMode(loop.pacer, glfwGetTime(), audioNeedsFrames() || titleMarqueeIsMoving(),
                            loop.drag.dragActive);
        if (mode == FrameMode::Idle && !waitWhileIdle(loop)) {
            noteIdleTickForTests();
            continue;
        }

        renderScene(fogProgram);
        glfwPollEvents();
        noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
        loop.logLinesDrawn = messageLog().lines.size();
        drawUiFrame();
        glfwSwapBuffers(mainWindow);
        noteBufferSwapForTests();
        sleepOutRefreshPeriod(loop.pacer);
    }
}
