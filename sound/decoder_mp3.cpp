// decoder_mp3.cpp: MPEG audio through libmpg123, reading the in-memory copy.
//
// Gapless mode (libmpg123's default, set explicitly) drops the encoder delay
// and padding, so the decoded sample count is the sound's exact length.
// MPG123_QUIET keeps libmpg123 off the console.
#include "decoder.h"
#include "mp3_header.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

mpg123_ssize_t readMemory(void* handle, void* buffer, size_t bytes) {
    MemoryReader* reader = static_cast<MemoryReader*>(handle);
    size_t left = reader->size - reader->pos;
    if (bytes > left) bytes = left;
    memcpy(buffer, reader->data + reader->pos, bytes);
    reader->pos += bytes;
    return (mpg123_ssize_t)bytes;
}

off_t seekMemory(void* handle, off_t offset, int whence) {
    MemoryReader* reader = static_cast<MemoryReader*>(handle);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)reader->pos : (off_t)reader->size;
    off_t target = base + offset;
    if (target < 0 || target > (off_t)reader->size) return -1;
    reader->pos = (size_t)target;
    return target;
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
    if (decoder->ignoreInfoFrame) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle, readMemory, seekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &decoder->reader) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        mpg123_delete(handle);
        return false;
    }
    // Fix the output format so a stream that changes mid-way cannot surprise us.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels, MPG123_ENC_FLOAT_32);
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

bool decoderProbeMp3(const uint8_t* data, size_t size, DecoderProbe* out) {
    Mp3Layout layout;
    if (!mp3FindLayout(data, size, &layout)) return false;
    bool ignoreInfoFrame = layout.tag.present && !mp3TagFramesPlausible(layout);
    Decoder decoder;
    if (!decoderOpen(&decoder, DECODER_MP3, data, size, ignoreInfoFrame)) return false;
    // A LAME tag whose byte count matches the data gives the gapless length at
    // once; libmpg123 reads the same tag, so both must agree. Anything else
    // (no tag, a cut or padded file, a tag that cannot be right) is measured
    // by scanning the frame headers.
    int64_t tagFrames = 0;
    off_t length = mpg123_length(decoder.mp3);
    if (!mp3TrustedTagLength(layout, &tagFrames) || length != (off_t)tagFrames) {
        if (mpg123_scan(decoder.mp3) != MPG123_OK) {
            decoderClose(&decoder);
            return false;
        }
        length = mpg123_length(decoder.mp3);
    }
    out->kind = DECODER_MP3;
    out->sampleRate = decoder.sampleRate;
    out->channels = decoder.channels;
    out->lengthFrames = length > 0 ? (int64_t)length : 0;
    out->ignoreInfoFrame = ignoreInfoFrame;
    decoderClose(&decoder);
    return out->lengthFrames > 0;
}
