// decoder.h: streaming decoders over a sound's in-memory bytes.
//
// One Decoder per playing voice; it is used only by the decoder side
// (SndSystem::decodeLock) and opened/closed by the program thread. A plain
// switch on the kind picks the library: libmpg123 for MPEG audio, libsndfile
// for everything it reads (WAV, FLAC, Ogg, ...).
#pragma once

#include <cstddef>
#include <cstdint>

struct sf_private_tag;
struct mpg123_handle_struct;

enum DecoderKind { DECODER_NONE, DECODER_MP3, DECODER_SNDFILE };

// Reads from a byte range the way a file would be read; shared by both decoders.
struct MemoryReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

// What real audio uses; anything outside is a crafted or broken header, and
// would only make the resampler and the length arithmetic misbehave.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

struct Decoder {
    DecoderKind kind = DECODER_NONE;
    MemoryReader reader;
    bool ignoreInfoFrame = false;  // MP3: the encoder tag is not to be believed
    mpg123_handle_struct* mp3 = nullptr;
    sf_private_tag* sndfile = nullptr;
    int channels = 0;
    int sampleRate = 0;
};

// What probing a block of bytes found.
struct DecoderProbe {
    DecoderKind kind = DECODER_NONE;
    int channels = 0;
    int sampleRate = 0;
    int64_t lengthFrames = 0;
    bool ignoreInfoFrame = false;  // MP3: every decoder of this data must ignore its encoder tag
};

// Recognises the format by content and finds the exact length without
// decoding the whole stream. False if the bytes are not audio we can decode.
bool decoderProbe(const uint8_t* data, size_t size, DecoderProbe* out);
bool decoderProbeMp3(const uint8_t* data, size_t size, DecoderProbe* out);
bool decoderProbeSndfile(const uint8_t* data, size_t size, DecoderProbe* out);

// Opens a decoder over the data; false if it is not audio or its rate or
// channel count is outside what real audio uses.
bool decoderOpen(Decoder* decoder, DecoderKind kind, const uint8_t* data, size_t size, bool ignoreInfoFrame = false);
// Decodes up to maxFrames interleaved float frames; 0 at the end or on an error.
int decoderRead(Decoder* decoder, float* out, int maxFrames);
bool decoderSeek(Decoder* decoder, int64_t frame);
void decoderClose(Decoder* decoder);

// Per-library halves of the above.
bool decoderOpenMp3(Decoder* decoder);
int decoderReadMp3(Decoder* decoder, float* out, int maxFrames);
bool decoderSeekMp3(Decoder* decoder, int64_t frame);
void decoderCloseMp3(Decoder* decoder);
bool decoderOpenSndfile(Decoder* decoder);
int decoderReadSndfile(Decoder* decoder, float* out, int maxFrames);
bool decoderSeekSndfile(Decoder* decoder, int64_t frame);
void decoderCloseSndfile(Decoder* decoder);
