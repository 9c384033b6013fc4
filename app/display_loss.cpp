#include "app/display_loss.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <atomic>

namespace {

std::atomic<bool> gLost{false};

// Called first; Xlib's default prints a line of its own and exits.
int noteIOError(Display*) {
    gLost = true;
    return 0;
}

// Called next; Xlib's default exits. Returning lets the loop end in order.
void keepRunning(Display*, void*) { gLost = true; }

}  // namespace

void watchGlfwDisplayForLoss() { watchForDisplayLoss(glfwGetX11Display()); }

void watchForDisplayLoss(Display* display) {
    if (display == nullptr) return;
    XSetIOErrorHandler(noteIOError);
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

bool displayLost() { return gLost.load(); }
