// Termination signals (SIGTERM at logout or from `kill`, SIGINT from a
// terminal's Ctrl+C, SIGHUP when the terminal goes) close Tessra the way its
// close button does, so the window position and the settings are written.
//
// The signals are blocked in the thread that starts the watch, and so in
// every thread started after it; one watch thread takes them from a signalfd.
// The first asks the program thread to close (closeRequestedBySignal, and a
// wake so a waiting loop sees it at once); a second, while the first is being
// handled, ends the process at once, as the signal would have.
//
// Threads: startSignalWatch, setSignalWake, stopSignalWatch and
// endAsSignalled run on the program thread; the watch thread only reads the
// signalfd, stores the signal and calls the wake.
#pragma once

#include <functional>

// Blocks the three signals in the calling thread and starts the watch. Call
// before any other thread exists. False (signals left as they were) when the
// watch cannot be set up.
bool startSignalWatch();

// What to call, from the watch thread, when a first signal arrives (the
// program passes glfwPostEmptyEvent once GLFW is up). Replaces the one before,
// and returns only once a call of it under way has finished: after
// setSignalWake(nullptr) the old wake is no longer running and never runs
// again (the program clears it so before it ends GLFW).
void setSignalWake(std::function<void()> wake);

// The signal that asked the program to close, 0 while none has.
int closeRequestedBySignal();

// Stops and joins the watch thread. Safe when it never started.
void stopSignalWatch();

// After an orderly shutdown that a signal asked for: ends the process by that
// signal's default action, so whoever started Tessra sees how it ended.
[[noreturn]] void endAsSignalled(int signal);
