// Losing the display (the X server killed, a remote session dropped, a
// compositor that crashed) ends Tessra in order instead of in Xlib's exit(),
// which would run the process's destructors with its threads still running
// and abort.
//
// Xlib calls its IO error handlers when a connection breaks; these note the
// loss and return, so Xlib's calls then fail instead of exiting. The frame
// loop stops at its next check; main then closes what needs no display and
// ends the process. Program thread only, except displayLost(), which any
// thread may read.
#pragma once

// Xlib's Display, named without Xlib.h: its macros (None, Status, ...) would
// clash with the program's own names wherever this header is included.
struct _XDisplay;

// Watches GLFW's connection; after glfwInit.
void watchGlfwDisplayForLoss();
// Watches a second connection of ours.
void watchForDisplayLoss(_XDisplay* display);

// True once a watched connection has broken.
bool displayLost();
