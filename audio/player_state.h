// The player: the built-in track table, the playable rows (built-in first, then
// files the user added), the chosen row, the now-playing title and the
// transport flags the windows show. One process-wide object, built before
// main(). Program thread only.
//
// Player states:
//   state              | currentIndex | selectedId | isPlaying | nowPlayingTitle
//   -------------------+--------------+------------+-----------+-------------------
//   nothing chosen     | -1           | ""         | false     | "No Track Loaded"
//   chosen, stopped    | row          | row's id   | false     | "No Track Loaded"
//   playing            | row          | row's id   | true      | the row's title
// Pausing does not change isPlaying.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_engine.h"

struct TrackEntry {
    std::string title;
    std::string durationText;  // "m:ss"
};

constexpr int kBuiltInTrackCount = 3;

struct PlayerState {
    std::vector<TrackEntry> builtInTracks;
    // Parallel lists, always of equal length: one entry per playable row.
    std::vector<std::string> trackIds;        // title for a built-in row, full path for an added row
    int32_t currentIndex = -1;                // chosen row, -1 when none
    bool isExternal = false;                  // chosen row is an added file (index >= 3)
    std::string selectedId;                   // id of the chosen row, "" when none
    float spectrumLevels[kSpectrumBarCount] = {};  // 0..1, refreshed every frame
    float volume = 0.5f;                      // the volume slider's value (linear gain)
    bool muted = false;
    float elapsedSeconds = 0.0f;              // playback position, written by the seek bar
    std::string nowPlayingTitle = "No Track Loaded";
    bool isPlaying = false;                   // started by play and not stopped since
    bool repeat = false;
    bool repeatAll = false;
    std::vector<std::string> trackTitles;     // display text of each row
    std::vector<std::string> trackDurations;  // "m:ss" or "--:--"
};

// The one player state.
PlayerState& playerState();

// Resets the player to its start-up state (three built-in rows, nothing
// chosen). Used at construction and by tests.
void resetPlayerState(PlayerState& state);

// Title -> first byte / byte count of the embedded MP3 data.
const std::map<std::string, const unsigned char*>& embeddedTrackData();
const std::map<std::string, uint64_t>& embeddedTrackSizes();

// Makes the built-in track `id` the engine's loaded sound and records its
// measured duration in the row's duration text. False (after logging why) when
// the engine's sound was left as it was.
bool loadEmbeddedTrack(const std::string& id);
