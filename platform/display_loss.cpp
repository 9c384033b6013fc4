#include "platform/display_loss.h"

#include <X11/Xlib.h>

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

void watchForDisplayLoss(Display* display) {
    XSetIOErrorHandler(noteIOError);
    if (display != nullptr) XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

bool displayLost() { return gLost.load(); }
