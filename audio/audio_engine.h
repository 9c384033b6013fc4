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
// the controls show, `startMs` into it (within its length), paused there when
// `paused`. False (after logging why) when nothing started.
bool playLoadedSound(AudioEngine& engine, float volume, bool muted, uint32_t startMs = 0, bool paused = false);
// Sets the channel's gain; logs "Volume set to ..." only when a channel took it.
void setVolume(AudioEngine& engine, float volume);
// Pauses or resumes the channel; logs only when a channel took it.
void togglePause(AudioEngine& engine);
// Applies the mute the user set; logs only when a channel took it.
void applyMute(AudioEngine& engine, bool muted);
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
