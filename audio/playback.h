// Playback control: choose, play, stop, skip, end of track, repeat modes, and
// adding and removing rows. The player's rules, acting on its context and the
// engine's primitives. Private to audio/; program thread only.
#pragma once

#include <cstdint>
#include <string>

struct PlayerController;
struct SoundOpened;

// Where a play starts: its start unless said otherwise (Resume at Start).
struct StartPoint {
    uint32_t ms = 0;      // past the track's end: from its start, with a log line
    bool paused = false;  // starts paused there
};

void stopPlayback(PlayerController& c);
// Plays the chosen row from `from`. A built-in track starts at once; an added
// file is opened on the worker first and starts in finishOpening, so the
// place is applied as the channel starts, never by a seek racing the open.
void playSelected(PlayerController& c, StartPoint from = {});
// The worker's answer to playSelected's open of an added file.
void finishOpening(PlayerController& c, SoundOpened& opened);
void chooseRow(PlayerController& c, int32_t index);
void nextTrack(PlayerController& c);
void previousTrack(PlayerController& c);
void onTrackFinished(PlayerController& c);
// What the end of the playing track leads to by the rules (Repeat, Shuffle,
// Repeat All, Play On), without acting on it: the chosen row loops, the next
// row plays (`row`), or playback stops. May draw the next shuffled pass ahead.
struct TrackEnd {
    enum Kind { Loop, Next, Stop } kind = Stop;
    int32_t row = -1;
};
TrackEnd peekTrackEnd(PlayerController& c);
// Chooses the row the end of a track goes to, as onTrackFinished does
// without Repeat, and returns true; false when playback should stop.
bool chooseRowAfterEnd(PlayerController& c);
// The chosen row's sound now plays on the engine's channel: marks it
// playing, applies Repeat to the channel and logs "<id> is now playing.".
void noteChosenRowPlaying(PlayerController& c);
// The engine's loaded sound is the built-in track `id`: its row shows the
// sound's length, and "<id> loaded successfully." is logged.
void noteEmbeddedTrackLoaded(PlayerController& c, const std::string& id);
void seekTo(PlayerController& c, uint32_t ms);
void toggleRepeat(PlayerController& c);
void toggleRepeatAll(PlayerController& c);
// Switches shuffle on or off (logging it) when it differs.
void setShuffle(PlayerController& c, bool on);
// Switches Play On on or off (logging it) when it differs.
void setPlayOn(PlayerController& c, bool on);
// Switches Resume at Start on or off (logging it) when it differs.
void setResumeAtStart(PlayerController& c, bool on);
// Makes the built-in track `id` the engine's loaded sound and records its
// measured length in the row. False (after logging why) when the engine's
// sound was left as it was.
bool loadEmbeddedTrack(PlayerController& c, const std::string& id);

// Appends one row for `path`, to be measured in the background; `addId` is
// the add it belongs to (see pathListedBefore), 0 for none.
void addTrack(PlayerController& c, const std::string& path, uint64_t addId = 0);
// Removes the chosen row when it is an added file.
void removeSelectedAddedTrack(PlayerController& c);

// The text after the last '/' or '\\' (all of it when there is neither), cut
// before its last '.'.
std::string trackDisplayName(const std::string& path);
// What a row shows: "Artist – Title" (an en dash between spaces), the title
// alone when there is no artist, and trackDisplayName(path) when the file has
// no title tag.
std::string rowTitleOf(const std::string& path, const std::string& tagTitle, const std::string& artist);
// The text of `path` after its last '/' or '\\' (all of it when there is neither).
std::string pathFileName(const std::string& path);
// The file name of `path` without its extension; a name whose only '.' is its
// first character, and "." and "..", stay whole.
std::string pathStem(const std::string& path);
