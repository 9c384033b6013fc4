// The Dear ImGui layer: set up once after the GL context is current, one UI
// frame built per drawn loop iteration and handed to the presenter
// (frame_presenter.h), which draws what changed over the scene; torn down
// before GLFW ends.
// No "imgui.ini" is ever read or written. Program thread only.
#pragma once

#include "ui/ui_fonts.h"

// Creates the context on mainWindow with the GLFW and OpenGL 3 back-ends and
// the program's style; logs "UI initialized".
void initUi();

// Builds every window of this frame, in a fixed order, up to ImGui's draw
// data; renders nothing. inputQuiet: no window event came for a while, so
// the window's size, focus and pointer are as the last frame saw them.
void buildUiFrame(bool inputQuiet);

// Once per loop iteration, drawn or not: opens (or raises) the file chooser
// when a key asked for it since the last frame, lets the open chooser
// (platform/file_chooser.h) handle its events and, once it was answered with
// a file, adds a row for it. Nothing for a cancel; cheap with no chooser open.
void applyAudioFileChooserAnswer();

// The window's content scale changed (GLFW's callback, or the desktop's
// X resources, app/desktop_scale_watch.h): the next frame lays the UI out
// for it (ui_scale.h), rebuilds the font atlas and its texture before it
// starts, and fits the window's size. Any time outside a frame.
void noteWindowContentScale(float xScale, float yScale);

// True from a note of a new scale until a frame has taken it: the picture on
// screen is out of date.
bool uiScaleChangePending();

void shutdownUi();

// Hands the GL back-end's font texture what an atlas update changed
// (ui_fonts.h): made again from an atlas built anew (when it had been made:
// the back-end's first frame makes it), or given the rows written in place.
void uploadAtlasChange(const AtlasChange& change, bool textureMade);

// Ends the thread that draws glyphs from the system's fonts, which
// shutdownUi() ends too: for an exit that cannot shut the UI down (the
// display is gone).
void stopUiFontDrawing();
