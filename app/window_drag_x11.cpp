// The window drag on the real window: GLFW's callbacks feed the events to the
// logic in window_drag.cpp, and runWindowDrag acts on it through GLFW and,
// for the window manager's part, through Xlib on GLFW's own connection.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>

#include <cstring>

#include "app/test_dump.h"
#include "app/window_drag.h"
#include "platform/display_loss.h"
#include "ui/ui_scale.h"

namespace {

// Program thread only, like every GLFW callback.
WindowDrag gDrag;
GLFWmousebuttonfun gEarlierButton = nullptr;
GLFWcursorposfun gEarlierCursor = nullptr;
GLFWwindowposfun gEarlierPosition = nullptr;

// _NET_WM_MOVERESIZE's direction for a move, and the source for a program
// acting on the user's own press.
constexpr long kMoveResizeMove = 8;
constexpr long kMoveResizeCancel = 11;
constexpr long kSourceApplication = 1;

int gXErrors = 0;  // errors while trapXErrors runs

int countXError(Display*, XErrorEvent*) {
    ++gXErrors;
    return 0;
}

// Runs `ask` with X errors counted instead of fatal (Xlib's default handler
// exits): a window named by a property may be gone by the time it is asked
// about. True when no request failed.
template <typename Ask>
bool trapXErrors(Display* display, Ask ask) {
    XSync(display, False);
    gXErrors = 0;
    const XErrorHandler earlier = XSetErrorHandler(countXError);
    ask();
    XSync(display, False);
    XSetErrorHandler(earlier);
    return gXErrors == 0;
}

// Hands a 32-bit list property's values to `use`; nothing when the property
// is missing or of another type.
template <typename Use>
void readListProperty(Display* display, Window window, Atom property, Atom type, Use use) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && actualType == type && format == 32) {
        use(reinterpret_cast<const unsigned long*>(data), count);
    }
    if (data != nullptr) XFree(data);
}

Window supportingWmCheck(Display* display, Window window, Atom check) {
    Window found = None;
    readListProperty(display, window, check, XA_WINDOW, [&](const unsigned long* values, unsigned long count) {
        if (count >= 1) found = static_cast<Window>(values[0]);
    });
    return found;
}

// A window manager runs (the root's _NET_SUPPORTING_WM_CHECK names a window
// that names itself, so the property is not a dead manager's leftover) and
// lists _NET_WM_MOVERESIZE among what it supports. Asked at each press on the
// strip: a manager can start or stop while the program runs.
bool windowManagerMovesWindows(Display* display) {
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom moveResize = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    bool offered = false;
    const bool answered = trapXErrors(display, [&] {
        const Window manager = supportingWmCheck(display, root, check);
        if (manager == None || supportingWmCheck(display, manager, check) != manager) return;
        readListProperty(display, root, supported, XA_ATOM, [&](const unsigned long* atoms, unsigned long count) {
            for (unsigned long i = 0; i < count && !offered; ++i) offered = atoms[i] == moveResize;
        });
    });
    return answered && offered;
}

// The left button is still down now, as the server sees it. A press and its
// release both read before the loop looked would otherwise hand the manager
// a move with no button to end it: it would follow the pointer until the
// next click.
bool leftButtonStillDown(Display* display, Window window) {
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    return XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) && (mask & Button1Mask) != 0;
}

// A _NET_WM_MOVERESIZE request for our window to the window manager.
void sendMoveResize(Display* display, Window window, WindowPosition pointer, long direction) {
    XEvent message;
    std::memset(&message, 0, sizeof(message));
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = pointer.x;
    message.xclient.data.l[1] = pointer.y;
    message.xclient.data.l[2] = direction;
    message.xclient.data.l[3] = Button1;
    message.xclient.data.l[4] = kSourceApplication;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display);
}

// Gives the move to the window manager, as borderless programs do. The press
// grabbed the pointer for us; it is let go first, or the manager could not
// grab it. The manager then takes the release too: GLFW, and the UI with it,
// would believe the button held until the next press, so a release is put at
// the head of our own event queue, where the next read of events takes it.
// (Should the button come up before the manager grabs the pointer, that real
// release reaches us after this one: onMouseButton then cancels the move.)
void handMoveToWindowManager(Display* display, Window window, WindowPosition pointer) {
    XUngrabPointer(display, CurrentTime);
    sendMoveResize(display, window, pointer, kMoveResizeMove);

    XEvent release;
    std::memset(&release, 0, sizeof(release));
    release.xbutton.type = ButtonRelease;
    release.xbutton.send_event = True;
    release.xbutton.display = display;
    release.xbutton.window = window;
    release.xbutton.root = DefaultRootWindow(display);
    release.xbutton.time = CurrentTime;
    release.xbutton.x = static_cast<int>(gDrag.grabOffsetX);
    release.xbutton.y = static_cast<int>(gDrag.grabOffsetY);
    release.xbutton.x_root = pointer.x;
    release.xbutton.y_root = pointer.y;
    release.xbutton.state = Button1Mask;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    XPutBackEvent(display, &release);
}

// After the program moved the window under a still pointer: X sends no motion
// for that, so GLFW still holds the pointer's old place in the window and
// would drop the next motion that lands there (it reports only changes). A
// motion to where the pointer now is, at the head of the queue, puts GLFW
// right; it comes back through onCursorPos and leaves the target as it is.
void tellGlfwThePointerStayed(GLFWwindow* glfwWindow) {
    Display* display = glfwGetX11Display();
    if (display == nullptr) return;
    XEvent motion;
    std::memset(&motion, 0, sizeof(motion));
    motion.xmotion.type = MotionNotify;
    motion.xmotion.send_event = True;
    motion.xmotion.display = display;
    motion.xmotion.window = glfwGetX11Window(glfwWindow);
    motion.xmotion.root = DefaultRootWindow(display);
    motion.xmotion.time = CurrentTime;
    motion.xmotion.x = static_cast<int>(gDrag.cursorX);
    motion.xmotion.y = static_cast<int>(gDrag.cursorY);
    motion.xmotion.x_root = gDrag.window.x + motion.xmotion.x;
    motion.xmotion.y_root = gDrag.window.y + motion.xmotion.y;
    motion.xmotion.state = Button1Mask;
    motion.xmotion.is_hint = NotifyNormal;
    motion.xmotion.same_screen = True;
    XPutBackEvent(display, &motion);
}

void onMouseButton(GLFWwindow* window, int button, int action, int mods) {
    if (gEarlierButton != nullptr) gEarlierButton(window, button, action, mods);
    if (button != GLFW_MOUSE_BUTTON_LEFT) return;
    if (action == GLFW_PRESS) {
        // The menu bar the strip stands for grows with the scale.
        gDrag.stripHeight = uiPixels(static_cast<float>(kDragStripHeight));
        windowDragPressed(gDrag);
    } else if (action == GLFW_RELEASE && windowDragReleased(gDrag)) {
        if (Display* display = glfwGetX11Display())
            sendMoveResize(display, glfwGetX11Window(window), pressPointerOnScreen(gDrag), kMoveResizeCancel);
    }
}

void onCursorPos(GLFWwindow* window, double x, double y) {
    if (gEarlierCursor != nullptr) gEarlierCursor(window, x, y);
    windowDragCursorMoved(gDrag, x, y);
}

void onWindowPos(GLFWwindow* window, int x, int y) {
    if (gEarlierPosition != nullptr) gEarlierPosition(window, x, y);
    if (windowDragWindowMoved(gDrag, {x, y})) tellGlfwThePointerStayed(window);
}

}  // namespace

void installWindowDragCallbacks(GLFWwindow* window) {
    glfwGetWindowPos(window, &gDrag.window.x, &gDrag.window.y);
    gEarlierButton = glfwSetMouseButtonCallback(window, onMouseButton);
    gEarlierCursor = glfwSetCursorPosCallback(window, onCursorPos);
    gEarlierPosition = glfwSetWindowPosCallback(window, onWindowPos);
}

void runWindowDrag(GLFWwindow* window) {
    // With the display gone every request would fail: the loop is ending.
    if (displayLost()) return;
    if (gDrag.phase == DragPhase::Pressed) {
        Display* display = glfwGetX11Display();
        const Window xWindow = display != nullptr ? glfwGetX11Window(window) : None;
        if (display != nullptr && windowManagerMovesWindows(display) && leftButtonStillDown(display, xWindow)) {
            handMoveToWindowManager(display, xWindow, pressPointerOnScreen(gDrag));
            windowDragHandedOver(gDrag);
            noteWindowDragHandOverForTests();
        } else {
            windowDragFollowedByProgram(gDrag);
        }
    }
    if (const std::optional<WindowPosition> move = takeWindowMove(gDrag)) {
        glfwSetWindowPos(window, move->x, move->y);
        noteWindowMoveForTests();
    }
}

bool windowDragFollowsPointer() { return gDrag.phase == DragPhase::Pressed || gDrag.phase == DragPhase::Following; }
