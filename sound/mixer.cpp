// mixer.cpp: the audio thread's work. Mixes every active voice into the output
// buffer with its gain, then feeds the master group's DSPs.
//
// Audio thread only: no locks, no allocation, no file access. Program requests
// arrive in the voice's atomics; decoded audio arrives in its SPSC ring.
// Every change of loudness (volume, mute, pause, stop, seek) is a linear ramp
// of kRampSeconds, so no request ever makes a step in the signal.
//
// Gapless take-over: a voice started with sndSystemPlaySoundAfter waits,
// unmixed, until the voice it follows reaches the end of its pass. That
// voice's last frame lands somewhere in a chunk; the successor is then mixed
// in the same chunk from the very next frame (after the other voices, as it
// may sit in a lower slot), at its full gain, so one track's last sample is
// followed by the next one's first.
#include "sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <semaphore.h>

namespace {

float wantedGain(const Voice& voice) { return voice.targetGain.load(std::memory_order_relaxed); }

void startRamp(Voice& voice, float target, int rampFrames) {
    voice.rampFrom = voice.gain;
    voice.rampTo = target;
    voice.rampPos = 0;
    voice.rampLen = rampFrames;
}

// The front block of the current seek generation; drops blocks of older ones.
AudioBlock* frontBlock(Voice& voice) {
    BlockRing& ring = voice.ring;
    for (;;) {
        uint32_t read = ring.read.load(std::memory_order_relaxed);
        if (read == ring.written.load(std::memory_order_acquire)) return nullptr;
        AudioBlock& block = ring.blocks[read % kRingBlocks];
        if (block.epoch == voice.audioEpoch) return &block;
        if ((int32_t)(block.epoch - voice.audioEpoch) > 0) return nullptr;  // a newer seek not yet taken
        voice.readOffset = 0;
        ring.read.store(read + 1, std::memory_order_release);
    }
}

void popBlock(Voice& voice) {
    voice.readOffset = 0;
    voice.ring.read.store(voice.ring.read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Takes up the newest seek request: starts silent and ramps in.
void switchEpoch(Voice& voice, uint32_t epoch) {
    voice.audioEpoch = epoch;
    voice.readOffset = 0;
    voice.audioParked = false;
    voice.audioConsumed = 0;
    voice.gain = 0.0f;
    voice.rampTo = 0.0f;
    voice.rampLen = 0;
    voice.positionFrames.store(voice.requestedStartFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
    voice.consumedOutFrames.store(0, std::memory_order_relaxed);
    voice.parked.store(false, std::memory_order_relaxed);
    voice.playingEpoch.store(epoch, std::memory_order_release);
}

void park(Voice& voice) {
    voice.audioParked = true;
    voice.gain = 0.0f;
    voice.rampTo = 0.0f;
    voice.rampLen = 0;
    voice.positionFrames.store(voice.lengthFrames, std::memory_order_relaxed);
    voice.parked.store(true, std::memory_order_release);
}

void publishPosition(Voice& voice, const AudioBlock& block) {
    double position = block.sourceStartFrames + voice.readOffset * voice.sourcePerOutputFrame;
    if (block.lapFrames > 0 && position >= block.lapFrames) position = std::fmod(position, block.lapFrames);
    int64_t frames = std::min<int64_t>((int64_t)position, voice.lengthFrames - 1);
    voice.positionFrames.store(std::max<int64_t>(frames, 0), std::memory_order_relaxed);
    voice.consumedOutFrames.store(voice.audioConsumed, std::memory_order_relaxed);
}

// Adds frames of one block to out, stepping the gain ramp per frame.
void mixFrames(Voice& voice, const AudioBlock& block, float* out, int frames, int channels) {
    const float* in = block.samples + (size_t)voice.readOffset * (size_t)channels;
    size_t count = (size_t)frames * (size_t)channels;
    if (voice.rampLen == 0) {
        float gain = voice.gain;
        for (size_t i = 0; i < count; ++i) out[i] += in[i] * gain;
        return;
    }
    float step = (voice.rampTo - voice.rampFrom) / (float)voice.rampLen;
    for (int f = 0; f < frames; ++f) {
        ++voice.rampPos;
        float gain = voice.rampFrom + step * (float)voice.rampPos;
        for (int c = 0; c < channels; ++c) out[(size_t)f * channels + c] += in[(size_t)f * channels + c] * gain;
    }
    voice.gain = voice.rampPos >= voice.rampLen ? voice.rampTo : voice.rampFrom + step * (float)voice.rampPos;
    if (voice.rampPos >= voice.rampLen) voice.rampLen = 0;
}

void retire(Voice& voice) { voice.state.store(VOICE_RETIRED, std::memory_order_release); }

// After its share of a mix: whether the voice will be heard (or will change)
// in the next one. Quiet are a parked voice and a paused one whose fade has
// ended with no seek or stop pending; they would mix nothing but zeros.
bool needsOutput(const Voice& voice) {
    if (voice.stopRequested.load(std::memory_order_relaxed)) return true;  // still fading out
    if (voice.requestedEpoch.load(std::memory_order_relaxed) != voice.audioEpoch) return true;
    if (voice.audioParked) return false;
    return !(voice.pauseRequested.load(std::memory_order_relaxed) && voice.gain == 0.0f && voice.rampLen == 0);
}

// The pass of `voice` ended `offset` frames into the chunk: its successor,
// if one waits for it, takes over from there.
void takeOver(SndSystem* system, Voice& voice, int offset, bool* tookOver) {
    int slot = voice.followerSlot.exchange(kFollowerEnded, std::memory_order_acq_rel);
    if (slot < 0) return;
    Voice& next = system->voices[slot];
    if (next.state.load(std::memory_order_acquire) != VOICE_ACTIVE) return;
    if (next.waitingFor.load(std::memory_order_acquire) != voice.playId) return;  // stopped, slot reused
    next.joinOffset = offset;
    next.waitingFor.store(0, std::memory_order_release);
    *tookOver = true;
}

// Mixes `frames` frames of the voice into out, which is `offset` frames into
// the chunk.
bool mixVoice(SndSystem* system, Voice& voice, float* out, int frames, int offset, bool* tookOver) {
    int channels = system->outputChannels;
    int rampFrames = std::max(1, (int)(kRampSeconds * system->outputRate));
    if (!voice.audioSeen) {
        // A fresh voice starts at full gain: its first sample is the sound's own.
        voice.audioSeen = true;
        switchEpoch(voice, voice.requestedEpoch.load(std::memory_order_acquire));
        voice.gain = voice.pauseRequested.load(std::memory_order_relaxed) ? 0.0f : wantedGain(voice);
        voice.rampTo = voice.gain;
    }
    bool stopping = voice.stopRequested.load(std::memory_order_acquire);
    int done = 0;
    while (done < frames) {
        uint32_t requested = voice.requestedEpoch.load(std::memory_order_acquire);
        bool switching = requested != voice.audioEpoch;
        bool paused = voice.pauseRequested.load(std::memory_order_relaxed);
        float target = stopping || switching || paused ? 0.0f : wantedGain(voice);
        bool silent = voice.gain == 0.0f && voice.rampLen == 0;
        AudioBlock* block = voice.audioParked ? nullptr : frontBlock(voice);
        if (stopping && (silent || !block)) {
            retire(voice);
            return false;
        }
        if (switching && (silent || !block)) {
            switchEpoch(voice, requested);
            continue;
        }
        if (!block) break;  // parked, or the decoder is behind: silence
        if (target != voice.rampTo) startRamp(voice, target, rampFrames);
        if (paused && voice.gain == 0.0f && voice.rampLen == 0) break;  // frozen
        int count = std::min(block->frames - voice.readOffset, frames - done);
        if (voice.rampLen) count = std::min(count, voice.rampLen - voice.rampPos);
        mixFrames(voice, *block, out + (size_t)done * (size_t)channels, count, channels);
        voice.readOffset += count;
        voice.audioConsumed += count;
        done += count;
        publishPosition(voice, *block);
        if (voice.readOffset >= block->frames) {
            bool end = block->endOfStream;
            popBlock(voice);
            if (end) {
                park(voice);
                takeOver(system, voice, offset + done, tookOver);
            }
        }
    }
    BlockRing& ring = voice.ring;
    uint32_t queued = ring.written.load(std::memory_order_relaxed) - ring.read.load(std::memory_order_relaxed);
    if (!voice.audioParked && queued < (uint32_t)kRefillBelowBlocks) mixerWakeDecoder(system);
    return needsOutput(voice);
}

}  // namespace

bool mixerRender(SndSystem* system, float* out, int frames) {
    int channels = system->outputChannels;
    bool needed = false;  // as of the last chunk
    for (int offset = 0; offset < frames; offset += kMixChunkFrames) {
        int count = std::min(kMixChunkFrames, frames - offset);
        float* chunk = out + (size_t)offset * (size_t)channels;
        memset(chunk, 0, sizeof(float) * (size_t)count * (size_t)channels);
        int used = system->voiceHighWater.load(std::memory_order_acquire);
        needed = false;
        bool tookOver = false;
        for (int i = 0; i < used; ++i) {
            Voice& voice = system->voices[i];
            if (voice.state.load(std::memory_order_acquire) != VOICE_ACTIVE || voice.joinOffset >= 0) continue;
            if (voice.waitingFor.load(std::memory_order_acquire) != 0) {
                // Never heard: a stop needs no fade.
                if (voice.stopRequested.load(std::memory_order_acquire)) retire(voice);
                continue;
            }
            needed = mixVoice(system, voice, chunk, count, 0, &tookOver) || needed;
        }
        // Successors that took over in this chunk, from the frame after
        // their predecessor's last; one may end in turn and hand over again.
        for (int round = 0; tookOver && round < kMaxVoices; ++round) {
            tookOver = false;
            // A successor may have gone active after this chunk began.
            used = system->voiceHighWater.load(std::memory_order_acquire);
            for (int i = 0; i < used; ++i) {
                Voice& voice = system->voices[i];
                if (voice.joinOffset < 0) continue;
                int from = voice.joinOffset;
                voice.joinOffset = -1;
                float* at = chunk + (size_t)from * (size_t)channels;
                needed = mixVoice(system, voice, at, count - from, from, &tookOver) || needed;
            }
        }
        for (auto& slot : system->master.dsps) {
            SndDsp* dsp = slot.load(std::memory_order_acquire);
            if (dsp) fftDspCapture(dsp, chunk, count);
        }
    }
    return needed;
}
