// What the player remembers from one run to the next, kept in
// "$XDG_CONFIG_HOME/tessra/settings" (or "~/.config/tessra/settings"). The
// window position is not here: it stays in "config.ini" (window_placement.h).
//
// The file is text, LF line ends. Version 2, written since lists grew to
// thousands of tracks:
//
//   tessra-settings 2        first line, exactly
//   volume=0.35              linear gain, 0..1
//   muted=0                  0 or 1, as are the flags below
//   repeat=0
//   repeatAll=1
//   shuffle=1
//   showAudioLibrary=1
//   replayGain=auto          off, track, album or auto
//   replayGainPreamp=-2.5    dB, -15..15
//   replayGainUntagged=0     dB, -15..15: the gain of files without ReplayGain tags
//   replayGainClip=1         clipping prevention
//   filter=björk             the list's filter as typed (escaped as a path is)
//   sort=artist              title, artist, album, length or file; absent when unsorted
//   sortDescending=1
//   shown=4 3 0 1 2          with a sort: the list order, as places in the unsorted list
//                            (the built-in rows are places 0..2, then the t= lines)
//   playOn=1
//   resume=1                 Resume at Start; with it, where to pick up (only when a row was chosen):
//   resumeTrack=/music/b.mp3   the row's id, a path or a built-in title (escaped as a path is)
//   resumePositionMs=305000    milliseconds into it
//   resumePlaying=1            it was playing at exit
//   resumePaused=1             ... but paused
//   resumeTries=1              a start began to resume it and never saw it play
//   t=0:/music/a/01.mp3      the added tracks in unsorted order, front-coded: how
//   t=9:02.mp3               many leading bytes it shares with the path before it,
//                            ':', then the rest of it, escaped
//
// Version 1 is still read: the same scalar keys but shuffle, filter, sort,
// sortDescending and shown, and one "track=/music/a.mp3" line per track (the
// whole path, escaped), in list order; its other keys are skipped.
//
// Keys may come in any order (t= and track= lines keep theirs); a missing key
// keeps its default, a later line for the same scalar key wins, and keys a
// version does not know are skipped. Blank lines are skipped. A ReplayGain
// value that is unknown or out of range reads as that key's default, not as
// damage (a value a later version may add costs only that setting). Damage: a first
// line other than a known version, a non-blank line without '=', a value that
// is not a plain number (or is outside 0..1 for volume, or not 0/1 for a
// flag), a bad escape, an unknown sort, a shared length longer than the path
// before, or a shown list that is not a permutation of every row (or is there
// without a sort, or missing with one).
//
// A path (and the filter) is written byte for byte except '\' (written "\\")
// and bytes below 0x20 or 0x7F (written "\xHH", two hex digits), so any path,
// line ends included, sits on one line and reads back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/player_view.h"

struct PlayerSettings {
    std::vector<std::string> trackPaths;  // the added tracks, in unsorted order
    float volume = 0.5f;                  // linear gain 0..1
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
    bool shuffle = false;
    bool showAudioLibrary = false;
    ReplayGainSettings replayGain;
    bool playOn = false;
    bool resume = false;                  // Resume at Start
    ResumePoint resumeAt;                 // where to resume; empty track when none (always when resume is off)
    std::string filterText;
    TrackSort sort;                       // AsAdded: the list is in the unsorted order
    // With a sort, for each row of the list its place in the unsorted order
    // (built-in rows first, then trackPaths); empty without one.
    std::vector<uint32_t> shownOrder;
    // Not in the file: the player's listRevision these were taken at, so the
    // player can tell whether its rows still match without comparing them.
    uint64_t listRevision = 0;
};

inline constexpr const char* kPlayerSettingsVersionLine = "tessra-settings 2";
inline constexpr const char* kPlayerSettingsVersion1Line = "tessra-settings 1";

// The file's text, version 2. A volume outside 0..1 is written clamped (NaN
// as the default), so the reader never calls what this writes damaged.
std::string formatPlayerSettings(const PlayerSettings& settings);

// Reads text of either version into settings. False, with settings
// untouched, when it is damaged.
bool parsePlayerSettings(const std::string& text, PlayerSettings& settings);

// "$XDG_CONFIG_HOME/tessra" when that is an absolute path, otherwise
// "$HOME/.config/tessra" (the password database's home when HOME is unset or
// relative); "" when there is no home.
std::string playerSettingsDirectory();

// "<playerSettingsDirectory()>/settings", or "" without a directory.
std::string playerSettingsPath();

// How big a settings file may be before it is not read: far beyond any real
// list of tracks, it only stops a runaway file from filling memory.
inline constexpr size_t kPlayerSettingsMaxBytes = 64u << 20;
// The most of the filter's text a settings file keeps (cut at a character's
// start): nobody types more, and a pasted book must not crowd out the list.
inline constexpr size_t kSavedFilterMaxBytes = 4096;

// Writes the file at path so that it holds either the old text or the new,
// never part of one: a temporary file "<target>.XXXXXX" in the target's
// folder, written and flushed to disk, renamed over the target, then the
// folder flushed. The target is path itself, or, when path is a symbolic
// link, the regular file the link leads to (so a linked settings file stays
// linked); a link to something that is not a regular file (a device, a pipe,
// a folder) is refused and left alone, as is path itself when it is one.
// Missing folders on the way to path are made 0700. A text larger than
// kPlayerSettingsMaxBytes is not written, since the next start would not read
// it. False (old file
// untouched, no temporary left, `reason` set when given) when any step fails,
// a full disk included. Safe on any thread: it logs nothing.
bool savePlayerSettingsTo(const std::string& path, const PlayerSettings& settings, std::string* reason = nullptr);

// What loading found at the settings path, beside the settings to start with.
enum class PlayerSettingsFile {
    Missing,    // no file: defaults
    Read,       // read and taken whole; `text` holds what it said
    SetAside,   // damaged, and moved to "<path>.bad": defaults
    LeftAlone,  // there, but not readable as a settings file (no permission,
                // not a regular file, too big, damaged and could not be moved
                // aside): defaults, and the file must not be written over
};

struct PlayerSettingsLoad {
    PlayerSettings settings;  // what to start with
    PlayerSettingsFile file = PlayerSettingsFile::Missing;
    std::string text;         // the file's whole text when `file` is Read, else ""
};

// Reads the file at path, once, never throwing and never waiting: only a
// regular file (a link to one included) is read, opened without blocking so
// a pipe or device there cannot stall the start, and only up to
// kPlayerSettingsMaxBytes. Missing: defaults, quietly. Damaged: moved to
// "<path>.bad" (replacing an older one), one line logged. Left alone: one
// line saying why and that settings will not be saved over it. Then every
// remembered track that no longer exists is dropped, with one log line each.
PlayerSettingsLoad loadPlayerSettingsFrom(const std::string& path);

// Removes the temporaries that writes of path left when the program was
// killed part-way: regular files owned by this user, in path's folder, named
// exactly "<name>." plus mkostemp's six letters or digits ("settings.a8Xk2Q"
// beside "settings"). Nothing else is touched ("settings.bad" has three
// letters), nor the folder of a file the settings link to. Returns how many
// it removed.
int removeLeftoverSettingsTemporaries(const std::string& path);

