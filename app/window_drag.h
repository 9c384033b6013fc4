// Moving the undecorated window by its top strip, which stands in for a title
// bar: a left-button press with the cursor in the top kDragStripHeight units
// starts a drag, and while it lasts the grabbed point of the window follows the
// cursor. Program thread only.
#pragma once

struct GLFWwindow;

inline constexpr double kDragStripHeight = 30.0;  // content-area units, inclusive

struct WindowDrag {
    bool dragActive = false;
    double grabOffsetX = 0.0;  // cursor position in the content area when the drag began
    double grabOffsetY = 0.0;
};

struct WindowPosition {
    int x = 0;
    int y = 0;
};

// Starts or ends a drag from the left button's state and the cursor position
// (content-area coordinates). Repeated every frame, so holding the button and
// moving into the strip also starts a drag; only the cursor's y matters.
void updateWindowDrag(WindowDrag& drag, bool leftButtonPressed, double cursorX, double cursorY);

// Where the window goes so that the grabbed point sits under the cursor again:
// window position + (cursor - grab offset), truncated toward zero.
WindowPosition draggedWindowPosition(const WindowDrag& drag, WindowPosition window,
                                     double cursorX, double cursorY);

// One frame of dragging on the real window: reads button, cursor and window
// position from GLFW and moves the window while a drag is active.
void runWindowDrag(GLFWwindow* window, WindowDrag& drag);
