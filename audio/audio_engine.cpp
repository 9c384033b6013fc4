#include "audio/audio_engine.h"

#include <cmath>
#include <cstdio>

#include "base/message_log.h"

namespace {
constexpr int kMaxChannels = 512;
constexpr int kFftWindowSize = 1024;
}  // namespace

EngineStart startAudioEngine(unsigned outputFlags) {
    EngineStart start;
    if (sndSystemCreate(&start.system) != SND_OK) {
        start.system = nullptr;
        return start;
    }
    start.initialised = sndSystemInit(start.system, kMaxChannels, outputFlags) == SND_OK;
    if (start.initialised) {
        SndOutputKind kind = SND_OUTPUT_NONE;
        sndSystemGetOutputKind(start.system, &kind);
        start.silentFallback = kind == SND_OUTPUT_SILENT && outputFlags == SND_INIT_NORMAL;
    }
    // The spectrum probe is set up even after a failed init; the library then
    // refuses the calls it cannot serve and the visualiser stays flat.
    if (sndSystemCreateDsp(start.system, SND_DSP_FFT, &start.fftDsp) != SND_OK || !start.fftDsp) {
        start.fftDsp = nullptr;
        return start;
    }
    sndDspSetParameterInt(start.fftDsp, SND_FFT_WINDOW_SIZE, kFftWindowSize);
    SndChannelGroup* master = nullptr;
    sndSystemGetMasterGroup(start.system, &master);
    if (master) sndGroupAddDsp(master, 0, start.fftDsp);
    return start;
}

void adoptAudioEngine(AudioEngine& engine, const EngineStart& start) {
    engine.system = start.system;
    engine.fftDsp = start.fftDsp;
    if (!start.system) {
        logMessage("FMOD System creation failed.");
        return;
    }
    if (!start.initialised) {
        logMessage("FMOD System initialization failed.");
        return;
    }
    logMessage("FMOD System initialized successfully.");
    if (start.silentFallback) logMessage("No audio device could be opened; sound is silent.");
}

void replaceLoadedSound(AudioEngine& engine, SndSound* loaded) {
    sndSoundRelease(engine.sound);
    engine.sound = loaded;
}

bool playLoadedSound(AudioEngine& engine, float volume, bool muted, uint32_t startMs, bool paused) {
    if (!engine.sound || !engine.system) {
        logMessage("Sound or FMOD system not initialized.");
        return false;
    }
    // Started paused and released once its gain and mute are set, so the first
    // mixed block already plays as the controls show instead of ramping to it.
    if (sndSystemPlaySound(engine.system, engine.sound, nullptr, true, &engine.channel) != SND_OK) {
        logMessage("Failed to play sound.");
        return false;
    }
    logMessage("Sound is playing.");
    sndChannelSetVolume(engine.channel, volume * engine.trackGain);
    sndChannelSetMute(engine.channel, muted);
    // Placed before it is released, so not a block of the track's start is heard.
    if (startMs > 0) sndChannelSetPositionMs(engine.channel, startMs);
    if (!paused) sndChannelSetPaused(engine.channel, false);
    return true;
}

bool linkNextSound(AudioEngine& engine, SndSound* sound, float volume, float gain, bool muted) {
    dropNextSound(engine);
    if (!sound) return false;
    engine.nextSound = sound;
    engine.nextTrackGain = gain;
    bool paused = false;
    if (!engine.system || !engine.channel || sndChannelGetPaused(engine.channel, &paused) != SND_OK ||
        sndSystemPlaySoundAfter(engine.system, sound, engine.channel, paused, &engine.nextChannel) != SND_OK) {
        dropNextSound(engine);
        return false;
    }
    sndChannelSetVolume(engine.nextChannel, volume * engine.nextTrackGain);
    sndChannelSetMute(engine.nextChannel, muted);
    return true;
}

void dropNextSound(AudioEngine& engine) {
    if (engine.nextChannel) sndChannelStop(engine.nextChannel);
    sndSoundRelease(engine.nextSound);
    engine.nextSound = nullptr;
    engine.nextChannel = 0;
    engine.nextTrackGain = 1.0f;
}

bool nextSoundHasTakenOver(const AudioEngine& engine) {
    bool waiting = true;
    return engine.nextChannel && sndChannelGetWaiting(engine.nextChannel, &waiting) == SND_OK && !waiting;
}

void adoptNextSound(AudioEngine& engine) {
    replaceLoadedSound(engine, engine.nextSound);
    engine.channel = engine.nextChannel;
    engine.trackGain = engine.nextTrackGain;
    engine.nextSound = nullptr;
    engine.nextChannel = 0;
    engine.nextTrackGain = 1.0f;
}

void setVolume(AudioEngine& engine, float volume) {
    if (engine.nextChannel) sndChannelSetVolume(engine.nextChannel, volume * engine.nextTrackGain);
    // Only a channel that took the change is reported: a stopped one refuses it.
    if (!engine.channel || sndChannelSetVolume(engine.channel, volume * engine.trackGain) != SND_OK) return;
    char line[64];
    std::snprintf(line, sizeof line, "Volume set to %f", volume);
    logMessage(line);
}

void setTrackGain(AudioEngine& engine, float factor, float volume) {
    engine.trackGain = factor;
    // A stopped channel refuses it, and the next play sets its own.
    if (engine.channel) sndChannelSetVolume(engine.channel, volume * factor);
}

void setNextTrackGain(AudioEngine& engine, float factor, float volume) {
    engine.nextTrackGain = factor;
    if (engine.nextChannel) sndChannelSetVolume(engine.nextChannel, volume * factor);
}

void togglePause(AudioEngine& engine) {
    if (!engine.channel) return;
    bool paused = false;
    if (sndChannelGetPaused(engine.channel, &paused) != SND_OK ||
        sndChannelSetPaused(engine.channel, !paused) != SND_OK)
        return;  // a stopped channel: nothing was paused or resumed
    if (engine.nextChannel) sndChannelSetPaused(engine.nextChannel, !paused);
    logMessage(paused ? "Sound resumed." : "Sound paused.");
}

void applyMute(AudioEngine& engine, bool muted) {
    // The user's choice stands either way and the next track starts with it;
    // only a channel that took the change is reported.
    if (engine.nextChannel) sndChannelSetMute(engine.nextChannel, muted);
    if (!engine.channel || sndChannelSetMute(engine.channel, muted) != SND_OK) return;
    logMessage(muted ? "Audio muted." : "Audio unmuted.");
}

void spectrumToLevels(const float* magnitudes, int windowLength, float levels[kSpectrumBarCount]) {
    // One bin per bar, spaced linearly over the lower half of the bins.
    const float half = static_cast<float>(windowLength / 2);
    for (int i = 0; i < kSpectrumBarCount; ++i) {
        const int bin = static_cast<int>(half * (0.05f * static_cast<float>(i)));
        const float v = std::sqrt(magnitudes[bin]) * 3.0f;
        levels[i] = v < 0.0f ? 0.0f : std::fmin(v, 1.0f);
    }
}

void readSpectrum(const AudioEngine& engine, float levels[kSpectrumBarCount]) {
    if (!engine.fftDsp) return;
    void* data = nullptr;
    sndDspGetParameterData(engine.fftDsp, SND_FFT_SPECTRUM_DATA, &data);
    const SndFftData* fft = static_cast<const SndFftData*>(data);
    if (!fft || fft->numchannels <= 0) return;
    spectrumToLevels(fft->spectrum[0], fft->length, levels);
}

void shutdownAudioEngine(AudioEngine& engine) {
    dropNextSound(engine);
    if (engine.sound) {
        sndSoundRelease(engine.sound);
        engine.sound = nullptr;
    }
    if (engine.system) {
        sndSystemClose(engine.system);
        sndSystemRelease(engine.system);
        engine.system = nullptr;
        // The probe belonged to the system and went with it.
        engine.fftDsp = nullptr;
    }
    logMessage("FMOD System cleaned up.");
}

bool channelIsPlaying(SndChannel channel) {
    bool playing = false;
    // A paused channel counts as playing; a stopped or parked one, or one that
    // answers nothing, does not.
    if (channel != 0) sndChannelIsPlaying(channel, &playing);
    return playing;
}

bool audioNeedsFrames(const AudioEngine& engine) {
    bool paused = true;
    // A stopped or unknown channel refuses the query; a single pass parked at
    // its end still answers, unpaused, until the end-of-track rule stops it.
    return engine.channel && sndChannelGetPaused(engine.channel, &paused) == SND_OK && !paused;
}
