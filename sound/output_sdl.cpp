// output_sdl.cpp: the default SDL2 audio device. Every SDL call of the library
// is in this file.
//
// The device runs at its own rate in 32-bit float stereo with a buffer of
// about kOutputPeriodSeconds; its callback is the audio thread and calls the
// mixer directly.
// While nothing needs it, the device is paused, and after a longer while
// closed (see output_idle.cpp).
#include "sound_internal.h"

#include <mutex>

#include <SDL.h>
#include <dlfcn.h>

struct OutputSdl {
    // 0 while closed. The program thread opens it; once the output runs, it
    // changes only under OutputIdle::lock (the decoder thread closes an idle
    // device, the program thread reopens it).
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec format{};  // immutable: what the device first ran at
};

namespace {

// Around SDL's subsystem calls, whose counts are not guarded by SDL itself.
std::mutex& sdlLayerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

namespace {

void callback(void* user, Uint8* stream, int bytes) {
    SndSystem* system = static_cast<SndSystem*>(user);
    int frames = bytes / (int)(sizeof(float) * (size_t)system->outputChannels);
    outputMixRealtime(system, reinterpret_cast<float*>(stream), frames);
}

// SDL's ALSA back-end reports a missing card through libasound's error
// handler, which prints to the console. Route those reports nowhere.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    SetHandler set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(quietAlsaError);
    // Stays loaded: the handler must outlive every later use of libasound.
}

// The device's own rate where SDL can tell it, so no second resampling happens.
int preferredRate() {
    char* name = nullptr;
    SDL_AudioSpec info;
    SDL_zero(info);
    if (SDL_GetDefaultAudioInfo(&name, &info, 0) == 0) {
        SDL_free(name);
        if (info.freq >= 8000 && info.freq <= 384000) return info.freq;
    }
    return kUnknownDeviceRate;
}

// The power of two nearest kOutputPeriodSeconds at `rate` (SDL rounds the
// buffer up to one anyway).
Uint16 periodFrames(int rate) {
    const double wanted = kOutputPeriodSeconds * rate;
    int frames = 256;
    while (frames < 16384 && frames * 1.5 < wanted) frames *= 2;
    return (Uint16)frames;
}

}  // namespace

bool outputSdlLayerUp() {
    silenceAlsaOnce();
    // The audio subsystem brings up SDL's event subsystem, which would turn
    // SIGINT and SIGTERM into quit events nobody reads: the program would then
    // ignore Ctrl+C and a plain kill. Signals stay the program's business.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::lock_guard<std::mutex> lock(sdlLayerLock());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        soundLog("SDL audio unavailable: %s", SDL_GetError());
        return false;
    }
    return true;
}

void outputSdlLayerDown() {
    std::lock_guard<std::mutex> lock(sdlLayerLock());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

OutputSdl* outputSdlOpen(SndSystem* system, int* outRate, int* outChannels) {
    if (!outputSdlLayerUp()) return nullptr;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = preferredRate();
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = periodFrames(want.freq);
    want.callback = callback;
    want.userdata = system;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        soundLog("no audio device: %s", SDL_GetError());
        outputSdlLayerDown();
        return nullptr;
    }
    OutputSdl* self = new OutputSdl;
    self->device = device;
    self->format = want;
    self->format.freq = have.freq;
    *outRate = have.freq;
    *outChannels = 2;
    return self;
}

void outputSdlStart(OutputSdl* self) {
    if (self) SDL_PauseAudioDevice(self->device, 0);
}

// Never from the callback: SDL takes the device lock, which it holds around
// the callback, so this waits for a running callback to return.
void outputSdlSetPaused(OutputSdl* self, bool paused) {
    if (self && self->device) SDL_PauseAudioDevice(self->device, paused ? 1 : 0);
}

// The audio subsystem stays initialised, so a reopen does not start the
// driver from scratch.
void outputSdlCloseDevice(OutputSdl* self) {
    if (!self || !self->device) return;
    SDL_CloseAudioDevice(self->device);  // joins SDL's audio thread
    self->device = 0;
}

// Everything downstream (mixer, resamplers, spectrum) is set up for the first
// rate, so no change is allowed: if the device has moved to another rate or
// format since, SDL converts.
bool outputSdlReopenDevice(OutputSdl* self) {
    if (!self) return false;
    if (self->device) return true;
    SDL_AudioSpec want = self->format;
    self->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (self->device == 0) {
        soundLog("audio device did not reopen: %s", SDL_GetError());
        return false;
    }
    return true;
}

void outputSdlClose(OutputSdl* self) {
    if (!self) return;
    if (self->device) SDL_CloseAudioDevice(self->device);  // waits for a running callback to return
    outputSdlLayerDown();
    delete self;
}
