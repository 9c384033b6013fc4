// channel.cpp: playing a sound on a voice and the channel calls.
//
// A channel handle names a voice slot plus the slot's generation at play time.
// Stopping bumps the generation at once, so every later call on that handle
// fails cleanly while the audio thread is still fading the voice out; the
// slot is reused only after the audio thread has retired it. See sound.h for
// the table of channel states.
#include "sound_internal.h"

#include <algorithm>

namespace {

// Rounded up, so that the frame converts back to the same millisecond.
int64_t msToFrames(uint32_t ms, int rate) { return ((int64_t)ms * rate + 999) / 1000; }

void publishGainLocked(Voice& voice) {
    voice.targetGain.store(voice.muted ? 0.0f : voice.volume, std::memory_order_relaxed);
}

// Asks for playback from startFrames in a new seek generation and primes the
// ring, so the new position is heard from the next period on.
void requestStartLocked(SndSystem* system, Voice& voice, int64_t startFrames) {
    // A pass that had ended plays again: a successor linked from now on
    // waits for its new end.
    int ended = kFollowerEnded;
    voice.followerSlot.compare_exchange_strong(ended, kNoFollower, std::memory_order_acq_rel);
    std::lock_guard<std::mutex> lock(system->decodeLock);
    ++voice.epoch;
    voice.seekStartFrames = startFrames;
    voice.requestedStartFrames.store(startFrames, std::memory_order_relaxed);
    voice.requestedEpoch.store(voice.epoch, std::memory_order_release);
    feedFillLocked(system, voice, kSeekPrimeBlocks, kRingBlocks);
}

void wakeDecoderLocked(SndSystem* system) { decoderThreadWake(system->decoderThread); }

// After a request the audio thread must act on: a suspended output resumes
// before the call returns.
void wakeOutputLocked(SndSystem* system) { outputActivityLocked(system); }

Voice* claimFreeVoiceLocked(SndSystem* system, int* outSlot) {
    voiceReclaimRetiredLocked(system);
    for (int i = 0; i < system->voiceCount; ++i) {
        if (system->voices[i].state.load(std::memory_order_acquire) == VOICE_FREE) {
            *outSlot = i;
            return &system->voices[i];
        }
    }
    return nullptr;
}

// Position as the program sees it: a pending seek counts as done.
int64_t positionFramesLocked(const Voice& voice) {
    if (voice.playingEpoch.load(std::memory_order_acquire) != voice.epoch) return voice.seekStartFrames;
    if (voice.parked.load(std::memory_order_acquire)) return voice.lengthFrames;
    return voice.positionFrames.load(std::memory_order_relaxed);
}

bool parkedLocked(const Voice& voice) {
    return voice.playingEpoch.load(std::memory_order_acquire) == voice.epoch &&
           voice.parked.load(std::memory_order_acquire);
}

}  // namespace

uint32_t framesToMs(int64_t frames, int rate) {
    if (rate <= 0 || frames <= 0) return 0;
    // Whole seconds first, so that no product can overflow.
    int64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
    return ms >= (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)ms;
}

// The audio thread retires the voice, so a suspended output runs again for it.
void voiceStopLocked(SndSystem* system, Voice& voice) {
    ++voice.generation;
    voice.stopRequested.store(true, std::memory_order_release);
    wakeOutputLocked(system);
}

void voiceReclaimRetiredLocked(SndSystem* system) {
    int used = system->voiceHighWater.load(std::memory_order_relaxed);
    for (int i = 0; i < used; ++i) {
        Voice& voice = system->voices[i];
        if (voice.state.load(std::memory_order_acquire) != VOICE_RETIRED) continue;
        std::lock_guard<std::mutex> lock(system->decodeLock);
        feedCloseLocked(voice);
        voice.sound = nullptr;
        voice.state.store(VOICE_FREE, std::memory_order_release);
    }
}

void voicesReleaseAllLocked(SndSystem* system) {
    // Only called once the audio and decoder threads are gone.
    for (int i = 0; i < system->voiceCount; ++i) {
        Voice& voice = system->voices[i];
        feedCloseLocked(voice);
        voice.sound = nullptr;
        ++voice.generation;
        voice.state.store(VOICE_FREE, std::memory_order_relaxed);
    }
}

// Stops the channels of a sound and closes their decoders, which read its bytes.
void soundDetachVoicesLocked(SndSystem* system, SndSound* sound) {
    if (system->state != SYSTEM_RUNNING) return;
    for (int i = 0; i < system->voiceCount; ++i) {
        Voice& voice = system->voices[i];
        if (voice.sound != sound || voice.state.load(std::memory_order_acquire) == VOICE_FREE) continue;
        if (!voice.stopRequested.load(std::memory_order_relaxed)) voiceStopLocked(system, voice);
        std::lock_guard<std::mutex> lock(system->decodeLock);
        feedCloseLocked(voice);
        voice.sound = nullptr;
    }
}

namespace {

// Checks a play's arguments; SND_OK when it may go ahead.
SndResult checkPlayLocked(SndSystem* system, SndSound* sound) {
    if (!registryHasSystemLocked(system) || !registryHasSoundLocked(sound) || sound->system != system)
        return SND_ERR_INVALID_HANDLE;
    if (system->state != SYSTEM_RUNNING) return SND_ERR_UNINITIALIZED;
    if (testShouldFail(SND_FAIL_PLAY_SOUND)) return SND_ERR_INTERNAL;
    return SND_OK;
}

// Opens the sound's decoder on a free voice and sets it up to play from 0,
// not yet ACTIVE. decodeLock held. False if its decoder will not open.
bool setUpVoiceLocked(SndSystem* system, Voice& voice, int slot, SndSound* sound, bool paused) {
    if (!feedOpenLocked(system, voice, sound)) return false;
    voice.sound = sound;
    voice.volume = 1.0f;
    voice.muted = false;
    voice.paused = paused;
    voice.loop = false;
    voice.epoch = 1;
    voice.seekStartFrames = 0;
    voice.playOrder = ++system->playCounter;
    voice.playId = voice.playOrder;
    voice.sourceRate = sound->sampleRate;
    voice.lengthFrames = sound->lengthFrames;
    voice.sourcePerOutputFrame = (double)sound->sampleRate / system->outputRate;
    voice.targetGain.store(1.0f, std::memory_order_relaxed);
    voice.pauseRequested.store(paused, std::memory_order_relaxed);
    voice.stopRequested.store(false, std::memory_order_relaxed);
    voice.loopRequested.store(false, std::memory_order_relaxed);
    voice.requestedStartFrames.store(0, std::memory_order_relaxed);
    voice.requestedEpoch.store(1, std::memory_order_relaxed);
    voice.playingEpoch.store(1, std::memory_order_relaxed);
    voice.positionFrames.store(0, std::memory_order_relaxed);
    voice.consumedOutFrames.store(0, std::memory_order_relaxed);
    voice.parked.store(false, std::memory_order_relaxed);
    voice.followerSlot.store(kNoFollower, std::memory_order_relaxed);
    voice.waitingFor.store(0, std::memory_order_relaxed);
    voice.audioSeen = false;
    voice.joinOffset = -1;
    if (slot >= system->voiceHighWater.load(std::memory_order_relaxed))
        system->voiceHighWater.store(slot + 1, std::memory_order_release);
    return true;
}

// Makes the voice in `slot` the one that takes over when `leader`'s pass
// ends, replacing any successor linked before. If the pass has already
// ended, the voice stops waiting and plays from the next mix.
void linkFollowerLocked(Voice& leader, Voice& follower, int slot) {
    int expected = leader.followerSlot.load(std::memory_order_acquire);
    for (;;) {
        if (expected == kFollowerEnded) {
            follower.waitingFor.store(0, std::memory_order_release);
            return;
        }
        if (leader.followerSlot.compare_exchange_weak(expected, slot, std::memory_order_acq_rel)) return;
    }
}

}  // namespace

namespace {

// Claims a free voice and starts `sound` on it: primed to be heard from the
// next period, or, with a leader, waiting to take over from it (decoded
// ahead by the decoder thread, nothing on the caller's). apiLock held, the
// arguments checked.
SndResult startVoiceLocked(SndSystem* system, SndSound* sound, bool paused, Voice* leader, SndChannel* outChannel) {
    int slot = 0;
    Voice* found = claimFreeVoiceLocked(system, &slot);
    if (!found) return SND_ERR_NO_CHANNEL;
    Voice& voice = *found;
    {
        std::lock_guard<std::mutex> decodeLock(system->decodeLock);
        if (!setUpVoiceLocked(system, voice, slot, sound, paused)) return SND_ERR_FORMAT;
        if (leader) voice.waitingFor.store(leader->playId, std::memory_order_relaxed);
        else feedFillLocked(system, voice, kSeekPrimeBlocks, kRingBlocks);
        voice.state.store(VOICE_ACTIVE, std::memory_order_release);
    }
    if (leader) linkFollowerLocked(*leader, voice, slot);
    wakeDecoderLocked(system);
    wakeOutputLocked(system);
    *outChannel = channelHandleMake(system->serial, slot, voice.generation);
    return SND_OK;
}

}  // namespace

SndResult sndSystemPlaySound(SndSystem* system, SndSound* sound, SndChannelGroup* group, bool paused,
                             SndChannel* outChannel) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outChannel) return SND_ERR_INVALID_PARAM;
    *outChannel = 0;
    if (group && group != &system->master) return SND_ERR_INVALID_HANDLE;
    SndResult checked = checkPlayLocked(system, sound);
    return checked != SND_OK ? checked : startVoiceLocked(system, sound, paused, nullptr, outChannel);
}

SndResult sndSystemPlaySoundAfter(SndSystem* system, SndSound* sound, SndChannel previous, bool paused,
                                  SndChannel* outChannel) {
    std::lock_guard<std::mutex> lock(apiLock());
    if (!outChannel) return SND_ERR_INVALID_PARAM;
    *outChannel = 0;
    SndResult checked = checkPlayLocked(system, sound);
    if (checked != SND_OK) return checked;
    SndSystem* leaderSystem = nullptr;
    Voice* leader = channelResolveLocked(previous, &leaderSystem);
    if (!leader || leaderSystem != system) return SND_ERR_INVALID_HANDLE;
    return startVoiceLocked(system, sound, paused, leader, outChannel);
}

#define RESOLVE_CHANNEL(handle)                                     \
    std::lock_guard<std::mutex> lock(apiLock());                    \
    SndSystem* system = nullptr;                                    \
    Voice* voice = channelResolveLocked(handle, &system);           \
    if (!voice) return SND_ERR_INVALID_HANDLE;

SndResult sndChannelSetPaused(SndChannel channel, bool paused) {
    RESOLVE_CHANNEL(channel);
    voice->paused = paused;
    voice->pauseRequested.store(paused, std::memory_order_relaxed);
    // Pausing needs no wake: a suspended output has no unpaused channel.
    if (!paused) wakeOutputLocked(system);
    return SND_OK;
}

SndResult sndChannelGetPaused(SndChannel channel, bool* outPaused) {
    if (!outPaused) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    *outPaused = voice->paused;
    return SND_OK;
}

SndResult sndChannelSetVolume(SndChannel channel, float linearGain) {
    if (!(linearGain >= 0.0f) || linearGain > 1.0e6f) return SND_ERR_INVALID_PARAM;  // also refuses NaN
    RESOLVE_CHANNEL(channel);
    voice->volume = linearGain;
    publishGainLocked(*voice);
    return SND_OK;
}

SndResult sndChannelGetVolume(SndChannel channel, float* outGain) {
    if (!outGain) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    *outGain = voice->volume;
    return SND_OK;
}

SndResult sndChannelSetMute(SndChannel channel, bool muted) {
    RESOLVE_CHANNEL(channel);
    voice->muted = muted;
    publishGainLocked(*voice);
    return SND_OK;
}

SndResult sndChannelGetMute(SndChannel channel, bool* outMuted) {
    if (!outMuted) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    *outMuted = voice->muted;
    return SND_OK;
}

SndResult sndChannelSetLoopMode(SndChannel channel, SndLoopMode mode) {
    if (mode != SND_LOOP_OFF && mode != SND_LOOP_NORMAL) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    bool loop = mode == SND_LOOP_NORMAL;
    if (loop == voice->loop) return SND_OK;
    voice->loop = loop;
    bool resync = false;
    {
        std::lock_guard<std::mutex> decodeLock(system->decodeLock);
        voice->loopRequested.store(loop, std::memory_order_release);
        // The decoder decides at the end of each pass. If it already decided
        // with the old mode for audio not yet played, decode again from here.
        const StreamFeed& feed = voice->feed;
        bool sameEpoch = voice->playingEpoch.load(std::memory_order_acquire) == feed.epoch;
        int64_t played = voice->consumedOutFrames.load(std::memory_order_acquire);
        resync = feed.decisionOutFrame >= 0 && (!sameEpoch || played < feed.decisionOutFrame);
    }
    if (resync && !parkedLocked(*voice)) {
        requestStartLocked(system, *voice, positionFramesLocked(*voice));
        wakeDecoderLocked(system);
        wakeOutputLocked(system);
    }
    return SND_OK;
}

SndResult sndChannelStop(SndChannel channel) {
    RESOLVE_CHANNEL(channel);
    voiceStopLocked(system, *voice);
    return SND_OK;
}

SndResult sndChannelGetPositionMs(SndChannel channel, uint32_t* outMs) {
    if (!outMs) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    int64_t frames = positionFramesLocked(*voice);
    uint32_t ms = framesToMs(frames, voice->sourceRate);
    uint32_t lengthMs = framesToMs(voice->lengthFrames, voice->sourceRate);
    // Until it parks, a channel reads below its length, so "position >= length"
    // means exactly "this single pass has ended".
    if (!parkedLocked(*voice) && lengthMs > 0 && ms >= lengthMs) ms = lengthMs - 1;
    *outMs = ms;
    return SND_OK;
}

SndResult sndChannelSetPositionMs(SndChannel channel, uint32_t ms) {
    RESOLVE_CHANNEL(channel);
    uint32_t lengthMs = framesToMs(voice->lengthFrames, voice->sourceRate);
    if (ms > lengthMs) return SND_ERR_INVALID_PARAM;
    int64_t frames = std::min(msToFrames(ms, voice->sourceRate), voice->lengthFrames);
    if (frames >= voice->lengthFrames && voice->loop) frames = 0;
    requestStartLocked(system, *voice, frames);
    wakeDecoderLocked(system);
    wakeOutputLocked(system);
    return SND_OK;
}

SndResult sndChannelIsPlaying(SndChannel channel, bool* outPlaying) {
    if (!outPlaying) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    *outPlaying = !parkedLocked(*voice);
    return SND_OK;
}

SndResult sndChannelGetWaiting(SndChannel channel, bool* outWaiting) {
    if (!outWaiting) return SND_ERR_INVALID_PARAM;
    RESOLVE_CHANNEL(channel);
    *outWaiting = voice->waitingFor.load(std::memory_order_acquire) != 0;
    return SND_OK;
}
