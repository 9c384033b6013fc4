// Moving the undecorated window by its top strip, which stands in for a title
// bar. A left-button press with the pointer in the top kDragStripHeight units
// starts a drag; its release ends it, whatever the pointer does after.
//
// Where a window manager offers to move windows (_NET_WM_MOVERESIZE; so do
// the compositors that run X programs through XWayland, which drop the moves
// a program asks for itself) the press hands the move to it. Elsewhere the
// program moves the window itself: the point grabbed at the press follows
// the pointer.
//
// The drag follows the X server's events in the order they came (GLFW's
// callbacks), never the pointer read live: a read after the release would
// see it wherever it went next. This header's first half is that logic,
// free of GLFW; the second half runs it on the real window. Program thread only.
#pragma once

#include <optional>

struct GLFWwindow;

inline constexpr double kDragStripHeight = 30.0;  // window units (ui/ui_scale.h), inclusive

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

enum class DragPhase {
    Idle,        // the left button is up, or went down outside the strip
    Pressed,     // down on the strip; who moves the window is not decided yet
    Following,   // the program moves the window after the pointer
    HandedOver,  // the window manager moves it; ends with the (synthetic) release
};

struct WindowDrag {
    DragPhase phase = DragPhase::Idle;
    double stripHeight = kDragStripHeight;  // the strip in content-area pixels, at the UI's scale
    double cursorX = 0.0;  // the pointer in the content area, as the last event put it
    double cursorY = 0.0;
    WindowPosition window;  // the window's place, as the last event put it
    double grabOffsetX = 0.0;  // the content-area point under the pointer at the press
    double grabOffsetY = 0.0;
    WindowPosition pressWindow;  // the window's place at the press
    WindowPosition target;       // where the grabbed point under the pointer puts the window
    WindowPosition requested;    // the last move asked for (the window's place at the press before any)
    // Set by the release that ends a handed-over drag, until the next press:
    // a release reaching the program then is one the window manager missed.
    bool watchForMissedRelease = false;
};

// True for a content-area y inside the top strip, stripHeight pixels high.
bool inDragStrip(double cursorY, double stripHeight = kDragStripHeight);

// The left button went down / up. A press starts a drag when the pointer, as
// the events before it left it, is in the strip; the grab point is there.
void windowDragPressed(WindowDrag& drag);
// True when the window manager must be told to drop the move it was handed:
// the button came up before it took the pointer, so this release reached the
// program instead, and the manager would move the window until the next click.
bool windowDragReleased(WindowDrag& drag);

// The pointer moved to a content-area position (relative to the window's
// place as the events before it left it).
void windowDragCursorMoved(WindowDrag& drag, double cursorX, double cursorY);

// The window was moved to `to`. While the program drags, the pointer stayed
// where it was on the screen, so its place in the window shifts the other
// way: true when it did (the caller then tells GLFW, whose own idea of the
// pointer would otherwise be stale and hide the next move of the same size).
bool windowDragWindowMoved(WindowDrag& drag, WindowPosition to);

// Who moves the window after a press: the window manager took it, and the
// program asks for no move of its own; or none offered, and the program
// follows the pointer itself.
void windowDragHandedOver(WindowDrag& drag);
void windowDragFollowedByProgram(WindowDrag& drag);

// Where the window goes so that the grabbed point sits under the pointer:
// window + (cursor - grab offset), truncated toward zero.
WindowPosition draggedWindowPosition(const WindowDrag& drag, WindowPosition window, double cursorX,
                                     double cursorY);

// The root position of the pointer at the press (for the window manager).
WindowPosition pressPointerOnScreen(const WindowDrag& drag);

// The move to ask for now: the target, when it differs from the last one asked
// for (also after the release, for the steps that came before it).
std::optional<WindowPosition> takeWindowMove(WindowDrag& drag);

// --- On the real window ---

// Chains the drag's mouse-button, cursor and window-position callbacks to
// those installed before. Install before the UI back-end, which chains to them.
void installWindowDragCallbacks(GLFWwindow* window);

// After every read of events: decides who moves the window after a new press
// (handing it to the window manager when one offers) and asks for the move
// the pointer wants. Does nothing while no button is down on the strip.
void runWindowDrag(GLFWwindow* window);

// True while the program moves the window itself (frames at the full rate).
bool windowDragFollowsPointer();
