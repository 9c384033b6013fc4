// sound_system.cpp: the system object: creation, start-up of the decoder
// thread and the output, offline rendering, shutdown.
//
// System states: created -> running (init) -> closed (close) -> freed
// (release). A failed init leaves it created; close and release work from any
// state. A closed system is not started again.
#include "sound_internal.h"

#include <new>

namespace {

// Both ends are inclusive: 8000 and 384000 Hz pass, as do 1 and kMaxOutputChannels channels.
bool validOfflineFormat(int rate, int channels) {
    return rate >= 8000 && rate <= 384000 && channels >= 1 && channels <= kMaxOutputChannels;
}

// Starts whichever output the flags ask for; false when none could start.
bool startOutputLocked(SndSystem* system, unsigned flags) {
    // Tested first, so offline wins when both flags are given. Nothing is opened here; the format
    // set through sndSystemSetOfflineFormat, or its 48000 Hz stereo default, simply becomes the
    // output format.
    if (flags & SND_INIT_OFFLINE) {
        system->outputRate = system->offlineRate;
        system->outputChannels = system->offlineChannels;
        system->outputKind = SND_OUTPUT_OFFLINE;
        return true;
    }
    if (!(flags & SND_INIT_SILENT_OUTPUT)) {
        int rate = 0, channels = 0;
        // A null result is not an error: control falls through to the silent format below, so a
        // machine with no usable device still gets a running system.
        system->sdl = outputSdlOpen(system, &rate, &channels);
        if (system->sdl) {
            system->outputRate = rate;
            system->outputChannels = channels;
            system->outputKind = SND_OUTPUT_DEVICE;
            return true;
        }
    }
    // Only the format is settled here. The silent output itself is created in runOutputLocked,
    // once the decoder thread and the serial are in place.
    system->outputRate = kUnknownDeviceRate;
    system->outputChannels = 2;
    system->outputKind = SND_OUTPUT_SILENT;
    return true;
}

// Lets audio flow once everything the audio thread reads is in place.
bool runOutputLocked(SndSystem* system) {
    // A device was already opened by startOutputLocked and only has to be started, while the
    // silent output is created here, so of the real-time kinds only the silent one can report
    // failure.
    switch (system->outputKind) {
        case SND_OUTPUT_DEVICE: outputSdlStart(system->sdl); return true;
        case SND_OUTPUT_SILENT:
            system->silent = outputSilentOpen(system, system->outputRate, system->outputChannels);
            return system->silent != nullptr;
        case SND_OUTPUT_OFFLINE: return true;
        case SND_OUTPUT_NONE: break;
    }
    return false;
}

// Stops the audio thread and the decoder thread, then frees every voice.
void stopEverythingLocked(SndSystem* system) {
    // The order matters. Idle handling ends first, so the decoder thread no longer suspends or
    // closes an output being torn down. The outputs go next, since the audio thread wakes the
    // decoder thread, which must therefore outlive it. The voices go last, because both threads
    // use them.
    outputIdleStopLocked(system);
    outputSdlClose(system->sdl);
    system->sdl = nullptr;
    outputSilentClose(system->silent);
    system->silent = nullptr;
    decoderThreadStop(system->decoderThread);
    system->decoderThread = nullptr;
    voicesReleaseAllLocked(system);
    // Relaxed is enough because the audio thread has already been stopped. The DSP objects
    // themselves live on, detached, until sndSystemRelease frees them.
    for (auto& slot : system->master.dsps) slot.store(nullptr, std::memory_order_relaxed);
    for (SndDsp* dsp : system->dsps) dsp->attached = false;
    // Channel handles carry the serial, so those made during this run stop resolving. Init can
    // also get here before a serial was attached, with system->serial still 0.
    registryDetachSerialLocked(system);
    system->outputKind = SND_OUTPUT_NONE;
}

}  // namespace

SndResult sndSystemCreate(SndSystem** outSystem) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outSystem) return SND_ERR_INVALID_PARAM;
    *outSystem = nullptr;
    if (testShouldFail(SND_FAIL_SYSTEM_CREATE)) return SND_ERR_INTERNAL;
    SndSystem* system = new (std::nothrow) SndSystem;
    if (!system) return SND_ERR_MEMORY;
    system->master.system = system;
    registryAddSystemLocked(system);
    *outSystem = system;
    return SND_OK;
}

SndResult sndSystemSetOfflineFormat(SndSystem* system, int sampleRate, int channels) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (!validOfflineFormat(sampleRate, channels)) return SND_ERR_INVALID_PARAM;
    // Init copies these values into the output format once, so a change after that would have no
    // effect and is refused.
    if (system->state != SYSTEM_CREATED) return SND_ERR_INVALID_PARAM;
    system->offlineRate = sampleRate;
    system->offlineChannels = channels;
    return SND_OK;
}

namespace {

SndResult initSystemUnderApiLock(SndSystem* system, int maxChannels, unsigned flags) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (system->state != SYSTEM_CREATED) return SND_ERR_INVALID_PARAM;
    if (maxChannels < 1 || maxChannels > kMaxVoices) return SND_ERR_INVALID_PARAM;
    // Any bit besides the two known flags is refused, before anything is allocated.
    if (flags & ~(unsigned)(SND_INIT_SILENT_OUTPUT | SND_INIT_OFFLINE)) return SND_ERR_INVALID_PARAM;
    if (testShouldFail(SND_FAIL_SYSTEM_INIT)) return SND_ERR_INTERNAL;
    system->voices.reset(new (std::nothrow) Voice[(size_t)maxChannels]);
    if (!system->voices) return SND_ERR_MEMORY;
    system->voiceCount = maxChannels;
    if (!startOutputLocked(system, flags)) {
        system->voices.reset();
        system->voiceCount = 0;
        return SND_ERR_OUTPUT;
    }
    // Offline there is no decoder thread; sndSystemRender fills the rings itself.
    if (system->outputKind != SND_OUTPUT_OFFLINE) {
        system->decoderThread = decoderThreadStart(system);
        if (!system->decoderThread) {
            stopEverythingLocked(system);
            system->voices.reset();
            system->voiceCount = 0;
            return SND_ERR_OUTPUT;
        }
    }
    // The serial and the running state are set before audio flows, and apiLock keeps other callers
    // from seeing the steps in between.
    system->serial = registryAttachSerialLocked(system);
    system->state = SYSTEM_RUNNING;
    if (!runOutputLocked(system)) {
        // Threads must be stopped before the voice array they walk is freed. The state returns to
        // created, so init may be tried again, for instance with other flags.
        stopEverythingLocked(system);
        system->state = SYSTEM_CREATED;
        system->voices.reset();
        system->voiceCount = 0;
        return SND_ERR_OUTPUT;
    }
    outputIdleStartLocked(system);
    return SND_OK;
}

}  // namespace

SndResult sndSystemInit(SndSystem* system, int maxChannels, unsigned flags) {
    // SDL's audio layer may take long to come up (see outputSdlLayerUp): it is
    // brought up before the lock, and the device, if it opens, keeps it up by
    // a reference of its own.
    const bool wantsDevice = (flags & (SND_INIT_SILENT_OUTPUT | SND_INIT_OFFLINE)) == 0;
    // A layer that does not come up does not end the call; init still runs and can settle for the
    // silent output.
    const bool layerUp = wantsDevice && outputSdlLayerUp();
    const SndResult result = initSystemUnderApiLock(system, maxChannels, flags);
    // Dropped on success and failure alike, but only if it was taken, so the reference count stays
    // balanced.
    if (layerUp) outputSdlLayerDown();
    return result;
}

SndResult sndSystemGetOutputKind(SndSystem* system, SndOutputKind* outKind) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outKind) return SND_ERR_INVALID_PARAM;
    *outKind = SND_OUTPUT_NONE;
    // Works in any state: the kind is SND_OUTPUT_NONE before init and after close, and also what
    // the caller reads after an invalid handle.
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    *outKind = system->outputKind;
    return SND_OK;
}

SndResult sndSystemGetOutputFormat(SndSystem* system, int* outSampleRate, int* outChannels) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outSampleRate || !outChannels) return SND_ERR_INVALID_PARAM;
    *outSampleRate = 0;
    *outChannels = 0;
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    *outSampleRate = system->outputRate;
    *outChannels = system->outputChannels;
    return SND_OK;
}

SndResult sndSystemRender(SndSystem* system, float* out, int frameCount) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    if (!out || frameCount < 0) return SND_ERR_INVALID_PARAM;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    if (system->outputKind != SND_OUTPUT_OFFLINE) return SND_ERR_INVALID_PARAM;
    // The caller is the audio thread here, and the decoder too: rings are
    // topped up before every period, so the result never depends on timing.
    voiceReclaimRetiredLocked(system);
    // One ring block per pass. For 1200 frames the passes mix 512, 512 and 176; in stereo the
    // second starts at float 1024 of out. The buffer must hold frameCount times the output
    // channels, and 0 frames mixes nothing.
    int period = kBlockFrames;
    for (int done = 0; done < frameCount; done += period) {
        int frames = frameCount - done < period ? frameCount - done : period;
        {
            // Held for the filling only and released before the mix, which takes no locks.
            std::lock_guard<std::mutex> decodeLock(system->decodeLock);
            feedFillAllLocked(system);
        }
        mixerRender(system, out + (size_t)done * (size_t)system->outputChannels, frames);
    }
    return SND_OK;
}

SndResult sndSystemGetMasterGroup(SndSystem* system, SndChannelGroup** outGroup) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outGroup) return SND_ERR_INVALID_PARAM;
    *outGroup = nullptr;
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    // The group is a member of the system, not a separate object: the caller must not free it, and
    // the pointer dies with the system.
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    *outGroup = &system->master;
    return SND_OK;
}

SndResult sndSystemClose(SndSystem* system) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    // Closing twice, or before init, does nothing and returns SND_OK; a system never started stays
    // created and can still be initialised. Sounds and DSPs are kept until release.
    if (system->state == SYSTEM_RUNNING) {
        stopEverythingLocked(system);
        system->state = SYSTEM_CLOSED;
    }
    return SND_OK;
}

void soundFreeLocked(SndSound* sound);

SndResult sndSystemRelease(SndSystem* system) {
    if (!system) return SND_OK;
    std::lock_guard<std::mutex> lock(apiLock());
    if (!registryHasSystemLocked(system)) return SND_ERR_INVALID_HANDLE;
    // The threads must end before the sounds and DSPs are freed, as the decoder side reads the one
    // and the audio thread writes captures into the other.
    if (system->state == SYSTEM_RUNNING) stopEverythingLocked(system);
    // soundFreeLocked must not change system->sounds, which is being iterated; the list is cleared
    // afterwards.
    for (SndSound* sound : system->sounds) soundFreeLocked(sound);
    system->sounds.clear();
    for (SndDsp* dsp : system->dsps) {
        registryRemoveLocked(dsp);
        fftDspFree(dsp);
    }
    system->dsps.clear();
    // Unregistered before the delete, so a later call with the old pointer is turned away by the
    // registry check without touching freed memory.
    registryRemoveSystemLocked(system);
    delete system;
    return SND_OK;
}
