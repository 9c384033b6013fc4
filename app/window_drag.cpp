#include "app/window_drag.h"

#include <GLFW/glfw3.h>

void updateWindowDrag(WindowDrag& drag, bool leftButtonPressed, double cursorX, double cursorY) {
    if (!leftButtonPressed) {
        drag.dragActive = false;
        return;
    }
    if (!drag.dragActive && cursorY >= 0.0 && cursorY <= kDragStripHeight) {
        drag.dragActive = true;
        drag.grabOffsetX = cursorX;
        drag.grabOffsetY = cursorY;
    }
}

WindowPosition draggedWindowPosition(const WindowDrag& drag, WindowPosition window,
                                     double cursorX, double cursorY) {
    return {static_cast<int>(window.x + (cursorX - drag.grabOffsetX)),
            static_cast<int>(window.y + (cursorY - drag.grabOffsetY))};
}

void runWindowDrag(GLFWwindow* window, WindowDrag& drag) {
    double cursorX = 0.0;
    double cursorY = 0.0;
    const bool pressed = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    // The button's state is GLFW's own; the cursor's is a round trip to the X
    // server, asked only when a press makes it matter.
    if (pressed) glfwGetCursorPos(window, &cursorX, &cursorY);
    updateWindowDrag(drag, pressed, cursorX, cursorY);
    if (!drag.dragActive) return;

    // Read again: the cursor may have moved since the strip test, and the
    // move must use where it is now.
    WindowPosition current;
    glfwGetCursorPos(window, &cursorX, &cursorY);
    glfwGetWindowPos(window, &current.x, &current.y);
    const WindowPosition target = draggedWindowPosition(drag, current, cursorX, cursorY);
    glfwSetWindowPos(window, target.x, target.y);
}
