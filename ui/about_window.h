// The About window: name, version and author, with a Close button.
#pragma once

inline constexpr const char* kAuthorName = "Ilse Marwood";

// Drawn while uiState().showAbout is set; Close clears it.
void drawAboutWindow();
