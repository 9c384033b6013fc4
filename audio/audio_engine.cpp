#include "audio/audio_engine.h"

#include <cmath>
#include <cstdio>

#include "audio/player_controller.h"
#include "base/message_log.h"

namespace {
constexpr int kMaxChannels = 512;
constexpr int kFftWindowSize = 1024;
}  // namespace

AudioEngine& audioEngine() { return playerController().engine; }

void initAudioEngine(AudioEngine& engine, unsigned outputFlags) {
    if (sndSystemCreate(&engine.system) != SND_OK) {
        logMessage("FMOD System creation failed.");
        return;
    }
    if (sndSystemInit(engine.system, kMaxChannels, outputFlags) != SND_OK) {
        logMessage("FMOD System initialization failed.");
    } else {
        logMessage("FMOD System initialized successfully.");
        SndOutputKind kind = SND_OUTPUT_NONE;
        sndSystemGetOutputKind(engine.system, &kind);
        if (kind == SND_OUTPUT_SILENT && outputFlags == SND_INIT_NORMAL)
            logMessage("No audio device could be opened; sound is silent.");
    }

    // The spectrum probe is set up even after a failed init; the library then
    // refuses the calls it cannot serve and the visualiser stays flat.
    if (sndSystemCreateDsp(engine.system, SND_DSP_FFT, &engine.fftDsp) != SND_OK || !engine.fftDsp)
        return;
    sndDspSetParameterInt(engine.fftDsp, SND_FFT_WINDOW_SIZE, kFftWindowSize);
    SndChannelGroup* master = nullptr;
    sndSystemGetMasterGroup(engine.system, &master);
    if (master)
        sndGroupAddDsp(master, 0, engine.fftDsp);
}

bool loadSoundFile(const std::string& path) {
    AudioEngine& engine = audioEngine();
    if (!engine.system)
        return false;
    SndSound* loaded = nullptr;
    if (sndSoundCreateFromFile(engine.system, path.c_str(), &loaded) != SND_OK) {
        logMessage("Failed to load track: " + path);
        return false;
    }
    sndSoundRelease(engine.sound);
    engine.sound = loaded;
    logMessage("Track loaded: " + path);
    return true;
}

bool playLoadedSound(float volume, bool muted) {
    AudioEngine& engine = audioEngine();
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
    sndChannelSetVolume(engine.channel, volume);
    sndChannelSetMute(engine.channel, muted);
    engine.muted = muted;
    sndChannelSetPaused(engine.channel, false);
    return true;
}

void setVolume(float volume) {
    AudioEngine& engine = audioEngine();
    // Only a channel that took the change is reported: a stopped one refuses it.
    if (!engine.channel || sndChannelSetVolume(engine.channel, volume) != SND_OK)
        return;
    char line[64];
    std::snprintf(line, sizeof line, "Volume set to %f", volume);
    logMessage(line);
}

void togglePause() {
    AudioEngine& engine = audioEngine();
    if (!engine.channel)
        return;
    bool paused = false;
    if (sndChannelGetPaused(engine.channel, &paused) != SND_OK ||
        sndChannelSetPaused(engine.channel, !paused) != SND_OK)
        return;  // a stopped channel: nothing was paused or resumed
    logMessage(paused ? "Sound resumed." : "Sound paused.");
}

void toggleMute() {
    PlayerState& player = playerState();
    player.muted = !player.muted;
    AudioEngine& engine = audioEngine();
    // The user's choice stands either way and the next track starts with it;
    // only a channel that took the change is reported.
    if (!engine.channel || sndChannelSetMute(engine.channel, player.muted) != SND_OK)
        return;
    engine.muted = player.muted;
    logMessage(engine.muted ? "Audio muted." : "Audio unmuted.");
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

void readSpectrum(float levels[kSpectrumBarCount]) {
    AudioEngine& engine = audioEngine();
    if (!engine.fftDsp)
        return;
    void* data = nullptr;
    sndDspGetParameterData(engine.fftDsp, SND_FFT_SPECTRUM_DATA, &data);
    const SndFftData* fft = static_cast<const SndFftData*>(data);
    if (!fft || fft->numchannels <= 0)
        return;
    spectrumToLevels(fft->spectrum[0], fft->length, levels);
}

void shutdownAudioEngine() {
    AudioEngine& engine = audioEngine();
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

bool audioNeedsFrames() {
    const AudioEngine& engine = audioEngine();
    bool paused = true;
    // A stopped or unknown channel refuses the query; a single pass parked at
    // its end still answers, unpaused, until the end-of-track rule stops it.
    return engine.channel && sndChannelGetPaused(engine.channel, &paused) == SND_OK && !paused;
}
