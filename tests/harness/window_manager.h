// A real window manager on a test's Xvfb, for the runs that must see how the
// program behaves under one (Xvfb alone runs none).
//
//   WindowManager wm;
//   if (!startWindowManager(xvfb, "/usr/bin/openbox", {"--sm-disable"}, wm, error)) FAIL() << error;
//   Window client = waitForClientWindow(xvfb, "Tessra", 20.0);
//   ...
//   stopWindowManager(wm);   // safe on one that never started
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/harness/xvfb_session.h"

struct WindowManager {
    pid_t pid = -1;      // -1 when not running
    std::string homeDir;  // its private HOME (config, cache), removed when it stops
};

// Starts the program on the session's display with a private HOME and waits
// until it has taken the screen: the root's _NET_SUPPORTING_WM_CHECK names a
// window whose own property names itself. On failure, error says why and
// nothing is left running.
bool startWindowManager(XvfbSession& session, const std::string& program, const std::vector<std::string>& arguments,
                        WindowManager& manager, std::string& error, double timeoutSeconds = 20.0);

void stopWindowManager(WindowManager& manager);

// True when the root's _NET_SUPPORTED lists the atom named `name`.
bool windowManagerSupports(XvfbSession& session, const char* name);

// A round trip through the window manager: asks it for the frame extents of
// a window of the harness's own (_NET_REQUEST_FRAME_EXTENTS) and waits for the
// answer. A manager handles what it is sent in order, so whatever reached it
// before (a program's request sent before that program answered a ping, say)
// has been handled too. False when no answer came within timeoutSeconds.
bool waitForWindowManagerRoundTrip(XvfbSession& session, double timeoutSeconds = 10.0);

// A window manager puts each program's window inside a frame of its own: the
// mapped window titled `title` anywhere below the root, or 0 after
// timeoutSeconds.
Window waitForClientWindow(XvfbSession& session, const std::string& title, double timeoutSeconds);
