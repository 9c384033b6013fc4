// The main menu bar, which doubles as the borderless window's title bar: File,
// Options, View and Help switch UiState flags, and the "X" at its right end
// closes the program the same way a close request from the system does.
#pragma once

// Draws the bar, applies chosen items to uiState() and ends by fitting the
// window height, so a panel switched on here gets its room in the same frame.
void drawMainMenuBar();
