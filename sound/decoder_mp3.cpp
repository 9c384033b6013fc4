// decoder_mp3.cpp: MPEG audio through libmpg123, reading the sound's source.
//
// Gapless mode (libmpg123's default, set explicitly) drops the encoder delay
// and padding, so the decoded sample count is the sound's exact length.
// MPG123_QUIET keeps libmpg123 off the console. Damaged stretches found
// while a sound is made are read past (see findDamage).
#include "decoder.h"
#include "mp3_header.h"
#include "mp3_scan_cache.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

mpg123_ssize_t readSource(void* handle, void* buffer, size_t bytes) {
    return (mpg123_ssize_t)sourceRead(static_cast<SourceReader*>(handle), buffer, bytes);
}

off_t seekSource(void* handle, off_t offset, int whence) {
    SourceReader* reader = static_cast<SourceReader*>(handle);
    return sourceSeek(reader, (int64_t)offset, whence) ? (off_t)reader->pos : -1;
}

// Bytes of the ID3v2 tag whose 10-byte header this is, 0 if it is none.
uint64_t id3v2Bytes(const uint8_t* h) {
    if (memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    uint64_t body = (uint64_t)h[6] << 21 | (uint64_t)h[7] << 14 | (uint64_t)h[8] << 7 | h[9];
    return 10 + body + (h[5] & 0x10 ? 10 : 0);
}

// Finds the stream in a file without reading all of it: the ID3v2 tags are
// skipped by their headers, then a window holds the sync search and a run of
// frames, and the last 128 bytes tell whether an ID3v1 tag ends the data.
bool findLayout(const ByteSource& source, Mp3Layout* out) {
    if (source.data) return mp3FindLayout(source.data, (size_t)source.size, out);
    uint64_t start = 0;
    uint8_t header[10];
    while (sourceReadAt(source, start, header, sizeof header) == sizeof header) {
        uint64_t tag = id3v2Bytes(header);
        if (tag == 0) break;
        start += tag;
    }
    std::vector<uint8_t> window((size_t)std::min<uint64_t>(kMp3LayoutWindowBytes, source.size - std::min(start, source.size)));
    if (window.empty() || sourceReadAt(source, start, window.data(), window.size()) != window.size()) return false;
    Mp3Layout layout;
    if (!mp3FindLayout(window.data(), window.size(), &layout)) return false;
    layout.audioStart += (size_t)start;
    layout.audioEnd = (size_t)source.size;
    uint8_t tail[3];
    if (source.size - layout.audioStart >= 128 && sourceReadAt(source, source.size - 128, tail, 3) == 3 &&
        memcmp(tail, "TAG", 3) == 0)
        layout.audioEnd -= 128;
    *out = layout;
    return true;
}

// A source read through a window, for walking its frame headers: a file is
// read 64 KB at a time rather than 4 bytes a frame.
struct SourceWindow {
    explicit SourceWindow(const ByteSource& from) : source(from) {}
    const ByteSource& source;
    uint64_t start = 0;          // source offset of bytes[0]
    std::vector<uint8_t> bytes;  // files only

    // The `count` bytes at `offset`, or null if the source ends before them.
    const uint8_t* at(uint64_t offset, size_t count) {
        if (source.data) return offset + count <= source.size ? source.data + offset : nullptr;
        if (offset < start || offset + count > start + bytes.size()) {
            bytes.resize(64 * 1024);
            bytes.resize(sourceReadAt(source, offset, bytes.data(), bytes.size()));
            start = offset;
            if (count > bytes.size()) return nullptr;
        }
        return bytes.data() + (offset - start);
    }
};

// The header of a frame of the stream at `offset`, if one starts there.
bool streamFrameAt(SourceWindow& window, uint64_t offset, const Mp3Layout& layout, Mp3FrameHeader* out) {
    if (offset + 4 > layout.audioEnd) return false;
    const uint8_t* bytes = window.at(offset, 4);
    return bytes && mp3ParseFrameHeader(bytes, out) && mp3SameOutput(layout.first, *out);
}

// True if frames of the stream follow each other from `offset`: a few of
// them, or as many as end exactly at the end of the data.
bool streamResumesAt(SourceWindow& window, uint64_t offset, const Mp3Layout& layout) {
    for (int i = 0; i < kMp3FramesToConfirm; ++i) {
        if (i > 0 && offset == layout.audioEnd) return true;
        Mp3FrameHeader header;
        if (!streamFrameAt(window, offset, layout, &header)) return false;
        offset += (uint64_t)header.frameBytes;
        if (offset > layout.audioEnd) return false;
    }
    return true;
}

// Walks the frame headers from the first to the end of the data and lists
// the damaged stretches: from where the next frame should start but none of
// the stream does, up to where its frames follow each other again. Decoders
// read past them. Left to itself, libmpg123 searches such a stretch byte by
// byte and takes the first bytes that pass for any frame header: when those
// claim another version, rate or channel count, it ends the stream there (we
// ask it to: a stream that changes format is refused). The last byte of each
// stretch is kept, so libmpg123 still sees a break before the next good
// frame and starts afresh there. Without the break it would decode that
// frame with the bytes it borrows from earlier frames (the bit reservoir)
// taken from the frame before the damage instead: a loud burst. Bytes after
// the last frame (a cut frame, tags, junk) are left as they are.
std::vector<ByteRange> findDamage(const ByteSource& source, const Mp3Layout& layout) {
    std::vector<ByteRange> damage;
    SourceWindow window(source);
    uint64_t at = layout.audioStart;
    while (at + 4 <= layout.audioEnd) {
        Mp3FrameHeader header;
        if (streamFrameAt(window, at, layout, &header)) {
            at += (uint64_t)header.frameBytes;
            continue;
        }
        uint64_t resume = at + 1;
        while (resume + 4 <= layout.audioEnd && !streamResumesAt(window, resume, layout)) ++resume;
        if (resume + 4 > layout.audioEnd) break;
        if (resume - 1 > at) damage.push_back({at, resume - 1});
        at = resume;
    }
    return damage;
}

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

bool decoderOpenMp3(Decoder* decoder) {
    initLibraryOnce();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) return false;
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_FRANKENSTEIN, 0.0);
    // A damaged stretch of any length is searched past to the next good
    // frame, as other players do; the default gives up after 1 KB.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0.0);
    // A tag whose frame count cannot be right would cut the stream short (or
    // never end it): its frame is then decoded as the audio frame it also is.
    if (decoder->options.ignoreInfoFrame) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle, readSource, seekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &decoder->reader) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        mpg123_delete(handle);
        return false;
    }
    // Fix the output format so a stream that changes mid-way cannot surprise us.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels, MPG123_ENC_FLOAT_32);
    const Mp3SeekIndex* index = decoder->options.seekIndex;
    if (index && index->step > 0 && !index->offsets.empty()) {
        std::vector<off_t> offsets(index->offsets.begin(), index->offsets.end());
        mpg123_set_index(handle, offsets.data(), (off_t)index->step, offsets.size());
    }
    decoder->mp3 = handle;
    decoder->sampleRate = (int)rate;
    decoder->channels = channels;
    return true;
}

// A frame that fails to decode is skipped, not taken for the end: only the
// end of the data ends the stream (or a few failures in a row, so that an
// unreadable file cannot spin here).
int decoderReadMp3(Decoder* decoder, float* out, int maxFrames) {
    size_t frameBytes = sizeof(float) * (size_t)decoder->channels;
    for (int attempt = 0; attempt < 4; ++attempt) {
        size_t done = 0;
        int result = mpg123_read(decoder->mp3, out, frameBytes * (size_t)maxFrames, &done);
        if (done > 0) return (int)(done / frameBytes);
        if (result == MPG123_DONE) return 0;
    }
    return 0;
}

bool decoderSeekMp3(Decoder* decoder, int64_t frame) {
    return mpg123_seek(decoder->mp3, (off_t)frame, SEEK_SET) >= 0;
}

void decoderCloseMp3(Decoder* decoder) {
    if (decoder->mp3) mpg123_delete(decoder->mp3);
    decoder->mp3 = nullptr;
}

namespace {

// Reads what a sound needs from the stream itself: the format, the exact
// length, for a file the frame index, and any damaged stretches.
bool scanMp3(const ByteSource& source, Mp3ScanResult* out) {
    Mp3Layout layout;
    if (!findLayout(source, &layout)) return false;
    DecoderOptions options;
    options.ignoreInfoFrame = layout.tag.present && !mp3TagFramesPlausible(layout);
    // Bytes in memory are walked for damage at once, which costs next to
    // nothing. A file is walked only if libmpg123's scan ends before its end
    // (below): walking every file would read each one twice.
    auto damage = std::make_shared<std::vector<ByteRange>>();
    if (source.data) *damage = findDamage(source, layout);
    if (!damage->empty()) options.skipped = damage.get();
    Decoder decoder;
    if (!decoderOpen(&decoder, DECODER_MP3, source, options)) return false;
    // A LAME tag whose byte count matches the data gives the gapless length at
    // once; libmpg123 reads the same tag, so both must agree. Anything else
    // (no tag, a cut or padded file, a tag that cannot be right) is measured
    // by scanning the frame headers. A file is always scanned: the scan also
    // indexes the frames, without which a seek far into a long file would
    // read every frame before it from disk.
    // The tag's length stays the length when it is trusted, even where
    // damage makes the stream a little shorter: playback ends where the
    // decoded stream does.
    int64_t tagFrames = 0;
    off_t length = mpg123_length(decoder.mp3);
    bool trusted = mp3TrustedTagLength(layout, &tagFrames) && length == (off_t)tagFrames;
    if (!trusted || !source.data) {
        if (!source.data) mp3ScanCounted();
        decoder.reader.furthest = 0;  // opening read the end of the file, for an ID3v1 tag
        if (mpg123_scan(decoder.mp3) != MPG123_OK) {
            decoderClose(&decoder);
            return false;
        }
        // The scan stopped short of the end of the file: damage ended the
        // stream early. Walked, the file is scanned again past its damage.
        if (!source.data && decoder.reader.furthest < layout.audioEnd) {
            *damage = findDamage(source, layout);
            if (!damage->empty()) {
                options.skipped = damage.get();
                if (!decoderOpen(&decoder, DECODER_MP3, source, options) || mpg123_scan(decoder.mp3) != MPG123_OK) {
                    decoderClose(&decoder);
                    return false;
                }
            }
        }
        if (!trusted) length = mpg123_length(decoder.mp3);
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (!source.data && mpg123_index(decoder.mp3, &offsets, &step, &fill) == MPG123_OK && step > 0) {
            auto index = std::make_shared<Mp3SeekIndex>();
            index->offsets.assign(offsets, offsets + fill);
            index->step = (int64_t)step;
            out->seekIndex = std::move(index);
        }
    }
    out->sampleRate = decoder.sampleRate;
    out->channels = decoder.channels;
    out->lengthFrames = length > 0 ? (int64_t)length : 0;
    out->ignoreInfoFrame = options.ignoreInfoFrame;
    if (!damage->empty()) out->skipped = std::move(damage);
    decoderClose(&decoder);
    return out->lengthFrames > 0;
}

}  // namespace

// A file is looked up in the scan cache first; a result found there is used
// without reading a byte. A new scan is stored only if the file did not
// change while it was read.
bool decoderProbeMp3(const ByteSource& source, DecoderProbe* out) {
    Mp3FileKey key;
    bool keyed = !source.data && mp3FileKeyOf(source.fd, &key) && key.size == source.size;
    std::shared_ptr<const Mp3ScanResult> result = keyed ? mp3ScanCacheFind(key) : nullptr;
    if (!result) {
        auto scanned = std::make_shared<Mp3ScanResult>();
        if (!scanMp3(source, scanned.get())) return false;
        Mp3FileKey after;
        if (keyed && mp3FileKeyOf(source.fd, &after) && after == key) mp3ScanCacheStore(key, scanned);
        result = std::move(scanned);
    }
    out->kind = DECODER_MP3;
    out->sampleRate = result->sampleRate;
    out->channels = result->channels;
    out->lengthFrames = result->lengthFrames;
    out->ignoreInfoFrame = result->ignoreInfoFrame;
    out->seekIndex = result->seekIndex;
    out->skipped = result->skipped;
    return true;
}
