// Adding and removing audio files in the track list.
#pragma once

#include <string>

// Shows the file chooser; the chosen path (UTF-8) or "" when nothing was chosen.
std::string chooseAudioFile();
// Appends one row for path: id = path, display name, probed duration.
void addTrack(const std::string& path);
// The text after the last '/' or '\\', cut before its last '.'.
std::string trackDisplayName(const std::string& path);
// chooseAudioFile(), then addTrack(path) when a path came back.
void addAudioFile();
// Removes the chosen row when it is an added file.
void removeSelectedAddedTrack();
