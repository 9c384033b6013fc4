// decoder.h: streaming decoders over a sound's bytes, in memory or on disk.
//
// One Decoder per playing voice; it is used only by the decoder side
// (SndSystem::decodeLock) and opened/closed by the program thread. A plain
// switch on the kind picks the library: libmpg123 for MPEG audio, libsndfile
// for everything it reads (WAV, FLAC, Ogg, ...), FFmpeg for the rest (MP4,
// WavPack, APE, WMA, Musepack, TTA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;
struct mpg123_handle_struct;
struct FfmpegStream;

enum DecoderKind { DECODER_NONE, DECODER_MP3, DECODER_SNDFILE, DECODER_FFMPEG };

// Where a sound's bytes are: a block of memory, or an open regular file read
// with pread(), which keeps no shared offset, so any number of readers may
// share the descriptor. The size is the one seen when the sound was made:
// nothing past it is ever read, and a file cut shorter simply ends early.
struct ByteSource {
    const uint8_t* data = nullptr;  // the bytes, or null for a file
    int fd = -1;                    // the file, when data is null
    uint64_t size = 0;
};

// Reads up to `bytes` at `offset`; fewer at the end of the source (or of a
// file cut shorter since), 0 on a read error.
size_t sourceReadAt(const ByteSource& source, uint64_t offset, void* out, size_t bytes);

// A stretch of a source's bytes, [start, end).
struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// Reads a source the way a file is read; shared by both decoders. A file is
// read through a small buffer, since libmpg123 asks for a few bytes at a time.
// Skipped stretches are left out: the reader shows the rest of the bytes as
// one shorter file, and positions count in it.
struct SourceReader {
    ByteSource source;
    const std::vector<ByteRange>* skipped = nullptr;  // null, or sorted, disjoint and inside the source
    uint64_t size = 0;                  // the source's size less the skipped bytes
    uint64_t pos = 0;                   // 0..size
    uint64_t furthest = 0;              // the furthest position read up to (a scan clears it first)
    std::unique_ptr<uint8_t[]> buffer;  // files only
    uint64_t bufferStart = 0;           // source offset of buffer[0]
    size_t bufferCount = 0;             // valid bytes in buffer
};
size_t sourceRead(SourceReader* reader, void* out, size_t bytes);
// Moves the read position; false (and no move) outside 0..size.
bool sourceSeek(SourceReader* reader, int64_t offset, int whence);

// libmpg123's frame index, taken from the scan of a file and handed to every
// decoder of it, so that a seek anywhere in a long file reads only a few
// frames instead of every frame before the target.
struct Mp3SeekIndex {
    std::vector<int64_t> offsets;  // reader offset (skipped stretches left out) of every step-th frame
    int64_t step = 0;              // frames between entries; 0: no index
};

// How a sound's decoders are opened; the same for every voice of it.
struct DecoderOptions {
    bool ignoreInfoFrame = false;             // MP3: the encoder tag is not to be believed
    const Mp3SeekIndex* seekIndex = nullptr;  // MP3: null or an index of the same data
    // MP3: null, or the damaged stretches of the data, read past (see decoder_mp3.cpp).
    const std::vector<ByteRange>* skipped = nullptr;
    // FFmpeg: the probe's length, where decoding ends (the encoder's padding
    // lies past it); 0 while the probe itself is still finding it.
    int64_t lengthFrames = 0;
};

// What real audio uses; anything outside is a crafted or broken header, and
// would only make the resampler and the length arithmetic misbehave.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

struct Decoder {
    DecoderKind kind = DECODER_NONE;
    SourceReader reader;
    DecoderOptions options;
    mpg123_handle_struct* mp3 = nullptr;
    sf_private_tag* sndfile = nullptr;
    FfmpegStream* ffmpeg = nullptr;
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
    std::shared_ptr<const Mp3SeekIndex> seekIndex;  // MP3 files: null or the scan's index
    std::shared_ptr<const std::vector<ByteRange>> skipped;  // MP3: null or the damaged stretches
};

// Recognises the format by content and finds the exact length without
// decoding the whole stream. False if the bytes are not audio we can decode.
// A file's MP3 frames are scanned, which also builds the seek index, unless
// the same unchanged file was scanned before (see mp3_scan_cache.h).
bool decoderProbe(const ByteSource& source, DecoderProbe* out);
bool decoderProbeMp3(const ByteSource& source, DecoderProbe* out);
bool decoderProbeSndfile(const ByteSource& source, DecoderProbe* out);
bool decoderProbeFfmpeg(const ByteSource& source, DecoderProbe* out);

// Opens a decoder over the source; false if it is not audio or its rate or
// channel count is outside what real audio uses.
bool decoderOpen(Decoder* decoder, DecoderKind kind, const ByteSource& source, const DecoderOptions& options = {});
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
bool decoderOpenFfmpeg(Decoder* decoder);
int decoderReadFfmpeg(Decoder* decoder, float* out, int maxFrames);
bool decoderSeekFfmpeg(Decoder* decoder, int64_t frame);
void decoderCloseFfmpeg(Decoder* decoder);
