// Losing the display (the X server killed, a remote session dropped, a
// compositor that crashed) ends Tessra in order instead of in Xlib's exit(),
// which would run the process's destructors with its threads still running
// and abort, or in the _exit() of a library's own handler (GDK installs one
// when GTK starts), which would leave no word and no settings behind.
//
// Xlib calls its IO error handlers when a connection breaks; these note the
// loss and return, so Xlib's calls then fail instead of exiting. The frame
// loop stops at its next check; main then closes what needs no display and
// ends the process. Every connection the program opens is watched: GLFW's,
// the window watches' own, and GDK's once the file chooser has started GTK,
// so whichever notices first ends the loop. Program thread only, except
// displayLost(), which any thread may read.
#pragma once

// Xlib's Display, named without Xlib.h: its macros (None, Status, ...) would
// clash with the program's own names wherever this header is included.
struct _XDisplay;

// Makes ours Xlib's process-wide IO error handler again (a library that
// installed its own since replaced it) and keeps Xlib from exiting when the
// given connection breaks. With nullptr only the first.
void watchForDisplayLoss(_XDisplay* display);

// True once a watched connection has broken.
bool displayLost();
