// Counts window events (pointer, buttons, wheel, keys, text, focus, enter and
// leave, size changes, expose, dropped files, iconify and restore), so the frame pacer can tell whether anything
// happened while it waited. Install before the UI back-end: it chains to
// callbacks that were installed before it, so both see every event.
// Program thread only.
#pragma once

#include <cstdint>

struct GLFWwindow;

void installInputActivityCallbacks(GLFWwindow* window);

// Grows by at least one per event; only changes matter.
uint64_t inputActivityCount();

// Grows by one per expose: the window system lost some of the window's
// contents, which must be presented again in full.
uint64_t windowExposeCount();

// True while the window manager keeps the window iconified (minimised).
bool windowIconified();
