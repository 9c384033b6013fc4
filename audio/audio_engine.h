// The audio engine: the one holder of the sound library's objects (system, the
// single loaded sound, the channel of the last play, a mute mirror and the FFT
// probe on the master output), and the transport primitives on that channel.
// Program thread only.
#pragma once

#include <string>

#include "sound/sound.h"

struct AudioEngine {
    SndSystem* system = nullptr;  // set by initAudioEngine, null again after shutdownAudioEngine
    SndSound* sound = nullptr;    // the loaded sound; released before it is replaced and at shutdown
    SndChannel channel = 0;       // channel of the last successful play; never cleared (may be stale)
    bool muted = false;           // mute state last applied to a channel
    SndDsp* fftDsp = nullptr;     // FFT probe at the head of the master group
};

constexpr int kSpectrumBarCount = 20;

// The one engine, held by the player controller.
AudioEngine& audioEngine();

// Creates and starts the sound system with its FFT probe. `outputFlags` is one
// of the SND_INIT_* flags: the program passes SND_INIT_NORMAL, tests pick the
// silent or offline output.
void initAudioEngine(AudioEngine& engine, unsigned outputFlags = SND_INIT_NORMAL);
// Loads an audio file as the engine's sound; true on success.
bool loadSoundFile(const std::string& path);
// Starts the loaded sound on a new channel at `volume` and `muted`, the values
// the controls show. False (after logging why) when nothing started.
bool playLoadedSound(float volume, bool muted);
// Sets the channel's gain; logs "Volume set to ..." only when a channel took it.
void setVolume(float volume);
// Pauses or resumes the channel; logs only when a channel took it.
void togglePause();
// Flips the player's mute and applies it; logs only when a channel took it.
void toggleMute();
// Fills the 20 visualiser levels from the FFT probe; leaves them untouched when
// no spectrum is available.
void readSpectrum(float levels[kSpectrumBarCount]);
// The visualiser's mapping: bar i reads bin floor(half * 0.05 * i) of the first
// channel, half = windowLength / 2; level = clamp(3 * sqrt(magnitude), 0, 1).
void spectrumToLevels(const float* magnitudes, int windowLength, float levels[kSpectrumBarCount]);
// Releases the sound and the system; logs "FMOD System cleaned up.".
void shutdownAudioEngine();

// True while the engine's channel plays unpaused, or has just run to its end
// and waits for the end-of-track rule: the frame loop keeps drawing then (at
// its animation rate), so the time, the bars and the next track follow.
bool audioNeedsFrames();
