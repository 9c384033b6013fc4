#include "app/main_loop.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/desktop_scale_watch.h"
#include "app/frame_pacer.h"
#include "app/input_activity.h"
#include "app/mpris_service.h"
#include "app/player_session.h"
#include "app/signal_watch.h"
#include "app/test_dump.h"
#include "app/window_drag.h"
#include "app/window_visibility.h"
#include "audio/player_intents.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "platform/display_loss.h"
#include "platform/file_chooser.h"
#include "scene/camera.h"
#include "scene/scene_content.h"
#include "scene/scene_frame.h"
#include "ui/audio_player_window.h"
#include "ui/file_drop.h"
#include "ui/keyboard_shortcuts.h"
#include "ui/ui_fonts.h"
#include "ui/frame_presenter.h"
#include "ui/ui_layer.h"
#include "ui/ui_state.h"

namespace {

struct FrameLoop {
    float lastFrameTime = 0.0f;  // glfwGetTime of the previous frame, seconds
    float deltaTime = 0.0f;      // time between the last two frames, seconds
    FramePacer pacer;
    uint64_t logLinesDrawn = 0;  // lines ever logged when the UI was last drawn
    uint64_t playerRevisionDrawn = ~uint64_t{0};  // the player's revision the last frame showed
    uint64_t exposesSeen = 0;    // windowExposeCount() when the window's contents were last known
    bool wasHidden = false;      // the last iteration drew nothing because nobody could see the window
    bool watchingVisibility = false;  // the visibility and desktop scale watches are open (after the first present)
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

// Waits for window events, but no longer than until the player's rules are
// due again, nor than longestSeconds. An open file chooser's events come on
// GTK's own X connection, which this wait does not watch: while it is open
// the wait is kept short so the next iteration hands them to GTK in time.
void waitForEventsOrPlayer(double longestSeconds) {
    if (audioFileChooserOpen()) longestSeconds = std::min(longestSeconds, kAudioFileChooserWaitSeconds);
    const double wait = std::min(longestSeconds, playerSecondsUntilDue());
    if (wait > 0.0) {
        const double before = glfwGetTime();
        glfwWaitEventsTimeout(wait);
        noteLoopWaitForTests(glfwGetTime() - before);
    } else {
        glfwPollEvents();
    }
}

// True when what the window shows is out of date whatever the pacer thinks:
// the player changed since the last frame, the open Debug Console has lines
// it has not shown yet, text drawn in the last frame needs glyphs the atlas
// does not have yet, or pixels painted on the CPU wait to be drawn by GL.
bool pictureIsStale(const FrameLoop& loop) {
    const bool consoleBehind =
        uiState().showDebugConsole && messageLogTotal(messageLog()) != loop.logLinesDrawn;
    return playerRevision() != loop.playerRevisionDrawn || consoleBehind || framePresenterHasCpuPixels() ||
           uiScaleChangePending() || uiGlyphsPending();
}

// While idle: waits for events (see waitForEventsOrPlayer). True when the
// frame must be drawn: something arrived during the wait, or the picture
// went out of date.
bool waitWhileIdle(FrameLoop& loop) {
    waitForEventsOrPlayer(kIdleWaitSeconds);
    const bool inputArrived = noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
    return inputArrived || pictureIsStale(loop);
}

// Nobody can see the window (iconified, entirely covered, or a test says so):
// no frame at all. The player's rules still run at the top of every
// iteration, and the wait ends in time for the next one that is due.
bool windowHidden(const FrameLoop& loop) {
    pollWindowVisibility();
    // An expose while covered usually means uncovered: the server sent the
    // visibility change first, but on our own connection, which may not have
    // been read yet.
    if (windowFullyObscured() && windowExposeCount() != loop.exposesSeen) windowVisibilitySettled();
    return windowIconified() || windowFullyObscured() || testForbidsDrawing();
}

// What the window shows was lost since the last present (an expose, or the
// window was hidden): the next present must repaint all of it.
void forgetContentsIfLost(FrameLoop& loop) {
    if (windowExposeCount() != loop.exposesSeen || loop.wasHidden) invalidatePresentedFrame();
    loop.exposesSeen = windowExposeCount();
}

// A repainted rectangle gets the colour a whole frame's clear leaves.
const UiBackground kUiBackground{clearScene, {kSceneClearColour[0], kSceneClearColour[1], kSceneClearColour[2]}};

// Animating, before the next frame is due: waits for events until it is.
void waitForAnimationFrame(const FramePacer& pacer) {
    waitForEventsOrPlayer(pacer.frameStartSeconds - glfwGetTime());
}

// After a swap: a full-rate or idle frame sleeps out its refresh. An animation
// frame waits for events instead, so input does not sit out the longer
// period; the next iteration then starts when the next frame is due, and the
// spectrum it reads is the sound of that moment.
void endFramePeriod(FramePacer& pacer, FrameMode mode) {
    const double sleepSeconds = sleepAfterSwapSeconds(pacer, glfwGetTime(), mode);
    if (mode == FrameMode::Animating) {
        waitForAnimationFrame(pacer);
    } else if (sleepSeconds > 0.0) {
        const double before = glfwGetTime();
        std::this_thread::sleep_for(std::chrono::duration<double>(sleepSeconds));
        noteLoopWaitForTests(glfwGetTime() - before);
    }
}

}  // namespace

void runFrameLoop() {
    FrameLoop loop;
    loop.pacer = makeFramePacer(primaryMonitorRefreshRate(), glfwGetTime());
    // A termination signal closes the window the way its close button does;
    // a lost display ends the loop too (main then closes without it).
    while (!glfwWindowShouldClose(mainWindow) && closeRequestedBySignal() == 0 && !displayLost()) {
        runWindowDrag(mainWindow);
        pollDesktopScaleWatch();
        playerUpdate();
        updateMprisService();
        pollPlayerSession(glfwGetTime());
        noteLoopIterationForTests(audioFileChooserOpen());
        applyAudioFileChooserAnswer();
        // Keys that came during a wait act even when no frame follows (a
        // focused window that is covered); the UI frame takes the rest.
        handleKeyboardShortcuts();
        updateFrameTime(loop);
        if (cameraNavigationEnabled == 1) moveCameraByKeys(loop.deltaTime);

        noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
        const bool hidden = windowHidden(loop);
        playerSetSpectrumShown(!hidden);
        if (hidden) {
            loop.wasHidden = true;
            waitForEventsOrPlayer(kIdleWaitSeconds);
            noteIdleTickForTests();
            continue;
        }
        // Idle: nothing on screen can change until an event comes, so wait
        // for one here instead of drawing; an iteration whose wait ends
        // without one, and with the picture still current, draws nothing.
        const bool stale = pictureIsStale(loop) || loop.wasHidden;
        const FrameMode mode =
            chooseFrameMode(loop.pacer, glfwGetTime(), playerNeedsFrames() || titleMarqueeIsMoving(),
                            windowDragFollowsPointer());
        if (mode == FrameMode::Idle && !stale && !waitWhileIdle(loop)) {
            noteIdleTickForTests();
            continue;
        }
        // Animating: the player's revision moves with every update, so only
        // the period decides; what changed in between shows in the next frame.
        // A wait cut short by something other than input ends here.
        if (mode == FrameMode::Animating && !loop.wasHidden && !animationFrameDue(loop.pacer, glfwGetTime())) {
            waitForAnimationFrame(loop.pacer);
            noteIdleTickForTests();
            continue;
        }

        // A display lost during the wait: nothing to draw on.
        if (displayLost()) break;
        beginFramePeriod(loop.pacer, glfwGetTime());
        checkSceneProgram(fogProgram);
        glfwPollEvents();
        // A press or a step of the drag this poll found moves the window now,
        // not a frame later.
        runWindowDrag(mainWindow);
        // Input this poll found has no event left to end the wait after an
        // animation frame: that frame's period is then a refresh.
        const bool inputJustCame = noteInputActivity(loop.pacer, inputActivityCount(), glfwGetTime());
        // Noted before the frame: what its own widgets change is drawn by the next one.
        loop.logLinesDrawn = messageLogTotal(messageLog());
        loop.playerRevisionDrawn = playerRevision();
        buildUiFrame(inputIsQuiet(loop.pacer, glfwGetTime(), windowDragFollowsPointer()));
        forgetContentsIfLost(loop);
        loop.wasHidden = false;
        const PresentOutcome outcome = presentUiFrame(kUiBackground);
        notePresentForTests(outcome);
        // Opened once the first frame is on screen: a connection of its own
        // costs a little, and start-up is measured to the first frame.
        if (!loop.watchingVisibility && outcome != PresentOutcome::Unchanged) {
            openWindowVisibilityWatch(mainWindow);
            openDesktopScaleWatch();
            loop.watchingVisibility = true;
        }
        endFramePeriod(loop.pacer, inputJustCame ? FrameMode::FullRate : mode);
    }
    // A chooser left open when the window closes goes unanswered.
    closeAudioFileChooser();
    // A drop the window took (the dragging program was told so) in the
    // iteration that closed it is still added.
    addDroppedFiles();
    closeWindowVisibilityWatch();
    closeDesktopScaleWatch();
}
