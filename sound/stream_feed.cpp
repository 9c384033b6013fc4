// stream_feed.cpp: the decoder side of a voice. Decodes the sound from its
// bytes in memory or its file, converts it to the output rate and channel layout and hands
// it to the audio thread in blocks through the voice's SPSC ring.
//
// Runs with SndSystem::decodeLock held: on the decoder thread, or on the
// program thread when a play or seek primes the ring so the first samples are
// ready for the very next callback.
//
// Looping is decided here, at the end of each pass: a looping voice seeks the
// decoder back to 0 and keeps feeding the resampler without a flush, so the
// wrap is sample-accurate and the resampler's filter sees one continuous
// signal. A single pass drains the resampler and ends with an end-of-stream
// block.
//
// Edges: a resampler's filter reaches past the first and the last frame of
// what it is fed, where it would find silence; the first and last few output
// frames of a track then sag towards zero, which a gapless join to another
// track makes audible. So a pass that starts at frame 0 is preceded by the
// point mirror of its first frames (2 x[0] - x[k]) and a single pass that
// ends is followed by that of its last ones, and the output frames the
// leading mirror makes are dropped. Its length is a whole number of frames
// at both rates, so nothing is shifted by a fraction of a frame. A seek or a
// loop needs no mirror: the seek ramps in, and a loop feeds the pass's own
// start after its end.
#include "sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

constexpr int kInputFrames = 2048;  // source frames decoded per refill
// The shortest mirror that still covers the resampler's filter at its
// edges, and the longest one the input buffer makes room for; between them,
// a multiple of the frames one whole output frame count takes.
constexpr int kMinEdgeFrames = 64;
constexpr int kMaxEdgeFrames = 1024;

// Frames mirrored at each edge for a stream resampled from inRate to
// outRate, and how many output frames they make; 0 when no multiple of the
// rates' common period fits (an odd pair of rates: such a stream keeps
// plain edges).
int edgeFramesFor(int inRate, int outRate, int64_t* outFrames) {
    *outFrames = 0;
    if (inRate == outRate || inRate <= 0 || outRate <= 0) return 0;
    const int period = inRate / std::gcd(inRate, outRate);
    const int frames = period * ((kMinEdgeFrames + period - 1) / period);
    if (frames > kMaxEdgeFrames) return 0;
    *outFrames = (int64_t)frames * outRate / inRate;
    return frames;
}

// Keeps the last edgeFrames + 1 source frames decoded, for the trailing mirror.
void rememberTail(StreamFeed& feed, const float* frames, int count, int channels) {
    const int keep = feed.edgeFrames + 1;
    if (count >= keep) {
        memcpy(feed.tail.get(), frames + (size_t)(count - keep) * channels, sizeof(float) * (size_t)keep * channels);
        feed.tailCount = keep;
        return;
    }
    const int old = std::min(feed.tailCount, keep - count);
    memmove(feed.tail.get(), feed.tail.get() + (size_t)(feed.tailCount - old) * channels,
            sizeof(float) * (size_t)old * channels);
    memcpy(feed.tail.get() + (size_t)old * channels, frames, sizeof(float) * (size_t)count * channels);
    feed.tailCount = old + count;
}

// Copies frames into the output layout: equal counts copy, mono spreads to
// every channel, many-to-mono averages, otherwise the first channels are kept.
void mapChannels(const float* in, int inChannels, float* out, int outChannels, int frames) {
    if (inChannels == outChannels) {
        memcpy(out, in, sizeof(float) * (size_t)frames * (size_t)inChannels);
        return;
    }
    for (int f = 0; f < frames; ++f) {
        const float* src = in + (size_t)f * (size_t)inChannels;
        float* dst = out + (size_t)f * (size_t)outChannels;
        if (inChannels == 1) {
            for (int c = 0; c < outChannels; ++c) dst[c] = src[0];
        } else if (outChannels == 1) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c) sum += src[c];
            dst[0] = sum / (float)inChannels;
        } else {
            for (int c = 0; c < outChannels; ++c) dst[c] = c < inChannels ? src[c] : 0.0f;
        }
    }
}

// Starts producing a new seek generation at startFrames.
void restartLocked(Voice& voice, uint32_t epoch, int64_t startFrames) {
    StreamFeed& feed = voice.feed;
    if (feed.lapFrames <= 0 || feed.lapFrames > voice.lengthFrames) feed.lapFrames = voice.lengthFrames;
    int64_t start = std::clamp<int64_t>(startFrames, 0, feed.lapFrames);
    feed.epoch = epoch;
    feed.started = true;
    feed.inputOffset = feed.inputCount = 0;
    feed.sourceCursor = start;
    feed.sourceFedInEpoch = 0;
    feed.epochStartFrames = (double)start;
    feed.outFramesInEpoch = 0;
    feed.inputEnded = false;
    feed.finished = false;
    feed.decisionOutFrame = -1;
    feed.leadingEdgePending = feed.edgeFrames > 0 && start == 0;
    feed.discardOut = 0;
    feed.trailingEdgeFed = false;
    feed.outLimit = -1;
    feed.tailCount = 0;
    resamplerReset(&feed.resampler);
    if (start < feed.lapFrames && !decoderSeek(&feed.decoder, start)) feed.inputEnded = true;
}

// Decides what happens at the end of a pass: wrap to 0 or end the stream.
void endOfPassLocked(Voice& voice) {
    StreamFeed& feed = voice.feed;
    feed.decisionOutFrame = (int64_t)std::ceil((double)feed.sourceFedInEpoch / voice.sourcePerOutputFrame);
    bool loop = voice.loopRequested.load(std::memory_order_acquire);
    if (loop && feed.lapFrames > 0 && decoderSeek(&feed.decoder, 0)) {
        feed.sourceCursor = 0;
        return;
    }
    feed.inputEnded = true;
}

// Refills the input buffer with decoded source frames, clipped to the length.
void refillInputLocked(Voice& voice) {
    StreamFeed& feed = voice.feed;
    for (int wraps = 0; wraps < 2 && !feed.inputEnded; ++wraps) {
        int64_t left = feed.lapFrames - feed.sourceCursor;
        int want = (int)std::min<int64_t>(feed.inputCapacityFrames, left);
        int got = want > 0 ? decoderRead(&feed.decoder, feed.input.get(), want) : 0;
        if (got > 0) {
            feed.inputOffset = 0;
            feed.inputCount = got;
            feed.sourceCursor += got;
            feed.sourceFedInEpoch += got;
            if (feed.edgeFrames > 0) rememberTail(feed, feed.input.get(), got, feed.decoder.channels);
            return;
        }
        // The data ended before the promised length (a cut file): that is
        // where every pass ends from now on.
        if (feed.sourceCursor > 0 && feed.sourceCursor < feed.lapFrames) feed.lapFrames = feed.sourceCursor;
        endOfPassLocked(voice);
    }
    // A pass that yields nothing even from its start cannot loop.
    if (!feed.inputEnded && feed.inputCount == 0) feed.inputEnded = true;
}

// Puts the mirror of the pass's first frames in front of them, and has the
// output it makes dropped. A pass shorter than the mirror keeps a plain edge.
void feedLeadingEdgeLocked(Voice& voice) {
    StreamFeed& feed = voice.feed;
    feed.leadingEdgePending = false;
    if (feed.inputCount == 0 && !feed.inputEnded) refillInputLocked(voice);
    const int edge = feed.edgeFrames;
    const int channels = feed.decoder.channels;
    if (feed.inputOffset != 0 || feed.inputCount < edge + 1) return;
    float* in = feed.input.get();
    memmove(in + (size_t)edge * channels, in, sizeof(float) * (size_t)feed.inputCount * channels);
    const float* first = in + (size_t)edge * channels;
    for (int k = 0; k < edge; ++k)
        for (int c = 0; c < channels; ++c)
            in[(size_t)k * channels + c] = 2.0f * first[c] - first[(size_t)(edge - k) * channels + c];
    feed.inputCount += edge;
    feed.discardOut = feed.edgeOutFrames;
}

// After the last frame of a single pass: the mirror of its last frames, and
// the output frame count the pass ends at, which is what the resampler
// would give for the pass alone.
void feedTrailingEdgeLocked(SndSystem* system, Voice& voice) {
    StreamFeed& feed = voice.feed;
    feed.trailingEdgeFed = true;
    feed.outLimit = (feed.sourceFedInEpoch * system->outputRate + voice.sourceRate - 1) / voice.sourceRate;
    const int edge = feed.edgeFrames;
    const int channels = feed.decoder.channels;
    if (feed.tailCount < edge + 1) return;
    const float* last = feed.tail.get() + (size_t)edge * channels;
    float* in = feed.input.get();
    for (int k = 0; k < edge; ++k)
        for (int c = 0; c < channels; ++c)
            in[(size_t)k * channels + c] = 2.0f * last[c] - last[-(ptrdiff_t)(k + 1) * channels + c];
    feed.inputOffset = 0;
    feed.inputCount = edge;
}

// Fills one block, fewer frames only at the end of the stream.
void produceBlockLocked(SndSystem* system, Voice& voice, AudioBlock& block) {
    StreamFeed& feed = voice.feed;
    int inChannels = feed.decoder.channels;
    int outChannels = system->outputChannels;
    block.epoch = feed.epoch;
    block.sourceStartFrames = feed.epochStartFrames + (double)feed.outFramesInEpoch * voice.sourcePerOutputFrame;
    if (feed.leadingEdgePending) feedLeadingEdgeLocked(voice);
    int frames = 0;
    while (frames < kBlockFrames) {
        if (feed.inputCount == 0 && !feed.inputEnded) refillInputLocked(voice);
        if (feed.resampler.handle && feed.edgeFrames > 0 && feed.inputEnded && feed.inputCount == 0 &&
            !feed.trailingEdgeFed)
            feedTrailingEdgeLocked(system, voice);
        const float* in = feed.input.get() + (size_t)feed.inputOffset * (size_t)inChannels;
        int produced = 0;
        size_t used = 0;
        if (feed.resampler.handle) {
            bool draining = feed.inputEnded && feed.inputCount == 0;
            int room = kBlockFrames - frames;
            if (feed.outLimit >= 0) {
                room = (int)std::min<int64_t>(room, feed.outLimit - feed.outFramesInEpoch - frames);
                if (room <= 0) {
                    feed.finished = true;
                    break;
                }
            }
            // Output of the leading mirror goes nowhere; with the same channel
            // layout the resampler writes straight into the block.
            bool discarding = feed.discardOut > 0;
            float* dst = block.samples + (size_t)frames * (size_t)outChannels;
            float* converted = !discarding && inChannels == outChannels ? dst : feed.converted.get();
            if (discarding) room = (int)std::min<int64_t>(kBlockFrames, feed.discardOut);
            produced = (int)resamplerProcess(&feed.resampler, draining ? nullptr : in, (size_t)feed.inputCount,
                                             &used, converted, (size_t)room);
            if (produced == 0 && used == 0) {
                if (draining) feed.finished = true;
                break;  // the rest of the block comes with the next fill
            }
            if (discarding) {
                feed.discardOut -= produced;
                feed.inputOffset += (int)used;
                feed.inputCount -= (int)used;
                continue;
            }
            if (converted != dst) mapChannels(converted, inChannels, dst, outChannels, produced);
        } else {
            if (feed.inputCount == 0) {
                feed.finished = feed.inputEnded;
                break;
            }
            produced = std::min(feed.inputCount, kBlockFrames - frames);
            used = (size_t)produced;
            mapChannels(in, inChannels, block.samples + (size_t)frames * (size_t)outChannels, outChannels, produced);
        }
        feed.inputOffset += (int)used;
        feed.inputCount -= (int)used;
        frames += produced;
    }
    block.frames = frames;
    block.endOfStream = feed.finished;
    block.lapFrames = (double)feed.lapFrames;
    feed.outFramesInEpoch += frames;
}

}  // namespace

bool feedOpenLocked(SndSystem* system, Voice& voice, SndSound* sound) {
    feedCloseLocked(voice);
    StreamFeed& feed = voice.feed;
    DecoderKind kind = DECODER_NONE;
    switch (sound->format) {
        case SOUND_FORMAT_MP3: kind = DECODER_MP3; break;
        case SOUND_FORMAT_SNDFILE: kind = DECODER_SNDFILE; break;
        case SOUND_FORMAT_FFMPEG: kind = DECODER_FFMPEG; break;
    }
    DecoderOptions options;
    options.ignoreInfoFrame = sound->ignoreInfoFrame;
    options.seekIndex = sound->seekIndex.get();
    options.skipped = sound->skipped.get();
    options.lengthFrames = sound->lengthFrames;
    if (!decoderOpen(&feed.decoder, kind, sound->source, options)) return false;
    int channels = feed.decoder.channels;
    if (channels != sound->channels || feed.decoder.sampleRate != sound->sampleRate ||
        !resamplerOpen(&feed.resampler, sound->sampleRate, system->outputRate, channels)) {
        feedCloseLocked(voice);
        return false;
    }
    feed.edgeFrames = feed.resampler.handle ? edgeFramesFor(sound->sampleRate, system->outputRate, &feed.edgeOutFrames) : 0;
    feed.inputCapacityFrames = kInputFrames;
    // Room for the leading mirror in front of a whole refill.
    feed.input.reset(new float[(size_t)(kInputFrames + feed.edgeFrames) * (size_t)channels]);
    feed.converted.reset(new float[(size_t)kBlockFrames * (size_t)channels]);
    feed.tail.reset(feed.edgeFrames > 0 ? new float[(size_t)(feed.edgeFrames + 1) * (size_t)channels] : nullptr);
    feed.tailCount = 0;
    BlockRing& ring = voice.ring;
    if (!ring.storage) {
        size_t blockFloats = (size_t)kBlockFrames * (size_t)system->outputChannels;
        ring.blocks.reset(new AudioBlock[kRingBlocks]);
        ring.storage.reset(new float[blockFloats * kRingBlocks]);
        for (int i = 0; i < kRingBlocks; ++i) ring.blocks[i].samples = ring.storage.get() + blockFloats * (size_t)i;
    }
    ring.written.store(0, std::memory_order_relaxed);
    ring.read.store(0, std::memory_order_relaxed);
    feed.lapFrames = sound->lengthFrames;
    feed.started = false;
    feed.open = true;
    return true;
}

void feedCloseLocked(Voice& voice) {
    StreamFeed& feed = voice.feed;
    decoderClose(&feed.decoder);
    resamplerClose(&feed.resampler);
    feed.input.reset();
    feed.converted.reset();
    feed.tail.reset();
    feed.edgeFrames = 0;
    feed.inputCount = feed.inputOffset = 0;
    feed.open = false;
}

void feedFillLocked(SndSystem* system, Voice& voice, int maxBlocks, int queueLimit) {
    StreamFeed& feed = voice.feed;
    if (!feed.open) return;
    uint32_t requested = voice.requestedEpoch.load(std::memory_order_acquire);
    if (!feed.started || requested != feed.epoch)
        restartLocked(voice, requested, voice.requestedStartFrames.load(std::memory_order_relaxed));
    BlockRing& ring = voice.ring;
    for (int produced = 0; produced < maxBlocks && !feed.finished; ++produced) {
        uint32_t written = ring.written.load(std::memory_order_relaxed);
        if (written - ring.read.load(std::memory_order_acquire) >= (uint32_t)queueLimit) break;
        produceBlockLocked(system, voice, ring.blocks[written % kRingBlocks]);
        ring.written.store(written + 1, std::memory_order_release);
    }
}

void feedFillAllLocked(SndSystem* system) {
    int used = system->voiceHighWater.load(std::memory_order_acquire);
    for (int i = 0; i < used; ++i) {
        Voice& voice = system->voices[i];
        if (voice.state.load(std::memory_order_acquire) == VOICE_ACTIVE)
            feedFillLocked(system, voice, kSteadyBlocks, kSteadyBlocks);
    }
}
