// What Tessra shows of itself to desktop media controls (the MPRIS player
// interface on the session bus), worked out from the player's state with no
// bus involved: the exported values, the rules that turn a desktop's request
// into an intent, and the comparison that says which values changed. The
// service (mpris_service.cpp) takes a snapshot once per loop iteration.
//
// Exported playback status:
//   player                                   | status  | metadata
//   -----------------------------------------+---------+------------------------
//   nothing played, or stopped               | Stopped | empty (no current track)
//   isPlaying, channel not paused            | Playing | the track of the last play
//   isPlaying, channel paused                | Paused  | the track of the last play
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/player_intents.h"

enum class MprisPlayback { Stopped, Playing, Paused };

// Track: the Repeat flag (it wins over Repeat All, as at the end of a track).
// Playlist: Repeat All alone.
using MprisLoop = LoopMode;

// The player interface's values that can change while Tessra runs.
struct MprisSnapshot {
    MprisPlayback playback = MprisPlayback::Stopped;
    MprisLoop loop = MprisLoop::None;
    bool shuffle = false;
    double volume = 0.0;     // the volume the user set, linear gain 0..1 (mute is not part of it)
    // Metadata of the current track; trackId "" means there is none and the rest is empty too.
    std::string trackId;     // an object path naming the row
    int64_t lengthUs = 0;    // microseconds; 0 while unknown, and then left out
    std::string title;       // a tagged track's title, else the title the panel shows; valid UTF-8
    std::string url;         // file:// URI of an added file; "" for a built-in track
    std::string artist;      // from the file's tags, valid UTF-8; "" when unknown, and then left out
    std::string album;       // the same
    int trackNumber = 0;     // from the file's tags; 0 when unknown, and then left out
    std::string artUrl;      // file:// URI of the embedded cover's cached copy; "" when none, and then left out
    bool canPlay = false;    // a row is chosen
    bool canPause = false;   // a row is chosen: whether Pause could act on its track, not whether it plays
    bool canSeek = false;    // a track is loaded and its length known
    bool canGoNext = false;  // Next and Previous wrap, so: there are rows
    bool canGoPrevious = false;
    int64_t positionUs = 0;  // 0..lengthUs; not announced (clients ask, or follow Seeked)
};

// The snapshot of `player`; `paused` is whether the channel of the last play is paused.
MprisSnapshot mprisSnapshotOf(const PlayerState& player);

const char* mprisPlaybackName(MprisPlayback playback);
const char* mprisLoopName(MprisLoop loop);
// False (loop untouched) for a name that is not None, Track or Playlist.
bool parseMprisLoop(const std::string& name, MprisLoop& loop);


// The track id of a row: "/org/tessra/track/<row>".
std::string mprisTrackId(int32_t row);

// The file:// URI of a local path (a relative one is taken from the working
// folder); "" when none can be made.
std::string fileUriOf(const std::string& path);
// The local path a file:// URI names, for a URI with no host or "localhost".
// False for any other scheme, a remote host or a malformed URI.
bool localPathOfUri(const std::string& uri, std::string& path);

// What a SetPosition request comes to. (A Seek by an offset is the
// player's own rule: playerSeekBy.)
struct MprisSeek {
    enum class Kind { Ignore, SeekTo } kind = Kind::Ignore;
    uint32_t ms = 0;  // for SeekTo
};
// SetPosition: ignored unless trackId is the current track's and positionUs
// lies within 0..length.
MprisSeek mprisSetPosition(const MprisSnapshot& now, const std::string& trackId, int64_t positionUs);

// The names of the player properties whose values differ between two
// snapshots, in a fixed order (Position is never among them).
std::vector<const char*> mprisChangedProperties(const MprisSnapshot& before, const MprisSnapshot& after);

// True when the position of the same track moved otherwise than by playing
// between two snapshots taken at the given times (seconds): a seek bar click,
// a repeat starting over, a restart. Movements within a quarter second of the
// expected are jitter.
bool mprisPositionJumped(const MprisSnapshot& before, double beforeSeconds, const MprisSnapshot& after,
                         double afterSeconds);
