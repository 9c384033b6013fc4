// The player's intents: everything that may change what the player does, and
// the once-per-iteration update that runs its rules. Buttons, keys, dropped
// files, the session and the desktop's media controls call the same intents,
// so every way of asking logs the same lines and follows the same rule. What
// the player is can be read in player_view.h.
//
// The frame loop calls playerUpdate() once per iteration, whether or not it
// draws a frame: the end of a track is noticed there, not by a widget, so a
// track ends, repeats and advances while the window is hidden. Slow work
// (starting the sound output, opening an added file to play, measuring
// lengths) runs on the player's worker threads; its results are applied by
// playerUpdate(), so nothing here waits on a disk or a device.
// Program thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/player_view.h"

enum class PlayerOutput {
    Device,   // the sound device, or silence in real time when none opens
    Silent,   // silence in real time
    Offline,  // no device and no audio thread: tests render the mix themselves
};

struct PlayerOptions {
    PlayerOutput output = PlayerOutput::Device;
    // Threads for slow work; 0 runs it inline, so its results are there for
    // the next update (tests).
    int workerThreads = 2;
    // Called from a worker thread when a result waits for playerUpdate(); it
    // must be safe from any thread (glfwPostEmptyEvent is).
    std::function<void()> wake;
    // Seeds the shuffle; 0 seeds it from the clock. Tests pass a fixed one.
    uint64_t shuffleSeed = 0;
};

// ---- Life cycle -------------------------------------------------------------------

// Makes the player with its three built-in rows and starts the sound output
// (on a worker thread unless workerThreads is 0). Replaces any player made
// before.
void playerCreate(const PlayerOptions& options);
// Waits up to `seconds` for the sound output to start and takes what it said
// into the log; true when it has started (or failed) by then. A play asked
// for before it starts plays once it has.
bool playerAwaitOutput(double seconds);
// Releases the sound and the output; logs "FMOD System cleaned up.". Waits
// at most a second for work in progress.
void playerDestroy();

// What a previous run left, put back without a word in the log: the added
// tracks (measured in the background), the volume, mute and repeat flags.
// Tracks whose files have gone since are looked for on the worker and then
// dropped, with "Remembered file is gone: <path>" for each.
struct PlayerRestore {
    std::vector<std::string> trackPaths;
    float volume = 0.5f;
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
    bool shuffle = false;
    bool playOn = false;
    bool resumeAtStart = false;
    std::string filterText;
    // The list order: empty for the unsorted order (built-in rows, then
    // trackPaths); otherwise, for each row shown, its place in that unsorted
    // order, with `sort` saying what it was sorted by. Ignored unless it is
    // a permutation of every row.
    TrackSort sort;
    std::vector<uint32_t> shownOrder;
    ReplayGainSettings replayGain;  // its dB values brought into range
};
void playerRestore(const PlayerRestore& restore);

// ---- Once per loop iteration --------------------------------------------------------

// Applies what the worker finished, runs the play-state watch and the
// end-of-track rule, then reads the position, length and spectrum.
void playerUpdate();
// True while the picture moves by itself: a channel plays unpaused, or has
// just run to its end and waits for the end-of-track rule.
bool playerNeedsFrames();
// How long the loop may sleep before playerUpdate() has work of its own.
double playerSecondsUntilDue();
// Grows whenever something the player shows may have changed.
uint64_t playerRevision();
// Whether anyone can see the spectrum; while nobody can, updates leave it.
void playerSetSpectrumShown(bool shown);

// ---- Intents --------------------------------------------------------------------------

enum class LoopMode {
    None,      // neither repeat mode
    Track,     // Repeat (it wins over Repeat All at the end of a track)
    Playlist,  // Repeat All alone
};

void playerChooseRow(int32_t row);   // a click on a row: chooses it and stops
void playerPlayRow(int32_t row);     // a double-click: chooses it and plays it
void playerPlay();                   // the Play button: plays the chosen row from its start
void playerPlayChosenRow();          // Enter: plays the chosen row, or Play with none chosen
void playerTogglePause();            // the Pause button
void playerPlayPause();              // one control for both: pause or resume a playing track, else Play
void playerResume();                 // a desktop's Play: resumes a paused track, leaves a playing one alone, else Play
void playerPause();                  // a desktop's Pause: pauses a track that plays, else nothing
void playerStop();
void playerNext();
void playerPrevious();
void playerSeekMs(uint32_t ms);      // the seek bar: to a place in the track
// By an offset from where the playing track stands, kept within the track:
// before its start seeks to 0, past its end to its end (where the
// end-of-track rule then repeats, advances or stops, as for any end).
// Nothing while no track plays with a known length.
// True when it seeked, with where it landed in *landedMs (may be null).
bool playerSeekBy(int64_t offsetMs, uint32_t* landedMs = nullptr);
void playerSetVolume(float volume);  // clamped to 0..1
void playerStepVolume(bool up);      // one step of 5 %, on whole percents
void playerToggleMute();
void playerToggleRepeat();
void playerToggleRepeatAll();
// Sets both repeat flags so the loop mode is `mode`, changing (and logging)
// only the flags that differ, as pressing the buttons would.
void playerSetLoopMode(LoopMode mode);
LoopMode loopModeOf(const PlayerState& player);
// One row each, in order, measured in the background; nothing plays.
void playerAddFiles(const std::vector<std::string>& paths);
// Adds the files, then plays the first of them (the desktop's OpenUri). With
// a playlist among them, the same as playerAddPaths(paths, true).
void playerOpenFiles(const std::vector<std::string>& paths);
void playerRemoveChosenRow();        // only an added file's row

// Adds paths of any kind, in the order given, on the worker: a file as one
// row (whatever it holds: it was named), a folder as the audio files under it
// (folder_walk.h), a playlist (.m3u, .m3u8, .pls) as its entries. A file that
// is not there, named directly or by a playlist, becomes a greyed row that
// says why. Rows arrive in batches over the next updates, and
// PlayerState::adding tells how far it is. One add runs at a time; a second
// waits for the first. With playFirst the first row it adds plays.
void playerAddPaths(const std::vector<std::string>& paths, bool playFirst = false);
// Stops the add in progress (the rows already there stay); the adds waiting
// behind it still run, one after another. Cancel and Escape both ask this.
void playerCancelAdding();
// Waits up to `seconds` for the adds asked for to arrive in full, applying
// them as they do; what is left after that is cancelled. For the way out, so
// that paths the program has taken are listed (and remembered) before it
// ends. True when every add arrived.
bool playerFinishAdding(double seconds);
// Writes the added rows to `path` (absolute) as an M3U8 playlist, on the
// worker; logs whether it was saved. A name without an extension is saved
// with ".m3u8" added, but never over a file of that name: the chooser asked
// about the name as typed, not that one.
void playerSavePlaylist(const std::string& path);

// Shuffle: each row plays once per pass, in a random order; Previous walks
// back through what was played; at the end of a pass Repeat All starts a new
// one, and without it playback stops.
void playerToggleShuffle();
void playerSetShuffle(bool on);
// Play On: with neither repeat mode nor Shuffle, the end of a row plays the
// next row of the list as it is ordered now, and the end of the last row
// stops. Repeat, Repeat All and Shuffle keep their own rules.
void playerTogglePlayOn();
void playerSetPlayOn(bool on);

// Resume at Start: whether the next start picks up where this run ends.
void playerToggleResumeAtStart();
void playerSetResumeAtStart(bool on);
// Picks up where a previous run left off: chooses the row `point` names and,
// when it was playing, plays it from point.positionMs (paused there when it
// was paused). Before the play begins, resumeTrying is set and `recordTry`
// is called to make that durable (the settings are written through it): a
// file that brings the player down is then skipped at the next start instead
// of bringing it down at every start. Skipped, with one log line each, when
// the point was tried before, when recordTry says it could not record it, or
// when the row is no longer in the list. A position past the track's end is
// ignored with one line: it plays from the start.
void playerResumeAt(const ResumePoint& point, const std::function<bool()>& recordTry);
// Narrows what the list shows to the rows matching `text` (title, artist,
// album, file name; case and accents ignored; every word must match).
void playerSetFilter(const std::string& text);
// Reorders the list by `sort`, stably (ties keep their unsorted order); AsAdded
// puts back the unsorted order. Rows added later go to the end.
void playerSortRows(TrackSort sort);
// Moves the added row `from` to index `to` of the list (the rows between
// shift by one). Only in the unsorted list, and never above the built-in
// rows. True when it moved.
bool playerMoveRow(int32_t from, int32_t to);

// ReplayGain (replay_gain.h). Each change logs one line and moves the playing
// track to the gain it now comes to, ramped as a volume change is; a track
// started later takes it at its start. The dB values are kept within
// -15..+15 on tenths of a dB; setting what is already set does nothing.
void playerSetReplayGainMode(ReplayGainMode mode);
void playerSetReplayGainPreamp(float db);
void playerSetReplayGainUntagged(float db);   // the gain of files without ReplayGain tags
void playerSetReplayGainClipping(bool prevent);

// The volume one step up or down from `volume`, on whole percents so that
// repeated steps land on 0 and 1 exactly; not clamped.
float volumeStep(float volume, bool up);
inline constexpr int kVolumeStepPercent = 5;
