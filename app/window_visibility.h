// Whether other windows cover the main window entirely, or it is unmapped
// without being iconified (a window manager may do that to the windows of
// another desktop). GLFW reports iconify but neither of these, so the X
// server is asked directly: a second connection of our own selects
// VisibilityChangeMask and StructureNotifyMask on GLFW's window. Event masks
// are kept per client, so this neither changes what GLFW's connection
// receives nor takes events from GLFW's queue; and GLFW's event loop never
// sees our connection.
//
// Our connection is read without blocking once per loop iteration. A window
// that is uncovered is also sent Expose on GLFW's connection, which wakes the
// loop's wait; the loop then asks here again with windowVisibilitySettled()
// so that a change the server sent just before the expose is not missed.
// Anything but X11 (or no second connection): never reported covered.
// Program thread only.
#pragma once

struct GLFWwindow;

// Opens the connection and starts watching window. Safe to call without X11.
void openWindowVisibilityWatch(GLFWwindow* window);
// Safe when it never opened.
void closeWindowVisibilityWatch();

// Reads what the server has sent so far, without waiting.
void pollWindowVisibility();
// A round trip to the server first, then as pollWindowVisibility: every
// change the server made before now is seen.
void windowVisibilitySettled();

// True while the last visibility event said VisibilityFullyObscured, or the
// window is unmapped: nothing of it can be seen.
bool windowFullyObscured();
