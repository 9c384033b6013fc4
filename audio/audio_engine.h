// The audio engine: the sound library's objects the player holds (the system,
// the single loaded sound, the channel of the last play and the FFT probe on
// the master output), and the transport primitives on that channel. Private
// to audio/. Every function but startAudioEngine runs on the program thread.
#pragma once

#include <string>

#include "audio/player_view.h"
#include "sound/sound.h"

struct AudioEngine {
    SndSystem* system = nullptr;  // set once the output has started, null again after shutdown
    SndSound* sound = nullptr;    // the loaded sound; released before it is replaced and at shutdown
    SndChannel channel = 0;       // channel of the last successful play; never cleared (may be stale)
    SndDsp* fftDsp = nullptr;     // FFT probe at the head of the master group
    // The next track, opened ahead and waiting on a channel of its own to
    // take over from `channel` without a gap (sndSystemPlaySoundAfter);
    // both null when none. Volume, mute and pause reach it as they reach
    // `channel`, so it takes over as the controls show.
    SndSound* nextSound = nullptr;
    SndChannel nextChannel = 0;
    // The ReplayGain factors (linear, 1 for none) of the playing track and
    // of the next one: a channel plays at the user's volume times its
    // track's factor, so a volume change keeps it.
    float trackGain = 1.0f;
    float nextTrackGain = 1.0f;
};

// What starting the output came to, for the program thread to log.
struct EngineStart {
    SndSystem* system = nullptr;  // null when it could not even be created
    SndDsp* fftDsp = nullptr;
    bool initialised = false;
    bool silentFallback = false;  // no device opened: the output is silent
};

// Creates and starts the sound system with its FFT probe; logs nothing, so
// it may run on any thread. `outputFlags` is one of the SND_INIT_* flags.
EngineStart startAudioEngine(unsigned outputFlags);
// Takes a started engine's objects and logs what starting it came to.
void adoptAudioEngine(AudioEngine& engine, const EngineStart& start);
// Makes `loaded` the engine's sound, releasing the one it replaces.
void replaceLoadedSound(AudioEngine& engine, SndSound* loaded);
// Starts the loaded sound on a new channel at `volume` and `muted`, the values
// the controls show, times engine.trackGain, `startMs` into it (within its
// length), paused there when `paused`. False (after logging why) when nothing
// started.
bool playLoadedSound(AudioEngine& engine, float volume, bool muted, uint32_t startMs = 0, bool paused = false);
// Sets the channel's gain to volume x trackGain; logs "Volume set to ..."
// (the user's volume) only when a channel took it.
void setVolume(AudioEngine& engine, float volume);
// Makes `factor` the track's ReplayGain factor and, when a channel plays,
// moves its gain to volume x factor (ramped, as a volume change is). Logs nothing.
void setTrackGain(AudioEngine& engine, float factor, float volume);
// The same for the next track: its factor, and its waiting channel's gain.
void setNextTrackGain(AudioEngine& engine, float factor, float volume);
// Pauses or resumes the channel; logs only when a channel took it.
void togglePause(AudioEngine& engine);
// Applies the mute the user set; logs only when a channel took it.
void applyMute(AudioEngine& engine, bool muted);
// Starts `sound` waiting to take over from the engine's channel when that
// one ends, at `volume` times its ReplayGain factor `gain` and `muted`,
// paused if the channel is; the engine
// owns the sound from here on, whatever the result. Replaces a next sound
// linked before. False when it could not be started (nothing logged: the
// end of the track then takes the usual way, which says why).
bool linkNextSound(AudioEngine& engine, SndSound* sound, float volume, float gain, bool muted);
// Stops and releases the next sound, if any.
void dropNextSound(AudioEngine& engine);
// True once the next sound has taken over: the channel it waited for has
// ended and it plays.
bool nextSoundHasTakenOver(const AudioEngine& engine);
// Makes the next sound the loaded one and its channel the engine's channel,
// releasing the sound it replaces.
void adoptNextSound(AudioEngine& engine);
// Fills the 20 visualiser levels from the FFT probe; leaves them untouched when
// no spectrum is available.
void readSpectrum(const AudioEngine& engine, float levels[kSpectrumBarCount]);
// The visualiser's mapping: bar i reads bin floor(half * 0.05 * i) of the first
// channel, half = windowLength / 2; level = clamp(3 * sqrt(magnitude), 0, 1).
void spectrumToLevels(const float* magnitudes, int windowLength, float levels[kSpectrumBarCount]);
// Releases the sound and the system; logs "FMOD System cleaned up.".
void shutdownAudioEngine(AudioEngine& engine);

// A channel that answers and plays (a paused one counts as playing).
bool channelIsPlaying(SndChannel channel);
// True while the engine's channel plays unpaused, or has just run to its end
// and waits for the end-of-track rule.
bool audioNeedsFrames(const AudioEngine& engine);
