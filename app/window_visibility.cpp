#include "app/window_visibility.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "platform/display_loss.h"

namespace {

struct VisibilityWatch {
    Display* display = nullptr;  // our own connection, not GLFW's
    Window window = 0;
    bool obscured = false;       // as the last VisibilityNotify said
    bool unmapped = false;       // an UnmapNotify came after the last MapNotify
};

VisibilityWatch gWatch;

void drainEvents() {
    VisibilityWatch& w = gWatch;
    while (XPending(w.display) > 0) {
        XEvent event;
        XNextEvent(w.display, &event);
        if (event.type == VisibilityNotify && event.xvisibility.window == w.window)
            w.obscured = event.xvisibility.state == VisibilityFullyObscured;
        // An unmapped window gets no visibility events: it is simply not there.
        if (event.type == UnmapNotify && event.xunmap.window == w.window) w.unmapped = true;
        if (event.type == MapNotify && event.xmap.window == w.window) w.unmapped = false;
    }
}

}  // namespace

void openWindowVisibilityWatch(GLFWwindow* window) {
    if (glfwGetX11Display() == nullptr) return;
    const Window x11Window = glfwGetX11Window(window);
    if (x11Window == 0) return;
    // The same server GLFW talks to: it opened DISPLAY as well.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    watchForDisplayLoss(display);
    gWatch.display = display;
    gWatch.window = x11Window;
    XSelectInput(display, x11Window, VisibilityChangeMask | StructureNotifyMask);
    XFlush(display);
}

void closeWindowVisibilityWatch() {
    if (gWatch.display != nullptr) XCloseDisplay(gWatch.display);
    gWatch = VisibilityWatch{};
}

void pollWindowVisibility() {
    if (gWatch.display != nullptr) drainEvents();
}

void windowVisibilitySettled() {
    if (gWatch.display == nullptr) return;
    XSync(gWatch.display, False);
    drainEvents();
}

bool windowFullyObscured() { return gWatch.obscured || gWatch.unmapped; }
