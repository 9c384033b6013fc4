#include "app/desktop_scale_watch.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <cstdlib>

#include "platform/display_loss.h"
#include "ui/ui_layer.h"

namespace {

struct ScaleWatch {
    Display* display = nullptr;  // our own connection, not GLFW's
    float scale = 0.0f;          // the scale the resources gave when last read
};

ScaleWatch gWatch;

// The root window's RESOURCE_MANAGER as it stands now (a round trip).
float readDesktopScale(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long length = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Resources are text of a few kilobytes; 1 MB of it is plenty.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1L << 18,
                                          False, XA_STRING, &type, &format, &length, &remaining, &data);
    const bool text = status == Success && data != nullptr && type == XA_STRING && format == 8;
    const float scale = desktopScaleFromResources(text ? reinterpret_cast<const char*>(data) : nullptr);
    if (data != nullptr) XFree(data);
    return scale;
}

}  // namespace

float desktopScaleFromResources(const char* resources) {
    if (resources == nullptr) return 1.0f;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 1.0f;
    float scale = 1.0f;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        char* end = nullptr;
        const double dpi = std::strtod(value.addr, &end);
        if (end != value.addr && dpi > 0.0) scale = static_cast<float>(dpi / 96.0);
    }
    XrmDestroyDatabase(database);
    return scale;
}

void openDesktopScaleWatch() {
    if (glfwGetX11Display() == nullptr) return;
    // The same server GLFW talks to: it opened DISPLAY as well.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    watchForDisplayLoss(display);
    gWatch.display = display;
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    // Selected first, then read: a change in between is read again, not lost.
    // A change since GLFW read it at start goes to the UI now.
    gWatch.scale = readDesktopScale(display);
    noteWindowContentScale(gWatch.scale, gWatch.scale);
}

void closeDesktopScaleWatch() {
    if (gWatch.display != nullptr) XCloseDisplay(gWatch.display);
    gWatch = ScaleWatch{};
}

void pollDesktopScaleWatch() {
    ScaleWatch& w = gWatch;
    if (w.display == nullptr) return;
    bool changed = false;
    while (XPending(w.display) > 0) {
        XEvent event;
        XNextEvent(w.display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == XA_RESOURCE_MANAGER) changed = true;
    }
    if (!changed) return;
    const float scale = readDesktopScale(w.display);
    if (scale == w.scale) return;
    w.scale = scale;
    noteWindowContentScale(scale, scale);
}
