// The player as the rest of the program sees it: a read-only view of the
// rows, the chosen row, what plays and where, the volume and mute the user
// set, the repeat modes and the spectrum. The controller (player_intents.h)
// is the only writer; windows, keys, the session and the desktop service
// read it here and change it only through intents.
//
// Player states:
//   state              | currentIndex | isPlaying | opening | title (nowPlayingTitle)
//   -------------------+--------------+-----------+---------+------------------------
//   nothing chosen     | -1           | false     | false   | "No Track Loaded"
//   chosen, stopped    | row          | false     | false   | "No Track Loaded"
//   opening a file     | row          | false     | true    | "No Track Loaded"
//   playing            | row          | true      | false   | the row's title
// Pausing does not change isPlaying (paused says it). A play that fails
// leaves "chosen, stopped". Program thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/replay_gain.h"  // the plain ReplayGain types the view holds

inline constexpr int kSpectrumBarCount = 20;
inline constexpr int kBuiltInTrackCount = 3;

// What the list is sorted by. AsAdded is the unsorted list: the built-in tracks
// first, then the added files in the order they were added (or dragged to).
enum class TrackSortField { AsAdded, Title, Artist, Album, Length, FileName };
struct TrackSort {
    TrackSortField field = TrackSortField::AsAdded;
    bool descending = false;
    bool operator==(const TrackSort&) const = default;
};

// One playable row of the list.
struct TrackRecord {
    std::string id;            // the title for a built-in track, the full path for an added file
    std::string title;         // what the list shows, drawn verbatim
    std::string durationText;  // "m:ss", or "--:--" when the file cannot be measured; "" while pending
    uint64_t key = 0;          // unique for the run, given in the order rows are added: names the row to background work

    // What the file's tags say, read in the background; empty (0) when the
    // file has none or they are not read yet. `title` above is what shows.
    std::string tagTitle;
    std::string artist;
    std::string album;
    int trackNumber = 0;
    int year = 0;
    uint32_t lengthMs = 0;     // the measured length; 0 while pending or when it cannot be measured
    bool builtIn = false;
    bool durationPending = false;  // not measured yet (measured in the background)
    std::string coverPath;     // the embedded cover as a file in the cover cache, "" when none
    std::string missingReason; // not empty: a listed file that is not there, and why (the row is greyed)
    ReplayGainTags replayGain; // the file's ReplayGain values, read with its tags; none for a built-in track

    // The row's place in the unsorted list: ranks rise down that list (with
    // gaps), so a sort can be undone. Kept by the controller.
    uint64_t unsortedRank = 0;
    // Title, tag title, artist, album and file name folded for the filter,
    // empty when they are all ASCII (track_filter.h); kept by the controller
    // whenever they change.
    std::string searchText;
};

// An add of files, folders or playlists on its way in (playerAddPaths).
struct AddProgress {
    bool running = false;  // rows are still coming; playerCancelAdding stops them
    size_t added = 0;      // rows it has added so far
    size_t estimate = 0;   // about how many it will add in all; 0 while that is not known yet
};

struct PlayerState {
    std::vector<TrackRecord> tracks;   // built-in rows first, then added files
    uint64_t listRevision = 0;         // grows whenever a row is added, removed or moved
    int32_t currentIndex = -1;         // the chosen row, -1 when none
    bool isPlaying = false;            // started by play and not stopped since
    bool paused = false;               // the playing track is paused
    bool opening = false;              // the chosen added file is being opened to play
    float volume = 0.5f;               // the volume the user set (linear gain, 0..1)
    bool muted = false;                // the mute the user set
    bool repeat = false;
    bool repeatAll = false;
    bool shuffle = false;              // Next and the end of a track follow a shuffled pass over the rows
    bool playOn = false;               // the end of a row goes on to the next one, stopping after the last
    ReplayGainSettings replayGain;     // how the files' loudness tags set their gain (replay_gain.h)
    bool resumeAtStart = false;        // the next start picks up the row and place this run ends on
    bool resumeTrying = false;         // this start began to resume the chosen row and has not played it yet
    TrackSort sort;                    // what the list was last sorted by; AsAdded: the unsorted order
    // The filter as typed, and with one the rows that match it, in list
    // order. The list shows the filtered rows; playback keeps to the whole
    // list (Next, Previous, the end of a track and shuffle ignore the filter).
    std::string filterText;
    std::vector<int32_t> filteredRows;  // indexes into tracks; unused while filterText is ""
    // The seek bar: shown once a track has been played in this run; position
    // and length (milliseconds) of the channel of the last play, read once
    // per update. The position is 0 once stopped.
    bool seekBarShown = false;
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0;
    float spectrumLevels[kSpectrumBarCount] = {};  // 0..1, read once per update
    AddProgress adding;                // the add in progress, if any
    size_t rowsToMeasure = 0;          // rows whose length and tags are still to be read
};

// The view of the current player.
const PlayerState& playerState();

// Where Resume at Start picks up: the row and the place in it at the last
// exit. Kept in the settings; the player is handed it at the start.
struct ResumePoint {
    std::string track;        // the row's id (an added file's path, a built-in track's title); "" for none
    uint32_t positionMs = 0;  // where it was, when it was playing
    bool playing = false;     // it was playing (paused or not) at exit
    bool paused = false;      // it was playing but paused: it comes back paused there
    bool tried = false;       // a start began to resume it and never saw it play: not tried again
    bool operator==(const ResumePoint&) const = default;
};

// How many rows the list shows, and the index into tracks of the i-th of them:
// the filtered rows with a filter, every row without.
int32_t shownRowCount(const PlayerState& player);
int32_t shownRowAt(const PlayerState& player, int32_t i);

// The chosen row's id (selectedId), "" when none is chosen.
const std::string& chosenRowId(const PlayerState& player);
// The chosen row is an added file.
bool chosenRowIsAdded(const PlayerState& player);
// The line the list shows while an add runs: "Adding 3,412 of about
// 10,000 …", or "Adding 12 …" while the total is not known yet; thousands
// are separated by commas.
std::string addProgressText(const AddProgress& adding);
// What the panel's title shows: the playing row's title (a built-in track's
// name, a tagged file's "Artist – Title", an untagged file's stem), else
// "No Track Loaded".
std::string nowPlayingTitle(const PlayerState& player);
