// Files, folders and playlists dropped onto the window become rows, as if
// chosen in the file dialog (see playerAddPaths).
#pragma once

struct GLFWwindow;

// Starts collecting the paths of files dropped on `window`.
void installFileDropHandler(GLFWwindow* window);
// What the window's drop callback does with the paths of one drop: files
// and folders are kept for addDroppedFiles, anything else is ignored.
void queueDroppedFiles(int count, const char** paths);
// Adds the files dropped since the last call, in drop order. Called once per
// UI frame, so the work happens inside the frame like every other action.
void addDroppedFiles();
