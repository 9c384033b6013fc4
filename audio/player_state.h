// The player: the built-in track table, the playable rows (built-in first, then
// files the user added), the chosen row, the now-playing title, the transport
// flags, the volume and mute the user set, and what the seek bar and the
// spectrum show. One process-wide object, owned by the player controller.
// Program thread only.
//
// Player states:
//   state              | currentIndex | selectedId | isPlaying | nowPlayingTitle
//   -------------------+--------------+------------+-----------+-------------------
//   nothing chosen     | -1           | ""         | false     | "No Track Loaded"
//   chosen, stopped    | row          | row's id   | false     | "No Track Loaded"
//   playing            | row          | row's id   | true      | the row's title
// Pausing does not change isPlaying. A play that fails leaves "chosen, stopped".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_engine.h"

// A row of the built-in table.
struct TrackEntry {
    std::string title;
    std::string durationText;  // "m:ss"
};

// One playable row of the list.
struct TrackRecord {
    std::string id;            // the title for a built-in track, the full path for an added file
    std::string title;         // what the list shows, drawn verbatim
    std::string durationText;  // "m:ss", or "--:--" when the file cannot be measured; "" while pending
    bool builtIn = false;
    bool durationPending = false;  // restored from a previous run, not measured yet
};

constexpr int kBuiltInTrackCount = 3;

struct PlayerState {
    std::vector<TrackEntry> builtInTracks;
    std::vector<TrackRecord> tracks;          // built-in rows first, then added files
    int32_t currentIndex = -1;                // chosen row, -1 when none
    bool isExternal = false;                  // chosen row is an added file (index >= 3)
    std::string selectedId;                   // id of the chosen row, "" when none
    float spectrumLevels[kSpectrumBarCount] = {};  // 0..1, read once per update
    float volume = 0.5f;                      // the volume the user set (linear gain, 0..1)
    bool muted = false;                       // the mute the user set
    float elapsedSeconds = 0.0f;              // playback position, read once per update
    std::string nowPlayingTitle = "No Track Loaded";
    bool isPlaying = false;                   // started by play and not stopped since
    bool repeat = false;
    bool repeatAll = false;
    // The seek bar: shown once a track has been played in this run; position
    // and length of the channel of the last play, read once per update.
    bool seekBarShown = false;
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0;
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
