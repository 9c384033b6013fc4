// Keeps the main window exactly as large as the panels stacked in it, at the
// UI's scale (ui_scale.h). The top-left corner never changes here.
#pragma once

#include "ui/panel_layout.h"
#include "ui/ui_state.h"

// The bottom of the player and, while shown, the Audio Selection window under
// it: where the Debug Console starts. In window units.
int panelsBottom(const UiState& state);

// 227, plus the Audio Selection window while shown, plus the Debug Console's
// height while shown. In window units.
int fittedWindowHeight(const UiState& state);

// The window's size in pixels for `state` at `scale`: 1000×454 at 2 with the
// player alone.
struct WindowPixels {
    int width = 0;
    int height = 0;
};
WindowPixels fittedWindowPixels(const UiState& state, float scale);

// Sets mainWindow's size to fittedWindowPixels(uiState(), uiScale()) when it
// differs from the size the frame was built for.
void fitWindowSize();
