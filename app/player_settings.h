// What the player remembers from one run to the next, kept in
// "$XDG_CONFIG_HOME/tessra/settings" (or "~/.config/tessra/settings"). The
// window position is not here: it stays in "config.ini" (window_placement.h).
//
// The file is text, LF line ends:
//
//   tessra-settings 1        first line, exactly; another version is damage
//   volume=0.35              linear gain, 0..1
//   muted=0                  0 or 1, as are the three below
//   repeat=0
//   repeatAll=1
//   showAudioLibrary=1
//   track=/music/a.mp3       one line per track, in list order
//
// Keys may come in any order; a missing key keeps its default, a later line
// for the same scalar key wins, and keys this version does not know are
// skipped. Blank lines are skipped. Damage: a first line other than the
// version, a non-blank line without '=', a value that is not a plain number
// (or is outside 0..1 for volume, or not 0/1 for a flag), a bad escape.
//
// A track path is written byte for byte except '\' (written "\\") and bytes
// below 0x20 or 0x7F (written "\xHH", two hex digits), so any path, line ends
// included, sits on one line and reads back unchanged.
#pragma once

#include <string>
#include <vector>

struct PlayerSettings {
    std::vector<std::string> trackPaths;  // the added tracks, in list order
    float volume = 0.5f;                  // linear gain 0..1
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
    bool showAudioLibrary = false;
};

inline constexpr const char* kPlayerSettingsVersionLine = "tessra-settings 1";

// The file's text. A volume outside 0..1 is written clamped (NaN as the
// default), so the reader never calls what this writes damaged.
std::string formatPlayerSettings(const PlayerSettings& settings);

// Reads text into settings. False, with settings untouched, when it is damaged.
bool parsePlayerSettings(const std::string& text, PlayerSettings& settings);

// "$XDG_CONFIG_HOME/tessra" when that is an absolute path, otherwise
// "$HOME/.config/tessra" (the password database's home when HOME is unset or
// relative); "" when there is no home.
std::string playerSettingsDirectory();

// "<playerSettingsDirectory()>/settings", or "" without a directory.
std::string playerSettingsPath();

// Writes the file at path so that it holds either the old text or the new,
// never part of one: a temporary file in the same folder, written and
// flushed to disk, renamed over path, then the folder flushed. Missing
// folders on the way are made 0700. False (old file untouched, no temporary
// left) when any step fails, a full disk included.
bool savePlayerSettingsTo(const std::string& path, const PlayerSettings& settings);

// Reads the file at path. Defaults when it is missing. When it is damaged,
// defaults, the file is moved to "<path>.bad" (replacing an older one) and one
// line is logged; when it cannot be read, defaults and one line, the file left
// where it is. Then every remembered track that no longer exists is dropped,
// with one log line each.
PlayerSettings loadPlayerSettingsFrom(const std::string& path);

// Drops the tracks whose files are gone, logging "Remembered file is gone:
// <path>" for each. A path that cannot be checked for another reason (no
// permission, say) is kept; playing it will report what is wrong.
void dropVanishedTracks(PlayerSettings& settings);

// The program's uses, at playerSettingsPath(). Saving without a home folder
// fails; loading without one gives defaults.
bool savePlayerSettings(const PlayerSettings& settings);
PlayerSettings loadPlayerSettings();
