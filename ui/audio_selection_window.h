// The "Audio Selection" track list under the Audio Player: one row per track
// with its duration; a click chooses, a double click plays, "+" adds a file and
// "-" removes the chosen added file.
#pragma once

void drawAudioSelectionWindow();
