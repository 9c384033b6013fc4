// decoder.cpp: picks the decoder for a sound and forwards to it.
#include "decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

namespace {

// Stands between a sound's bytes and the three decoding libraries. Probing tries each library in
// turn and reports the kind that accepted the source; opening with that kind resets the decoder's
// reader, and reads, seeks and the close then switch on the stored kind. Underneath, sourceRead
// turns reader positions into source offsets, readBuffered serves small file reads from a 64 KB
// block, and sourceReadAt does the copy or the pread. A decoder whose kind is DECODER_NONE reads 0
// frames, refuses seeks and closes as a no-op.
constexpr size_t kReadBufferBytes = 64 * 1024;

}  // namespace

size_t sourceReadAt(const ByteSource& source, uint64_t offset, void* out, size_t bytes) {
    if (offset >= source.size) return 0;
    // The check above keeps this subtraction from wrapping. With size 100 and offset 90, a request
    // for 64 bytes becomes 10.
    bytes = (size_t)std::min<uint64_t>(bytes, source.size - offset);
    if (source.data) {
        memcpy(out, source.data + offset, bytes);
        return bytes;
    }
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = pread(source.fd, static_cast<uint8_t*>(out) + got, bytes - got, (off_t)(offset + got));
        // A signal can interrupt pread before it reads anything; that is a retry, not the end of
        // the data.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // cut shorter since, or unreadable: the data ends here
        got += (size_t)n;
    }
    return got;
}

namespace {

// Reads source bytes at `offset` through the reader's buffer; fewer at the end.
size_t readBuffered(SourceReader* reader, uint64_t offset, uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        uint64_t at = offset + done;
        // A bufferCount of 0 makes this range empty, so a fresh or reset reader misses here and
        // fills the buffer first.
        bool inBuffer = at >= reader->bufferStart && at < reader->bufferStart + reader->bufferCount;
        // Memory, the end of the source, and large reads (libsndfile's) skip the buffer.
        if (!reader->buffer || at >= reader->source.size || (!inBuffer && bytes - done >= kReadBufferBytes))
            return done + sourceReadAt(reader->source, at, out + done, bytes - done);
        if (!inBuffer) {
            reader->bufferStart = at;
            reader->bufferCount = sourceReadAt(reader->source, at, reader->buffer.get(), kReadBufferBytes);
            if (reader->bufferCount == 0) return done;
        }
        size_t from = (size_t)(at - reader->bufferStart);
        // A request may outlast the buffer: with 10 bytes left and 30 wanted, this pass copies 10
        // and the next refills at the new offset.
        size_t take = std::min(bytes - done, reader->bufferCount - from);
        memcpy(out + done, reader->buffer.get() + from, take);
        done += take;
    }
    return done;
}

}  // namespace

size_t sourceRead(SourceReader* reader, void* out, size_t bytes) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < bytes && reader->pos < reader->size) {
        // The source offset of the position, and where the run of bytes that
        // follows it without a skipped stretch ends.
        uint64_t at = reader->pos;
        uint64_t runEnd = reader->source.size;
        if (reader->skipped) {
            // With [100, 200) skipped, position 40 stays at offset 40 and its run ends at 100,
            // while position 100 maps to offset 200 and runs to the next stretch or the source's
            // end. The early break relies on the ranges being sorted.
            for (const ByteRange& skip : *reader->skipped) {
                if (skip.start > at) {
                    runEnd = skip.start;
                    break;
                }
                at += skip.end - skip.start;
            }
        }
        size_t want = (size_t)std::min<uint64_t>(bytes - done, runEnd - at);
        size_t got = readBuffered(reader, at, dst + done, want);
        done += got;
        reader->pos += got;
        if (got < want) break;  // the file was cut shorter since
    }
    reader->furthest = std::max(reader->furthest, reader->pos);
    return done;
}

// Offsets count in the shortened view, so SEEK_END starts from the size less the skipped bytes. A
// target equal to that size is accepted, and reads there return 0.
bool sourceSeek(SourceReader* reader, int64_t offset, int whence) {
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)reader->pos : (int64_t)reader->size;
    int64_t target = base + offset;
    if (target < 0 || (uint64_t)target > reader->size) return false;
    reader->pos = (uint64_t)target;
    return true;
}

bool decoderProbe(const ByteSource& source, DecoderProbe* out) {
    if ((!source.data && source.fd < 0) || source.size == 0) return false;
    // MPEG first: it is recognised by a run of frame headers, which no
    // container format libsndfile reads starts with. FFmpeg last: it takes
    // only what neither of the others reads.
    return decoderProbeMp3(source, out) || decoderProbeSndfile(source, out) || decoderProbeFfmpeg(source, out);
}

bool decoderOpen(Decoder* decoder, DecoderKind kind, const ByteSource& source, const DecoderOptions& options) {
    // Releases whatever an earlier open left, while the kind still names the library that owns it.
    decoderClose(decoder);
    decoder->reader.source = source;
    decoder->reader.skipped = options.skipped;
    decoder->reader.size = source.size;
    if (options.skipped)
        for (const ByteRange& skip : *options.skipped) decoder->reader.size -= skip.end - skip.start;
    decoder->reader.pos = decoder->reader.furthest = 0;
    // The allocation is kept across opens, but its bytes may belong to the previous source, so it
    // is marked empty.
    decoder->reader.bufferStart = decoder->reader.bufferCount = 0;
    if (!source.data && !decoder->reader.buffer) {
        decoder->reader.buffer.reset(new (std::nothrow) uint8_t[kReadBufferBytes]);
        if (!decoder->reader.buffer) return false;
    }
    decoder->kind = kind;
    // Must be set before the switch: the FFmpeg open reads lengthFrames from here to know where
    // decoding ends.
    decoder->options = options;
    bool opened = false;
    switch (kind) {
        case DECODER_MP3: opened = decoderOpenMp3(decoder); break;
        case DECODER_SNDFILE: opened = decoderOpenSndfile(decoder); break;
        case DECODER_FFMPEG: opened = decoderOpenFfmpeg(decoder); break;
        case DECODER_NONE: break;
    }
    // The rate and channel count are known only after the library has opened the stream, so a
    // refusal here has to close it again.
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
        case DECODER_FFMPEG: return decoderReadFfmpeg(decoder, out, maxFrames);
        case DECODER_NONE: break;
    }
    return 0;
}

bool decoderSeek(Decoder* decoder, int64_t frame) {
    switch (decoder->kind) {
        case DECODER_MP3: return decoderSeekMp3(decoder, frame);
        case DECODER_SNDFILE: return decoderSeekSndfile(decoder, frame);
        case DECODER_FFMPEG: return decoderSeekFfmpeg(decoder, frame);
        case DECODER_NONE: break;
    }
    return false;
}

// Leaves the read buffer allocated for the next open. Clearing the kind makes a second close
// harmless.
void decoderClose(Decoder* decoder) {
    switch (decoder->kind) {
        case DECODER_MP3: decoderCloseMp3(decoder); break;
        case DECODER_SNDFILE: decoderCloseSndfile(decoder); break;
        case DECODER_FFMPEG: decoderCloseFfmpeg(decoder); break;
        case DECODER_NONE: break;
    }
    decoder->kind = DECODER_NONE;
    decoder->channels = 0;
    decoder->sampleRate = 0;
}
