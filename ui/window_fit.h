// Keeps the main window exactly as tall as the panels stacked in it. The width
// and the top-left corner never change here.
#pragma once

#include "ui/ui_state.h"

// The Audio Player window's bottom edge: a 27-unit menu bar and a 200-unit player.
inline constexpr int kPlayerBottom = 227;
// The Audio Selection window under the player.
inline constexpr int kAudioSelectionHeight = 200;

// 227, plus the Audio Selection window while shown, plus the Debug Console's
// height while shown.
int fittedWindowHeight(const UiState& state);

// Sets mainWindow's height to fittedWindowHeight(uiState()), keeping its
// width. Called every time, even when nothing changed.
void fitWindowHeight();
