// The user interface's one context: the panel flags, the title's scroll, the
// console's rows, the keys and drops waiting for the next frame and the
// frame clock, in one object instead of a global per file, the way Dear
// ImGui keeps its own state, and the font atlas's extra characters. initUi() makes a fresh one; a test makes its own
// with createUiContext(). The frame presenter keeps its GL objects apart
// (frame_presenter.h). Program thread only.
#pragma once

#include <GLFW/glfw3.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ui/audio_player_window.h"
#include "ui/debug_console.h"
#include "ui/keyboard_shortcuts.h"
#include "ui/ui_fonts.h"
#include "ui/ui_state.h"

// A frame never sees more than a few key presses; beyond this the rest are dropped.
inline constexpr size_t kPendingShortcutCapacity = 16;

struct UiContext {
    UiState state;                    // the menus' panel and request flags

    TitleMarquee marquee;             // the now-playing title's scroll
    bool marqueeMoving = false;       // it moves by itself (see titleMarqueeIsMoving)

    ConsoleRows consoleRows;          // the Debug Console's index of the log
    bool consoleAnnounced = false;    // "Debug system initialized!" is logged once per run

    // Filled by GLFW's key and drop callbacks during event polling, drained
    // by the next iteration or UI frame.
    ShortcutAction pendingShortcuts[kPendingShortcutCapacity] = {};
    size_t pendingShortcutCount = 0;
    std::vector<std::string> droppedPaths;
    GLFWkeyfun earlierKeyCallback = nullptr;    // chained, so Dear ImGui's back-end sees every key
    GLFWdropfun earlierDropCallback = nullptr;  // chained, so the frame pacer sees drops too

    double lastFrameSeconds = 0.0;    // glfwGetTime of the last UI frame; 0 before the first

    float scale = 1.0f;               // pixels per window unit (ui_scale.h)
    float reportedScale = 0.0f;       // the window's content scale as last reported; 0 before the first

    // The list's filter field as typed; the player's filterText is what it
    // applies, and it follows the player while the field is not being edited.
    char filterEdit[256] = {};
    bool filterFieldActive = false;   // the field had the keyboard at the end of the last frame
    bool listTableMade = false;       // the list's table has been set up once

    UiFonts fonts;                    // the atlas's characters beyond the default font's
};

// The current context; made on first use.
UiContext& uiContext();
// Replaces the current context with a fresh one.
void createUiContext();
// Drops the current context (the next use makes a fresh one).
void destroyUiContext();
