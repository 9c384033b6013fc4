// mp3_header.h: recognising MPEG audio by its bytes.
//
// Finds where the audio starts (past ID3v2 tags), checks that a run of valid
// frame headers follows, and reads the Xing/Info frame with its LAME tag,
// which carries the frame count, the byte count and the encoder delay and
// padding that make the gapless length.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes from the end of the ID3v2 tags that always hold the sync search and
// the run of frames that confirms it (the longest frame is under 3 KB).
constexpr size_t kMp3SyncSearchBytes = 64 * 1024;
constexpr size_t kMp3LayoutWindowBytes = kMp3SyncSearchBytes + 16 * 1024;
// Consecutive frames that must follow each other before bytes are taken for
// the stream (a lone frame header is too easily found in other bytes).
constexpr int kMp3FramesToConfirm = 3;

struct Mp3FrameHeader {
    int version = 0;         // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;           // 1..3
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;
    bool crc = false;
    int frameBytes = 0;
    int samplesPerFrame = 0;
};

struct Mp3EncoderTag {
    bool present = false;      // a Xing/Info frame
    bool hasFrames = false;
    bool hasBytes = false;
    bool hasLame = false;      // encoder delay and padding are known
    uint32_t frames = 0;       // audio frames after the tag frame
    uint32_t bytes = 0;        // bytes of the stream, tag frame included
    int encoderDelay = 0;
    int encoderPadding = 0;
};

struct Mp3Layout {
    size_t audioStart = 0;     // offset of the first frame
    size_t audioEnd = 0;       // end of the stream data (an ID3v1 tag excluded)
    Mp3FrameHeader first;
    Mp3EncoderTag tag;
};

// Parses a 4-byte frame header; false if it is not a usable one.
bool mp3ParseFrameHeader(const uint8_t* bytes, Mp3FrameHeader* out);
// True if both frames decode to the same output: the same version, layer,
// rate and channel count (the bitrate, padding and CRC may differ).
bool mp3SameOutput(const Mp3FrameHeader& a, const Mp3FrameHeader& b);
// True if the data holds MPEG audio: a run of at least three consistent frames.
bool mp3FindLayout(const uint8_t* data, size_t size, Mp3Layout* out);
// Whether the tag's frame count can describe this stream: the data must be
// able to hold that many frames of the first frame's format, and the tag's
// own byte count must fit in them. A tag that fails this is ignored altogether.
bool mp3TagFramesPlausible(const Mp3Layout& layout);
// The gapless length the encoder tag promises, if it can be trusted: its frame
// count is plausible, it carries the LAME delay and padding and its byte count
// matches the data.
bool mp3TrustedTagLength(const Mp3Layout& layout, int64_t* outFrames);
