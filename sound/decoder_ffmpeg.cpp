// decoder_ffmpeg.cpp: the formats neither libmpg123 nor libsndfile reads
// (AAC and ALAC in MP4, WavPack, Monkey's Audio, WMA, Musepack, TTA), and Ogg
// Vorbis, whose seeks libsndfile does not land on the frame, through FFmpeg's
// libavformat and libavcodec.
//
// FFmpeg reads the sound's source through our own AVIOContext, never a path:
// the file stays the one opened when the sound was made, nothing past its
// size is read, and no other file or protocol is ever opened (io_open
// refuses). Only the demuxers and decoders named below are allowed, so a
// picture, a video or a playlist is never taken for audio.
//
// Positions count frames of audible audio: frame 0 is the first sample after
// the encoder's delay. Each decoded frame is placed by its timestamp (after a
// seek) or by counting on from the one before; whatever lies before 0 (the
// priming, when the library did not drop it already), before a seek's target,
// or at or past the length (the encoder's padding) is dropped here. So a file
// made from N samples decodes to N samples where the container says how many
// there were (MP4's iTunes gapless tag or else its edit list, WavPack,
// TTA, APE, Ogg's last granule). WMA and Musepack carry no
// such count that FFmpeg uses: their length is what the decoder yields, found
// by decoding the stream once when the sound is made.
//
// Output is the file's own rate and channel count, converted here from
// whatever sample format the codec gives to interleaved float; the resampler
// does the rest later.
#include "decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Demuxers FFmpeg may pick (names as libavformat lists them; the MP4 family
// is one demuxer with many names).
const char kFormatWhitelist[] = "mov,mp4,m4a,3gp,3g2,mj2,wv,ape,asf,mpc,mpc8,tta,ogg";

// Codecs we decode; any other stream (a cover picture, video) is ignored.
const AVCodecID kAllowedCodecs[] = {
    AV_CODEC_ID_AAC,      AV_CODEC_ID_ALAC,     AV_CODEC_ID_WAVPACK,   AV_CODEC_ID_APE,
    AV_CODEC_ID_WMAV1,    AV_CODEC_ID_WMAV2,    AV_CODEC_ID_WMAPRO,    AV_CODEC_ID_WMALOSSLESS,
    AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8, AV_CODEC_ID_TTA,     AV_CODEC_ID_MP3,
    AV_CODEC_ID_FLAC,     AV_CODEC_ID_VORBIS,
};
const char kCodecWhitelist[] = "aac,alac,wavpack,ape,wmav1,wmav2,wmapro,wmalossless,mpc7,mpc8,tta,mp3float,mp3,flac,vorbis";

// Demuxers whose stream duration is the exact count of audible samples (for
// MP4, the edit list's; for Ogg, the last granule position). Any other
// length is found by decoding.
const char kMp4Demuxer[] = "mov,mp4,m4a,3gp,3g2,mj2";
const char* const kExactLengthFormats[] = {kMp4Demuxer, "wv", "ape", "tta", "ogg"};

constexpr int kIoBufferBytes = 32 * 1024;
constexpr int64_t kProbeBytes = 1 << 20;          // what probing and stream analysis may read
constexpr int64_t kAnalyzeMicroseconds = 2000000;  // and how much of the stream they may look at
// Frames decoded before a seek's target and dropped, so that a codec whose
// frames overlap (AAC, WMA, Musepack) has its state back when the target comes.
constexpr int64_t kSeekPrerollFrames = 8192;
// Packets in a row that fail to decode before the stream is taken to end
// there: damage is skipped, an undecodable file cannot spin.
constexpr int kMaxFailuresInARow = 64;
constexpr int64_t kMaxLengthFrames = INT64_C(1) << 40;
// The most an iTunes gapless count may leave unaccounted at the end of the
// stream, in samples: the encoder's padding fills out the last frame or two
// (HE-AAC's frames hold 2048).
constexpr uint64_t kMaxItunesPadding = 3 * 2048;
// FFmpeg skips an iTunes priming only below this; a larger one would be
// heard, so a tag that names one is not believed.
constexpr uint64_t kMaxItunesPriming = 16384;

}  // namespace

struct FfmpegStream {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase = {0, 1};
    int64_t startTs = 0;              // stream timestamp of frame 0
    int64_t endFrame = INT64_MAX;     // nothing at or past it is handed out
    int64_t nextFrame = 0;            // position of the sample after the last decoded frame
    bool positionKnown = false;       // false after a seek, until a frame's timestamp places it
    int64_t discardBefore = 0;        // a seek's target: earlier samples are dropped
    int frameOffset = 0;              // samples of `frame` still to hand out: [offset, offset+count)
    int frameCount = 0;
    bool draining = false;            // the demuxer has ended; the decoder gives what it holds
    bool ended = false;
    bool untouched = true;            // nothing handed out since opening: a seek to 0 is a no-op
    bool fromTop = false;             // decoding from the first packet: frames are counted, not placed
    bool coarseTimestamps = false;    // the time base is coarser than one sample
    bool seekByCounting = false;      // timestamps cannot place a frame: a seek decodes from the top
    int64_t itunesLength = 0;         // the iTunes gapless tag's count, when it is believed
};

namespace {

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(getenv("TESSRA_SOUND_DEBUG") ? AV_LOG_WARNING : AV_LOG_QUIET); });
}

int readIo(void* opaque, uint8_t* buffer, int bytes) {
    if (bytes <= 0) return 0;
    size_t got = sourceRead(static_cast<SourceReader*>(opaque), buffer, (size_t)bytes);
    return got > 0 ? (int)got : AVERROR_EOF;
}

int64_t seekIo(void* opaque, int64_t offset, int whence) {
    SourceReader* reader = static_cast<SourceReader*>(opaque);
    if (whence & AVSEEK_SIZE) return (int64_t)reader->size;
    whence &= ~AVSEEK_FORCE;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    return sourceSeek(reader, offset, whence) ? (int64_t)reader->pos : AVERROR(EINVAL);
}

// Another file, a URL or a protocol named inside the data is never opened.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool codecAllowed(AVCodecID id) {
    return std::find(std::begin(kAllowedCodecs), std::end(kAllowedCodecs), id) != std::end(kAllowedCodecs);
}

bool sampleFormatSupported(int format) {
    switch (av_get_packed_sample_fmt((AVSampleFormat)format)) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL: return true;
        default: return false;
    }
}

// Converts `count` samples of every channel from `offset` in the frame to
// interleaved float.
void convertFrame(const AVFrame* frame, int offset, int count, int channels, float* out) {
    AVSampleFormat format = (AVSampleFormat)frame->format;
    bool planar = av_sample_fmt_is_planar(format) != 0;
    AVSampleFormat packed = av_get_packed_sample_fmt(format);
    for (int c = 0; c < channels; ++c) {
        const uint8_t* plane = frame->extended_data[planar ? c : 0];
        size_t first = planar ? (size_t)offset : (size_t)offset * (size_t)channels + (size_t)c;
        size_t step = planar ? 1 : (size_t)channels;
        float* dst = out + c;
        for (int i = 0; i < count; ++i, dst += channels) {
            size_t at = first + (size_t)i * step;
            switch (packed) {
                case AV_SAMPLE_FMT_U8: *dst = ((float)plane[at] - 128.0f) / 128.0f; break;
                case AV_SAMPLE_FMT_S16: *dst = (float)reinterpret_cast<const int16_t*>(plane)[at] / 32768.0f; break;
                case AV_SAMPLE_FMT_S32:
                    *dst = (float)((double)reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_S64:
                    *dst = (float)((double)reinterpret_cast<const int64_t*>(plane)[at] / 9223372036854775808.0);
                    break;
                case AV_SAMPLE_FMT_FLT: *dst = reinterpret_cast<const float*>(plane)[at]; break;
                case AV_SAMPLE_FMT_DBL: *dst = (float)reinterpret_cast<const double*>(plane)[at]; break;
                default: *dst = 0.0f; break;
            }
        }
    }
}

// Frees everything; safe on a stream that was only partly opened.
void freeStream(FfmpegStream* stream) {
    av_frame_free(&stream->frame);
    av_packet_free(&stream->packet);
    avcodec_free_context(&stream->codec);
    avformat_close_input(&stream->format);  // custom IO: leaves stream->io alone
    if (stream->io) av_freep(&stream->io->buffer);
    avio_context_free(&stream->io);
    delete stream;
}

// Decodes the next frame into stream->frame; false at the end of the data,
// after too many failures in a row, or on a frame whose rate or channel count
// is not the stream's.
bool decodeFrame(Decoder* decoder) {
    FfmpegStream* stream = decoder->ffmpeg;
    for (int failures = 0; failures < kMaxFailuresInARow;) {
        int result = avcodec_receive_frame(stream->codec, stream->frame);
        if (result == 0) {
            if (stream->frame->nb_samples <= 0) continue;
            if (decoder->channels != 0 && (stream->frame->sample_rate != decoder->sampleRate ||
                                           stream->frame->ch_layout.nb_channels != decoder->channels))
                return false;
            if (!sampleFormatSupported(stream->frame->format)) return false;
            return true;
        }
        if (result == AVERROR_EOF) return false;
        if (result != AVERROR(EAGAIN)) {
            ++failures;
            continue;
        }
        if (stream->draining) return false;
        result = av_read_frame(stream->format, stream->packet);
        if (result < 0) {
            // The end of the data, or a demuxer that cannot go on: the
            // decoder hands out what it still holds.
            stream->draining = true;
            avcodec_send_packet(stream->codec, nullptr);
            continue;
        }
        if (stream->packet->stream_index == stream->streamIndex) {
            result = avcodec_send_packet(stream->codec, stream->packet);
            if (result < 0 && result != AVERROR(EAGAIN)) ++failures;
            else failures = 0;
        }
        av_packet_unref(stream->packet);
    }
    return false;
}

enum FrameResult { FRAME_READY, FRAME_END, FRAME_LOST };

// Positions and timestamps are kept well inside int64_t, so that a crafted
// timestamp cannot overflow the arithmetic on it.
constexpr int64_t kMaxTimestamp = INT64_C(1) << 60;

// The position in samples of stream timestamp `ts`, or false if it is absurd.
bool samplesAt(const FfmpegStream* stream, int64_t ts, int rate, int64_t* out) {
    if (ts < -kMaxTimestamp || ts > kMaxTimestamp) return false;
    int64_t samples = av_rescale_q(ts - stream->startTs, stream->timeBase, AVRational{1, rate});
    if (samples < -kMaxLengthFrames || samples > kMaxLengthFrames) return false;
    *out = samples;
    return true;
}

// Places the decoded frame in the stream and marks which of its samples are
// handed out. A frame is placed by its timestamp when the position is not
// known (after a seek); FRAME_LOST when that cannot be done: no timestamp, or
// a seek that landed past its target.
FrameResult placeFrame(Decoder* decoder) {
    FfmpegStream* stream = decoder->ffmpeg;
    AVFrame* frame = stream->frame;
    int64_t start = stream->nextFrame;
    if (!stream->positionKnown) {
        int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE && !samplesAt(stream, ts, decoder->sampleRate, &start)) ts = AV_NOPTS_VALUE;
        if (ts == AV_NOPTS_VALUE && !stream->fromTop) return FRAME_LOST;
        if (ts != AV_NOPTS_VALUE) {
            // Timestamps coarser than a sample (ASF counts milliseconds) are
            // rounded to the codec's frame grid: WMA's frames all hold the
            // same count of samples, the first starting at 0.
            if (stream->coarseTimestamps && frame->nb_samples > 0)
                start = (start + frame->nb_samples / 2) / frame->nb_samples * frame->nb_samples;
        }
        if (stream->fromTop && start > 0) {
            // The first frame decoded is frame 0, whatever its timestamp
            // says (a WMA decoder's first output is stamped a few frames
            // late): later timestamps are read against it.
            stream->startTs += av_rescale_q(start, AVRational{1, decoder->sampleRate}, stream->timeBase);
            start = 0;
        }
        if (!stream->fromTop && start > stream->discardBefore) return FRAME_LOST;
        stream->positionKnown = true;
    }
    int64_t end = start + frame->nb_samples;
    stream->nextFrame = end;
    if (start >= stream->endFrame) return FRAME_END;
    int64_t from = std::max<int64_t>({start, stream->discardBefore, 0});
    int64_t to = std::min(end, stream->endFrame);
    stream->frameOffset = from < to ? (int)(from - start) : 0;
    stream->frameCount = from < to ? (int)(to - from) : 0;
    return FRAME_READY;
}

// Decodes frames until one holds samples to hand out.
FrameResult nextAudibleFrame(Decoder* decoder) {
    FfmpegStream* stream = decoder->ffmpeg;
    while (decodeFrame(decoder)) {
        FrameResult result = placeFrame(decoder);
        if (result != FRAME_READY || stream->frameCount > 0) return result;
    }
    // A seek that found nothing to decode after it is counted from the top.
    return stream->positionKnown || stream->fromTop ? FRAME_END : FRAME_LOST;
}

// Reads one whitespace-separated hex field of at most `digits` digits.
bool hexField(const char** text, int digits, uint64_t* out) {
    const char* at = *text;
    while (*at == ' ') ++at;
    uint64_t value = 0;
    int count = 0;
    for (; count < digits && isxdigit((unsigned char)at[count]); ++count)
        value = value * 16 + (uint64_t)(isdigit((unsigned char)at[count]) ? at[count] - '0'
                                                                          : (tolower((unsigned char)at[count]) - 'a' + 10));
    if (count == 0 || isxdigit((unsigned char)at[count])) return false;
    *text = at + count;
    *out = value;
    return true;
}

// The iTunes gapless tag ("iTunSMPB": " 00000000 PRIMING PADDING COUNT ..."
// in hex): false when the file has none, or one that cannot be read.
bool itunesTag(const FfmpegStream* stream, uint64_t* priming, uint64_t* count) {
    const AVStream* audio = stream->format->streams[stream->streamIndex];
    const AVDictionaryEntry* entry = av_dict_get(stream->format->metadata, "iTunSMPB", nullptr, AV_DICT_MATCH_CASE);
    if (!entry) entry = av_dict_get(audio->metadata, "iTunSMPB", nullptr, AV_DICT_MATCH_CASE);
    if (!entry || !entry->value) return false;
    const char* text = entry->value;
    uint64_t zero, padding;
    return hexField(&text, 8, &zero) && hexField(&text, 8, priming) && hexField(&text, 8, &padding) &&
           hexField(&text, 16, count);
}

// Whether the tag's figures fit the stream as opened without its edit list,
// whose duration is then every sample its packets hold: the priming and the
// count, with no more than a little padding after them.
bool itunesTagFits(const FfmpegStream* stream, uint64_t priming, uint64_t count) {
    const AVStream* audio = stream->format->streams[stream->streamIndex];
    const int rate = audio->codecpar->sample_rate;
    if (count == 0 || count >= (uint64_t)kMaxLengthFrames || priming >= kMaxItunesPriming || rate <= 0 ||
        audio->duration <= 0 || audio->duration == AV_NOPTS_VALUE || audio->duration > kMaxTimestamp)
        return false;
    const int64_t held = av_rescale_q(audio->duration, audio->time_base, AVRational{1, rate});
    return held > 0 && priming + count <= (uint64_t)held && (uint64_t)held - priming - count <= kMaxItunesPadding;
}

// Opens the demuxer and decoder over the decoder's reader, from its start.
FfmpegStream* openStreamOnce(Decoder* decoder, bool ignoreEditList) {
    initLibraryOnce();
    FfmpegStream* stream = new FfmpegStream;
    decoder->reader.pos = 0;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer) stream->io = avio_alloc_context(buffer, kIoBufferBytes, 0, &decoder->reader, readIo, nullptr, seekIo);
    if (!stream->io) {
        av_free(buffer);
        freeStream(stream);
        return nullptr;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        freeStream(stream);
        return nullptr;
    }
    format->pb = stream->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = kProbeBytes;
    format->max_analyze_duration = kAnalyzeMicroseconds;
    format->fps_probe_size = 1;
    format->max_streams = 64;
    format->io_open = refuseOpen;
    format->format_whitelist = av_strdup(kFormatWhitelist);
    format->codec_whitelist = av_strdup(kCodecWhitelist);
    format->protocol_whitelist = av_strdup("none");
    AVDictionary* options = nullptr;
    if (!format->format_whitelist || !format->codec_whitelist || !format->protocol_whitelist ||
        (ignoreEditList && av_dict_set(&options, "ignore_editlist", "1", 0) < 0) ||
        avformat_open_input(&format, nullptr, nullptr, &options) < 0) {
        av_dict_free(&options);
        avformat_free_context(format);  // open_input frees it on failure and nulls the pointer
        freeStream(stream);
        return nullptr;
    }
    av_dict_free(&options);
    stream->format = format;
    int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0 || !codecAllowed(format->streams[index]->codecpar->codec_id)) {
        freeStream(stream);
        return nullptr;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = (int)i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* audio = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(audio->codecpar->codec_id);
    stream->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    stream->packet = av_packet_alloc();
    stream->frame = av_frame_alloc();
    if (!stream->codec || !stream->packet || !stream->frame ||
        avcodec_parameters_to_context(stream->codec, audio->codecpar) < 0) {
        freeStream(stream);
        return nullptr;
    }
    stream->codec->thread_count = 1;
    // FFmpeg counts the first Vorbis packet as audio, although the decoder
    // yields nothing for it: its trim of the last packet then cuts a
    // fraction of a block too much. The samples it would trim are handed
    // to us, and the granule length decides where the stream ends.
    if (audio->codecpar->codec_id == AV_CODEC_ID_VORBIS) stream->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    stream->codec->codec_whitelist = av_strdup(kCodecWhitelist);
    if (!stream->codec->codec_whitelist || avcodec_open2(stream->codec, codec, nullptr) < 0) {
        freeStream(stream);
        return nullptr;
    }
    stream->streamIndex = index;
    stream->timeBase = audio->time_base;
    if (stream->timeBase.num <= 0 || stream->timeBase.den <= 0) {
        freeStream(stream);
        return nullptr;
    }
    stream->startTs = audio->start_time != AV_NOPTS_VALUE ? audio->start_time : 0;
    if (stream->startTs < -kMaxTimestamp || stream->startTs > kMaxTimestamp) stream->startTs = 0;
    stream->coarseTimestamps = audio->codecpar->sample_rate > 0 &&
                               (int64_t)stream->timeBase.num * audio->codecpar->sample_rate > stream->timeBase.den;
    return stream;
}

// An MP4 whose iTunes gapless tag is believed is read by that tag alone:
// its priming is skipped (FFmpeg does that when it has no edit list) and its
// count is the length. The edit list is set aside, as FFmpeg would cut the
// end at its duration, kept in the movie's coarse time scale.
FfmpegStream* openStream(Decoder* decoder) {
    FfmpegStream* stream = openStreamOnce(decoder, false);
    uint64_t priming = 0, count = 0;
    if (!stream || strcmp(stream->format->iformat->name, kMp4Demuxer) != 0 || !itunesTag(stream, &priming, &count))
        return stream;
    freeStream(stream);
    stream = openStreamOnce(decoder, true);
    if (stream && itunesTagFits(stream, priming, count)) {
        stream->itunesLength = (int64_t)count;
        return stream;
    }
    // A tag the stream cannot hold is not believed: the edit list stands.
    if (stream) freeStream(stream);
    return openStreamOnce(decoder, false);
}

// Opens the stream afresh, to count from its first frame: the first open,
// and a seek that timestamps cannot place.
bool restartStream(Decoder* decoder, int64_t discardBefore) {
    bool seekByCounting = decoder->ffmpeg && decoder->ffmpeg->seekByCounting;
    if (decoder->ffmpeg) freeStream(decoder->ffmpeg);
    decoder->ffmpeg = openStream(decoder);
    if (!decoder->ffmpeg) return false;
    decoder->ffmpeg->seekByCounting = seekByCounting;
    decoder->ffmpeg->endFrame = decoder->options.lengthFrames > 0 ? decoder->options.lengthFrames : INT64_MAX;
    decoder->ffmpeg->discardBefore = discardBefore;
    decoder->ffmpeg->fromTop = true;
    decoder->ffmpeg->untouched = discardBefore == 0;
    return true;
}

}  // namespace

bool decoderOpenFfmpeg(Decoder* decoder) {
    decoder->channels = decoder->sampleRate = 0;
    if (!restartStream(decoder, 0)) return false;
    FfmpegStream* stream = decoder->ffmpeg;
    // The first frame is decoded now: its rate and channel count are the
    // stream's, whatever the header claimed.
    if (!decodeFrame(decoder) || stream->frame->sample_rate <= 0 || stream->frame->ch_layout.nb_channels <= 0) {
        decoderCloseFfmpeg(decoder);
        return false;
    }
    decoder->sampleRate = stream->frame->sample_rate;
    decoder->channels = stream->frame->ch_layout.nb_channels;
    int64_t startTs = stream->startTs;
    if (placeFrame(decoder) == FRAME_END) stream->ended = true;
    // An Ogg Vorbis stream whose audio fits on one page (its first page is
    // also its last) has its first packet counted as audio, so its
    // timestamps run a fraction of a block ahead, by an amount that changes
    // once the end was read. Such a stream is small: its seeks decode from
    // the top and count.
    if (stream->codec->codec_id == AV_CODEC_ID_VORBIS && stream->startTs != startTs) stream->seekByCounting = true;
    return true;
}

int decoderReadFfmpeg(Decoder* decoder, float* out, int maxFrames) {
    int done = 0;
    while (done < maxFrames && decoder->ffmpeg) {
        FfmpegStream* stream = decoder->ffmpeg;
        if (stream->frameCount == 0) {
            if (stream->ended) break;
            FrameResult result = nextAudibleFrame(decoder);
            if (result == FRAME_END) stream->ended = true;
            // Decoded from the top to the target instead.
            if (result == FRAME_LOST && !restartStream(decoder, stream->discardBefore)) return 0;
            continue;
        }
        int take = std::min(stream->frameCount, maxFrames - done);
        convertFrame(stream->frame, stream->frameOffset, take, decoder->channels,
                     out + (size_t)done * (size_t)decoder->channels);
        stream->frameOffset += take;
        stream->frameCount -= take;
        stream->untouched = false;
        done += take;
    }
    return done;
}

bool decoderSeekFfmpeg(Decoder* decoder, int64_t frame) {
    FfmpegStream* stream = decoder->ffmpeg;
    if (!stream || frame < 0) return false;
    if (frame == 0 && stream->untouched) return true;
    if (stream->seekByCounting) return frame <= kMaxLengthFrames && restartStream(decoder, frame);
    int64_t from = std::max<int64_t>(0, frame - kSeekPrerollFrames);
    if (frame > kMaxLengthFrames) return false;
    int64_t ts = stream->startTs + av_rescale_q(from, AVRational{1, decoder->sampleRate}, stream->timeBase);
    if (from == 0 || ts > kMaxTimestamp || avformat_seek_file(stream->format, stream->streamIndex, INT64_MIN, ts, ts, 0) < 0)
        return restartStream(decoder, frame);  // counted from the top
    avcodec_flush_buffers(stream->codec);
    stream->frameCount = 0;
    stream->ended = stream->draining = stream->fromTop = false;
    stream->positionKnown = false;
    stream->discardBefore = frame;
    stream->untouched = false;
    return true;
}

void decoderCloseFfmpeg(Decoder* decoder) {
    if (decoder->ffmpeg) freeStream(decoder->ffmpeg);
    decoder->ffmpeg = nullptr;
}

bool decoderProbeFfmpeg(const ByteSource& source, DecoderProbe* out) {
    Decoder decoder;
    if (!decoderOpen(&decoder, DECODER_FFMPEG, source)) return false;
    FfmpegStream* stream = decoder.ffmpeg;
    AVStream* audio = stream->format->streams[stream->streamIndex];
    const char* name = stream->format->iformat->name;
    bool exact = std::any_of(std::begin(kExactLengthFormats), std::end(kExactLengthFormats),
                             [name](const char* format) { return strcmp(name, format) == 0; });
    int64_t length = 0;
    if (stream->itunesLength > 0) {
        length = stream->itunesLength;
    } else if (exact && audio->duration > 0 && audio->duration != AV_NOPTS_VALUE) {
        length = av_rescale_q(audio->duration, audio->time_base, AVRational{1, decoder.sampleRate});
    } else {
        // No count of samples to believe: the stream is decoded once to the
        // end, and its length is what that yields.
        constexpr int kScanFrames = 4096;
        std::unique_ptr<float[]> buffer(new float[(size_t)kScanFrames * (size_t)decoder.channels]);
        for (int got; length < kMaxLengthFrames && (got = decoderRead(&decoder, buffer.get(), kScanFrames)) > 0;)
            length += got;
    }
    out->kind = DECODER_FFMPEG;
    out->sampleRate = decoder.sampleRate;
    out->channels = decoder.channels;
    out->lengthFrames = length > 0 && length < kMaxLengthFrames ? length : 0;
    decoderClose(&decoder);
    return out->lengthFrames > 0;
}
