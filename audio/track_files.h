// Adding and removing audio files in the track list.
#pragma once

#include <string>

// Appends one row for path: id = path, display name, probed duration.
void addTrack(const std::string& path);
// The text after the last '/' or '\\', cut before its last '.'.
std::string trackDisplayName(const std::string& path);
// Removes the chosen row when it is an added file.
void removeSelectedAddedTrack();
