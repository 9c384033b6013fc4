// Keeps the main window exactly as tall as the panels stacked in it. The width
// and the top-left corner never change here.
#pragma once

#include "ui/panel_layout.h"
#include "ui/ui_state.h"

// The bottom of the player and, while shown, the Audio Selection window under
// it: where the Debug Console starts.
int panelsBottom(const UiState& state);

// 227, plus the Audio Selection window while shown, plus the Debug Console's
// height while shown.
int fittedWindowHeight(const UiState& state);

// Sets mainWindow's height to fittedWindowHeight(uiState()), keeping its
// width. Called every time, even when nothing changed.
void fitWindowHeight();
