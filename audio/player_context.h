// The player controller: owns everything the player is (the engine, the track
// list, the chosen row, the repeat flags, the volume and mute the user set,
// what plays and where) and runs its rules. The windows draw from
// playerState() and call the intents below; keys and desktop controls call
// the same intents, so every way of pressing a button logs the same lines.
//
// The frame loop calls playerUpdate() once per iteration, whether or not it
// draws a frame: the end of a track is noticed there, not by a widget, so a
// track ends, repeats and advances while the window is hidden.
// Program thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/play_state_watch.h"
#include "audio/player_state.h"

struct PlayerController {
    AudioEngine engine;
    PlayerState state;
    PlayStateWatch watch;
    // Grows whenever something the player shows may have changed: an intent,
    // a rule that fired, a new position or spectrum. The frame loop draws when
    // it differs from the value it last drew.
    uint64_t revision = 0;
    // Someone can see the spectrum (see playerSetSpectrumShown).
    bool spectrumShown = true;
};

// The one controller, built on first use with the start-up player state.
PlayerController& playerController();

// Starts the audio engine on the normal output (the device, or silence when
// none opens). Logs what the engine logs.
void initPlayer();
// Releases the sound and the audio system; logs "FMOD System cleaned up.".
void shutdownPlayer();

// ---- Once per loop iteration --------------------------------------------------

// The play-state watch, the end-of-track rule, then the position, length and
// spectrum that the panels show.
void playerUpdate();

// True while the picture moves by itself: a channel plays unpaused, or has
// just run to its end and waits for the end-of-track rule.
bool playerNeedsFrames();

// How long the loop may sleep before playerUpdate() has work of its own: the
// time left of a single pass, 0 while the play-state watch has a change to
// log, a large value when nothing is due.
double playerSecondsUntilDue();

uint64_t playerRevision();

// Whether anyone can see the spectrum. While nobody can (the window is
// minimised or covered), updates leave it as it is: its transform is most of
// what an update costs. Shown again, it is read at once, so the next frame
// shows the sound of now.
void playerSetSpectrumShown(bool shown);

// What a previous run left, put back without a word in the log: the added
// tracks (their lengths are measured a few at a time by later updates, so a
// long list is usable at once), the volume, mute and repeat flags.
struct PlayerRestore {
    std::vector<std::string> trackPaths;
    float volume = 0.5f;
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
};
void playerRestore(const PlayerRestore& restore);

// True while the track of the last play is paused (it still counts as playing).
bool playerPaused();

// ---- Intents --------------------------------------------------------------------

void playerChooseRow(int32_t row);   // a click on a row: chooses it and stops
void playerPlayRow(int32_t row);     // a double-click: chooses it and plays it
void playerPlay();                   // the Play button: plays the chosen row from its start
void playerTogglePause();            // the Pause button
void playerPlayPause();              // one control for both: pause or resume a playing track, else Play
void playerResume();                 // a desktop's Play: resumes a paused track, leaves a playing one alone, else Play
void playerPause();                  // a desktop's Pause: pauses a track that plays, else nothing
void playerStop();
void playerNext();
void playerPrevious();
void playerSeekMs(uint32_t ms);
void playerSetVolume(float volume);  // clamped to 0..1
void playerSetMuted(bool muted);
void playerToggleMute();
void playerToggleRepeat();
void playerToggleRepeatAll();
// One row each, in order; nothing plays. Lengths are measured at once for the
// first 50 ms of work, the rest by later updates.
void playerAddFiles(const std::vector<std::string>& paths);
// Adds the files, then plays the first of them (a command line, "Open with").
void playerOpenFiles(const std::vector<std::string>& paths);
void playerRemoveChosenRow();        // only an added file's row
