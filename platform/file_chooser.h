// The desktop's file dialog (audio files or playlists to add, folders to
// add, a playlist's name to save under), shown beside the player
// rather than in front of it: the frame loop keeps running while it is open
// (tracks end and advance, the window redraws, the desktop's media controls
// are answered), and GTK's events are handled by pollAudioFileChooser(),
// which the loop calls once per iteration while the dialog is open.
//
// Threads: every function here is for the program thread only (GTK's own
// rule: it is not thread-safe, and its default main context is iterated here).
//
// Starting GTK watches its connection for loss (platform/display_loss.h).
// Once the display is lost these no longer call GTK: the dialog is neither
// polled nor taken down, and none opens.
//
// GDK talks to the X server on a connection of its own, which the loop's
// wait for window events does not watch: while the dialog is open the loop
// must not wait longer than kAudioFileChooserWaitSeconds at a time, or the
// dialog would answer its input late.
#pragma once

#include <string>
#include <vector>

// The longest the frame loop may wait for its own events while the dialog is
// open: short enough that typing and pointer moves in the dialog feel
// immediate, long enough to cost little.
inline constexpr double kAudioFileChooserWaitSeconds = 0.010;

// The window the dialog belongs to and the scale it is drawn at.
struct AudioFileChooserOwner {
    // The player's X window: the dialog is made transient for it
    // (WM_TRANSIENT_FOR), so a window manager keeps it over the player. 0: none.
    unsigned long x11Window = 0;
    // Where that window lies on screen, in pixels: the dialog opens centred
    // over it, made smaller where it would not fit the monitor's work area
    // and moved onto it. width 0: unknown, GTK places it.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The player's content scale. A whole scale (2, 3) scales GTK's widgets,
    // with its text kept at the same size as the player's; any other keeps
    // GTK's own scale. The first dialog of a run sets it; a GDK_SCALE the
    // user set wins.
    float scale = 1.0f;
};

// What the dialog is for.
enum class ChooserPurpose {
    AddFiles,      // open: several local files at once; "Audio Files" (mp3, wav), "Playlists", "All Files"
    AddFolder,     // open: several local folders at once
    SavePlaylist,  // save: one file name, an M3U8 playlist; asks before replacing a file
};

// Shows the dialog for `purpose` over `owner` and returns at once. When a
// dialog is already open it is brought to the front instead, whatever it is
// for (where the desktop shows it through a portal, it cannot be). False when
// no dialog could be shown (GTK could not start); nothing is open then.
// Filters match names in any letter case.
bool openAudioFileChooser(const AudioFileChooserOwner& owner = {},
                          ChooserPurpose purpose = ChooserPurpose::AddFiles);

// True from openAudioFileChooser() until pollAudioFileChooser() hands back
// its outcome, or closeAudioFileChooser().
bool audioFileChooserOpen();

struct AudioFileChoice {
    bool finished = false;  // the dialog was answered (accepted or cancelled) and is gone
    ChooserPurpose purpose = ChooserPurpose::AddFiles;  // what the answered dialog was for
    // The chosen files or folders in the dialog's order, as the file system
    // spells them (UTF-8 on a UTF-8 system), ready to open; empty when
    // cancelled. One name when saving.
    std::vector<std::string> paths;
};

// Handles what GTK has pending, without waiting for anything more. Once the
// dialog was answered, returns finished (once) and the dialog is gone;
// otherwise returns an unfinished choice. Cheap when no dialog is open.
// Leaves the process's working directory alone.
AudioFileChoice pollAudioFileChooser();

// Takes the dialog down unanswered, if one is open (the program is ending).
// No choice is reported for it.
void closeAudioFileChooser();
