// More of what a person does at the X server, for the player's process tests:
// double clicks, typing into a dialog, and looking at the pixels on screen.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness/xvfb_session.h"

// Two clicks at (x, y) close enough together for a double click.
void doubleClickAt(XvfbSession& session, int x, int y);

// Types text with the US keyboard map Xvfb starts with (shift where needed).
// ASCII only. Each key is seen by the focused window (waitForInputSeen)
// before the next.
void typeText(XvfbSession& session, const std::string& text);

// Presses a key named by its X keysym name ("Return", "l"), with Control held
// when `control` is set, and lets it go at once; returns once the focused
// window has seen it (waitForInputSeen).
void pressKey(XvfbSession& session, const char* keysymName, bool control = false);

// Gives a window the keyboard focus, as a window manager would when it is
// clicked (Xvfb runs none, and GTK takes keys only in a focused window).
void focusWindow(XvfbSession& session, Window window);

// The top-level windows that are mapped now (for finding a dialog that has
// just opened).
std::vector<Window> mappedTopLevelWindows(XvfbSession& session);

// The largest top-level window mapped that is not in `before` (GTK maps a
// few small helper windows beside a dialog); 0 when none came within ten
// seconds.
Window waitForNewLargeWindow(XvfbSession& session, const std::vector<Window>& before);

// Whether `window` is no longer a mapped top-level window within
// timeoutSeconds (a dialog that closed).
bool waitForWindowGone(XvfbSession& session, Window window, double timeoutSeconds);

struct Rgb {
    uint8_t r, g, b;
};

// The screen's pixels inside a root-relative rectangle, row by row; empty when
// the rectangle cannot be read.
std::vector<Rgb> readScreenPixels(XvfbSession& session, int x, int y, int width, int height);

// How many pixels of two equally sized readings differ; -1 when the sizes differ.
int countDifferentPixels(const std::vector<Rgb>& a, const std::vector<Rgb>& b);

// What a window manager does to minimise a window: WM_STATE set to
// IconicState, then the window unmapped. Xvfb runs no window manager; GLFW
// reads the property change as an iconify.
void iconifyWindow(XvfbSession& session, Window window);
// Unmaps the window without a WM_STATE, as a window manager may do to the
// windows of another desktop, and maps it again.
void unmapWindowPlainly(XvfbSession& session, Window window);
void mapWindowAgain(XvfbSession& session, Window window);

// Maps a black override-redirect window over the whole screen (above every
// other window: all of them become fully obscured) and returns it.
Window coverScreen(XvfbSession& session);
// Destroys the cover: the windows under it are exposed again.
void uncoverScreen(XvfbSession& session, Window cover);

// Writes pixels as a binary PPM (for looking at a screenshot).
bool writePpm(const std::string& path, const std::vector<Rgb>& pixels, int width, int height);
