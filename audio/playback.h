// Playback control: choose, play, stop, skip, end of track, repeat modes.
// Acts on playerState() and the engine's primitives. Program thread only.
#pragma once

#include <cstdint>
#include <string>

void stopPlayback();
void playSelected();
void chooseRow(int32_t index);
void nextTrack();
void previousTrack();
void onTrackFinished();
void seekTo(uint32_t ms);
void toggleRepeat();
void toggleRepeatAll();

// The text of `path` after its last '/' or '\\' (all of it when there is neither).
std::string pathFileName(const std::string& path);

// The file name of `path` (after the last '/' or '\\') without its extension;
// a name whose only '.' is its first character, and "." and "..", stay whole.
std::string pathStem(const std::string& path);
