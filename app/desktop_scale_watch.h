// The desktop's scale as X11 desktops set it: "Xft.dpi" in the X resources
// (the root window's RESOURCE_MANAGER, which xrdb and the settings daemons
// write), over 96. GLFW 3.3 reads it once, when it starts, and never reports
// a change on X11, so a change while running is watched for here: a
// connection of our own selects PropertyChangeMask on the root window and is
// read without blocking once per loop iteration (the loop's wait does not
// watch it, so a change is seen within one idle wait). Each new value goes to
// the UI as a content scale (ui_layer.h). Anything but X11: nothing is
// watched. Program thread only.
#pragma once

// The scale a RESOURCE_MANAGER string gives: its Xft.dpi over 96, or 1 when
// it has none or one that is not a positive number (as GLFW reads it).
float desktopScaleFromResources(const char* resources);

// Opens the connection; safe to call without X11.
void openDesktopScaleWatch();
// Safe when it never opened.
void closeDesktopScaleWatch();

// Reads what the server has sent so far, without waiting; a changed
// RESOURCE_MANAGER whose scale differs from the last is handed to the UI.
void pollDesktopScaleWatch();
