// decoder.cpp: picks the decoder for a sound and forwards to it.
#include "decoder.h"

bool decoderProbe(const uint8_t* data, size_t size, DecoderProbe* out) {
    if (!data || size == 0) return false;
    // MPEG first: it is recognised by a run of frame headers, which no
    // container format libsndfile reads starts with.
    return decoderProbeMp3(data, size, out) || decoderProbeSndfile(data, size, out);
}

bool decoderOpen(Decoder* decoder, DecoderKind kind, const uint8_t* data, size_t size, bool ignoreInfoFrame) {
    decoderClose(decoder);
    decoder->reader = MemoryReader{data, size, 0};
    decoder->kind = kind;
    decoder->ignoreInfoFrame = ignoreInfoFrame;
    bool opened = false;
    switch (kind) {
        case DECODER_MP3: opened = decoderOpenMp3(decoder); break;
        case DECODER_SNDFILE: opened = decoderOpenSndfile(decoder); break;
        case DECODER_NONE: break;
    }
    if (opened && (decoder->sampleRate < kMinSampleRate || decoder->sampleRate > kMaxSampleRate ||
                   decoder->channels < 1 || decoder->channels > kMaxChannels)) {
        decoderClose(decoder);
        return false;
    }
    if (!opened) decoder->kind = DECODER_NONE;
    return opened;
}

int decoderRead(Decoder* decoder, float* out, int maxFrames) {
    switch (decoder->kind) {
        case DECODER_MP3: return decoderReadMp3(decoder, out, maxFrames);
        case DECODER_SNDFILE: return decoderReadSndfile(decoder, out, maxFrames);
        case DECODER_NONE: break;
    }
    return 0;
}

bool decoderSeek(Decoder* decoder, int64_t frame) {
    switch (decoder->kind) {
        case DECODER_MP3: return decoderSeekMp3(decoder, frame);
        case DECODER_SNDFILE: return decoderSeekSndfile(decoder, frame);
        case DECODER_NONE: break;
    }
    return false;
}

void decoderClose(Decoder* decoder) {
    switch (decoder->kind) {
        case DECODER_MP3: decoderCloseMp3(decoder); break;
        case DECODER_SNDFILE: decoderCloseSndfile(decoder); break;
        case DECODER_NONE: break;
    }
    decoder->kind = DECODER_NONE;
    decoder->channels = 0;
    decoder->sampleRate = 0;
}
