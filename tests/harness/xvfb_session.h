// A private X server for tests: each session starts its own Xvfb on a display
// number the server picks itself (-displayfd), so tests run in parallel
// without clashing, and keeps an Xlib connection to it for looking at windows
// and for driving the pointer through XTest, the same way a person's mouse
// reaches the program.
//
//   XvfbSession xvfb;
//   std::string error;
//   if (!startXvfb(xvfb, error)) FAIL() << error;
//   Window w = waitForWindow(xvfb, "Tessra", 10.0);
//   ...
//   stopXvfb(xvfb);   // safe on a session that never started
//
// The screen is 1920x1080x24 with GLX; clients should set
// LIBGL_ALWAYS_SOFTWARE=1 so Mesa's llvmpipe gives them OpenGL 3.3 core.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <string>

inline constexpr int kXvfbScreenWidth = 1920;
inline constexpr int kXvfbScreenHeight = 1080;

struct XvfbSession {
    pid_t pid = -1;              // the Xvfb process; -1 when not running
    std::string displayName;     // ":N", for a client's DISPLAY
    Display* display = nullptr;  // the harness's own connection
    // A second connection that listens on the root window for the answers to
    // _NET_WM_PING (see waitForInputSeen); kept apart so the events it must
    // select never pile up on the main connection.
    Display* answers = nullptr;
    long pingSerial = 0;         // tags each ping so a late answer is not taken for a newer one
};

// Starts Xvfb and connects to it. On failure, error says why and nothing is
// left running.
bool startXvfb(XvfbSession& session, std::string& error);

// Closes the connection and ends the server.
void stopXvfb(XvfbSession& session);

// Replaces the server's X resources (the root window's RESOURCE_MANAGER, as
// xrdb sets it), e.g. "Xft.dpi:\t192\n" for a desktop at twice the scale.
// Clients read them when they connect: set them before starting one.
void setXResources(XvfbSession& session, const std::string& resources);

// Root-relative position and size of a window's content area.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The mapped top-level windows whose title (WM_NAME) is exactly `title`.
int countWindowsTitled(XvfbSession& session, const std::string& title);
// The first such window, or 0 when none is mapped.
Window findWindowTitled(XvfbSession& session, const std::string& title);
// Polls until such a window is mapped; 0 after timeoutSeconds.
Window waitForWindow(XvfbSession& session, const std::string& title, double timeoutSeconds);

// Polls until no mapped window has the title (true), or timeoutSeconds pass.
// A killed client's window outlives the process until the server notices.
bool waitForNoWindowTitled(XvfbSession& session, const std::string& title, double timeoutSeconds);

// False when the window no longer exists.
bool readWindowGeometry(XvfbSession& session, Window window, WindowGeometry& geometry);

// Polls the window's geometry until `accept` returns true for it (true), or
// until timeoutSeconds pass (false). `last` holds the last geometry read.
bool waitForGeometry(XvfbSession& session, Window window,
                     const std::function<bool(const WindowGeometry&)>& accept,
                     double timeoutSeconds, WindowGeometry& last);

// Pointer and button through XTest, in root coordinates. Each call is flushed
// to the server before it returns, so the event is already queued for the
// client that gets it; these do not wait for that client to read it.
void movePointer(XvfbSession& session, int x, int y);
void pressLeftButton(XvfbSession& session);
void releaseLeftButton(XvfbSession& session);
// Moves there, then presses and releases the left button, waiting after each
// step until the window under the pointer has seen it (waitForInputSeen), so
// the program sees hover, press and release in frames of their own.
void clickAt(XvfbSession& session, int x, int y);

// The top-level window (a child of the root) under a root point, or 0.
Window topLevelWindowAt(XvfbSession& session, int x, int y);
// The top-level window that holds the keyboard focus; with the focus
// following the pointer (no window manager sets one), the one under it.
Window topLevelWindowWithFocus(XvfbSession& session);

// Waits until the program that owns `window` has read every event the server
// sent it so far and gone round its event loop since, by sending it
// _NET_WM_PING (as a window manager does) and waiting for the answer, three
// times in a row: the first answer says the events before it were read, the
// later ones come from later turns of the loop, after the frame that took
// them in was built. The wait also ends when a window that was mapped no
// longer is (the program closed it, or exited), or when a new top-level
// window is mapped (the input opened a dialog, whose modal loop answers
// nothing for the window under it). False only when the program answered
// nothing within timeoutSeconds. A window that does not take pings (no
// _NET_WM_PING in its WM_PROTOCOLS) gets a short pause instead.
//
// GTK answers a ping when it reads it, which it does only once the events
// before it have been handled; what a handler starts for later (a location
// bar shown on the next frame, a file looked up in the background) is not
// covered: wait for its effect on screen.
bool waitForInputSeen(XvfbSession& session, Window window, double timeoutSeconds = 10.0);
// The same for a button or a key, which the program keeps until a frame takes
// it (unlike the pointer's position, which a frame reads from the server):
// two answers are enough, so a double click's steps stay close together.
bool waitForPressSeen(XvfbSession& session, Window window, double timeoutSeconds = 10.0);

// Asks the window to close the way a window manager does: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW.
void sendCloseRequest(XvfbSession& session, Window window);

// Sleeps for the given time: a poll's interval, or a stretch of the program's
// own time that a test measures (never a stand-in for a condition).
void pauseSeconds(double seconds);
