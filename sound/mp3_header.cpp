// mp3_header.cpp: MPEG audio frame headers, ID3v2 skipping and the Xing/LAME tag.
#include "mp3_header.h"

#include <cstring>

namespace {

// Rows are layer minus one, columns the header's 4-bit bitrate index, values kbit/s.
// mp3ParseFrameHeader rejects indices 0 and 15, so the zeros at both ends are never used as a
// bitrate; mp3TagFramesPlausible takes columns 1 and 14 as the lowest and highest.
const int kBitratesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
const int kBitratesV2[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
const int kRatesV1[3] = {44100, 48000, 32000};

uint32_t readBigEndian32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Skips every ID3v2 tag at pos; returns the offset after them.
size_t skipId3v2(const uint8_t* data, size_t size, size_t pos) {
    // Loops because tags can be stacked; a header cut off by the end of the data is not followed.
    while (pos + 10 <= size && memcmp(data + pos, "ID3", 3) == 0) {
        const uint8_t* h = data + pos;
        if (h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80) break;
        // Each size byte carries seven bits, which is why a set top bit ends the loop above: bytes
        // 0, 0, 2, 1 give 2 * 128 + 1 = 257.
        size_t body = (size_t)h[6] << 21 | (size_t)h[7] << 14 | (size_t)h[8] << 7 | h[9];
        bool footer = h[5] & 0x10;
        // The size leaves out the 10-byte header and footer. A tag longer than the data puts pos
        // past size, which ends this loop and leaves mp3FindLayout nothing to search.
        pos += 10 + body + (footer ? 10 : 0);
    }
    return pos;
}

// Bitrate and padding are left out because they can change from frame to frame within one stream.
bool sameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// True if kMp3FramesToConfirm consistent frames start at pos (or the run fills
// the data exactly, for streams shorter than that).
bool confirmRun(const uint8_t* data, size_t size, size_t pos, Mp3FrameHeader* first) {
    Mp3FrameHeader header;
    if (pos + 4 > size || !mp3ParseFrameHeader(data + pos, &header)) return false;
    *first = header;
    size_t at = pos;
    for (int i = 0; i < kMp3FramesToConfirm; ++i) {
        Mp3FrameHeader next;
        if (at + 4 > size || !mp3ParseFrameHeader(data + at, &next) || !sameStream(next, header))
            return false;
        // The computed length alone locates the next header, so a chance sync pattern fails unless
        // another matching header sits exactly there.
        at += (size_t)next.frameBytes;
        if (at > size) return false;
    }
    return true;
}

// Side-information size: where a Xing/Info tag starts after the header.
size_t sideInfoBytes(const Mp3FrameHeader& h) {
    if (h.version == 1) return h.channels == 1 ? 17 : 32;
    return h.channels == 1 ? 9 : 17;
}

// Reads are bounded by the frame's own length, which confirmRun has already shown to lie inside
// the data. Fields are filled in as they are reached, so an early return keeps those already read.
void readEncoderTag(const uint8_t* frame, const Mp3FrameHeader& h, Mp3EncoderTag* tag) {
    if (h.layer != 3) return;
    // MPEG-1 stereo without a CRC gives 4 + 32 = 36.
    size_t at = 4 + (h.crc ? 2 : 0) + sideInfoBytes(h);
    size_t limit = (size_t)h.frameBytes;
    if (at + 8 > limit) return;
    const uint8_t* p = frame + at;
    if (memcmp(p, "Xing", 4) != 0 && memcmp(p, "Info", 4) != 0) return;
    tag->present = true;
    uint32_t flags = readBigEndian32(p + 4);
    size_t field = at + 8;
    // Optional fields are packed in flag order, so each one present shifts all that follow.
    if (flags & 1) {
        if (field + 4 > limit) return;
        tag->hasFrames = true;
        tag->frames = readBigEndian32(frame + field);
        field += 4;
    }
    if (flags & 2) {
        if (field + 4 > limit) return;
        tag->hasBytes = true;
        tag->bytes = readBigEndian32(frame + field);
        field += 4;
    }
    if (flags & 4) field += 100;  // seek table
    if (flags & 8) field += 4;    // quality
    // LAME extension: a 9-byte encoder name, then delay and padding at +21.
    if (field + 24 > limit) return;
    const uint8_t* lame = frame + field;
    for (int i = 0; i < 4; ++i)
        if (lame[i] < 0x20 || lame[i] > 0x7E) return;
    tag->hasLame = true;
    // Two 12-bit numbers share three bytes: 0x24, 0x04, 0xB0 give a delay of 0x240 = 576 and a
    // padding of 0x4B0 = 1200.
    tag->encoderDelay = lame[21] << 4 | lame[22] >> 4;
    tag->encoderPadding = (lame[22] & 0x0F) << 8 | lame[23];
}

}  // namespace

// The caller must provide four readable bytes; out is written only on success.
bool mp3ParseFrameHeader(const uint8_t* b, Mp3FrameHeader* out) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    int versionBits = (b[1] >> 3) & 3;
    int layerBits = (b[1] >> 1) & 3;
    int bitrateIndex = b[2] >> 4;
    int rateIndex = (b[2] >> 2) & 3;
    // Reserved values and the free-format bitrate index 0 are refused here, which also keeps the
    // table lookups below in range.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    Mp3FrameHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.crc = (b[1] & 1) == 0;
    bool padded = (b[2] >> 1) & 1;
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    h.bitrateKbps = h.version == 1 ? kBitratesV1[h.layer - 1][bitrateIndex]
                                   : kBitratesV2[h.layer - 1][bitrateIndex];
    h.sampleRate = kRatesV1[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    int bitsPerSecond = h.bitrateKbps * 1000;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * bitsPerSecond / h.sampleRate + padded) * 4;
    } else if (h.layer == 2 || h.version == 1) {
        h.samplesPerFrame = 1152;
        // At 128 kbit/s and 44100 Hz this is 417 bytes, or 418 when padded.
        h.frameBytes = 144 * bitsPerSecond / h.sampleRate + padded;
    } else {
        h.samplesPerFrame = 576;
        h.frameBytes = 72 * bitsPerSecond / h.sampleRate + padded;
    }
    if (h.frameBytes < 4) return false;
    *out = h;
    return true;
}

bool mp3SameOutput(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
    return sameStream(a, b) && a.channels == b.channels;
}

bool mp3FindLayout(const uint8_t* data, size_t size, Mp3Layout* out) {
    size_t start = skipId3v2(data, size, 0);
    // Limits only where a run may begin; confirmRun may read on to the end of the data.
    size_t searchEnd = start + kMp3SyncSearchBytes < size ? start + kMp3SyncSearchBytes : size;
    for (size_t pos = start; pos + 4 <= searchEnd; ++pos) {
        if (data[pos] != 0xFF) continue;
        Mp3FrameHeader first;
        if (!confirmRun(data, size, pos, &first)) continue;
        Mp3Layout layout;
        layout.audioStart = pos;
        layout.audioEnd = size;
        if (size - pos >= 128 && memcmp(data + size - 128, "TAG", 3) == 0) layout.audioEnd = size - 128;
        layout.first = first;
        readEncoderTag(data + pos, first, &layout.tag);
        *out = layout;
        return true;
    }
    return false;
}

bool mp3TagFramesPlausible(const Mp3Layout& layout) {
    const Mp3EncoderTag& tag = layout.tag;
    if (!tag.present || !tag.hasFrames || tag.frames == 0) return false;
    // The smallest and largest frame this stream's version, layer and rate allow.
    const Mp3FrameHeader& first = layout.first;
    const int(*bitrates)[16] = first.version == 1 ? kBitratesV1 : kBitratesV2;
    int64_t perBitrate = first.layer == 1 ? 48 : first.layer == 2 || first.version == 1 ? 144 : 72;
    int64_t smallest = perBitrate * bitrates[first.layer - 1][1] * 1000 / first.sampleRate;
    int64_t largest = perBitrate * bitrates[first.layer - 1][14] * 1000 / first.sampleRate + 4;
    int64_t frames = tag.frames;
    int64_t dataBytes = (int64_t)(layout.audioEnd - layout.audioStart);
    // One largest frame of slack is allowed. For MPEG-1 Layer III at 44100 Hz the bounds are 104
    // and 1048 bytes, so 1,000,000 bytes admit at most 9625 frames.
    if (frames * smallest > dataBytes + largest) return false;
    // The extra frame is the tag frame, which the byte count includes and the frame count does
    // not.
    return !tag.hasBytes || (int64_t)tag.bytes <= (frames + 1) * largest;
}

bool mp3TrustedTagLength(const Mp3Layout& layout, int64_t* outFrames) {
    const Mp3EncoderTag& tag = layout.tag;
    if (!mp3TagFramesPlausible(layout) || !tag.hasBytes || !tag.hasLame) return false;
    // Needs an exact match, so a file cut short or extended after encoding is refused.
    if ((size_t)tag.bytes != layout.audioEnd - layout.audioStart) return false;
    // 100 frames of 1152 samples with delay 576 and padding 1200 leave 113424.
    int64_t frames = (int64_t)tag.frames * layout.first.samplesPerFrame - tag.encoderDelay - tag.encoderPadding;
    if (frames <= 0) return false;
    *outFrames = frames;
    return true;
}
