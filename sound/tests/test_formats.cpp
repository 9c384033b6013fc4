// Every compressed format against the samples that went into its encoder:
// exact lengths, decoding that yields exactly the length, seeks that land on
// the frame, and a damaged file that ends cleanly. The fixtures are one
// 110250-frame sweep (120000 at 48 kHz for Opus) encoded by each tool, and
// the pieces of the cut sine that the gapless joins play.
#include "decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

constexpr int64_t kSweepFrames = 110250;

// A fixture opened as a file source, closed at the end of the test.
struct FileSource {
    ByteSource source;
    explicit FileSource(const std::string& name) {
        source.fd = open(fixturePath(name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (source.fd >= 0 && fstat(source.fd, &info) == 0) source.size = (uint64_t)info.st_size;
    }
    ~FileSource() {
        if (source.fd >= 0) close(source.fd);
    }
};

std::vector<uint8_t> readBytes(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes from the decoder's position to the end (or `limit` frames).
std::vector<float> decodeAll(Decoder* decoder, int64_t limit = INT64_MAX) {
    std::vector<float> out;
    std::vector<float> chunk((size_t)1000 * (size_t)decoder->channels);
    int64_t frames = 0;
    for (int got; frames < limit && (got = decoderRead(decoder, chunk.data(), 1000)) > 0;) {
        got = (int)std::min<int64_t>(got, limit - frames);
        out.insert(out.end(), chunk.begin(), chunk.begin() + (long)got * decoder->channels);
        frames += got;
    }
    return out;
}

struct FormatCase {
    const char* file;
    DecoderKind kind;
    int rate;
    int64_t encodedFrames;  // what went into the encoder
    // 0 where the container tells the exact count; otherwise how far the
    // decoded length may stray from it (the format has no such count and
    // the codec's first and last frames decide).
    int64_t lengthSlack;
    // The RMS difference allowed between a decode from a seek and a full
    // decode: none for lossless codecs. A lossy decoder may differ a little
    // once its state was reset (AAC's noise substitution draws other noise);
    // a seek one frame off differs by more than 0.1 anywhere in the sweep.
    double seekTolerance;
};

const FormatCase kFormats[] = {
    {"ff_aac_44100_stereo.m4a", DECODER_FFMPEG, 44100, kSweepFrames, 0, 0.01},  // edit list
    {"ff_alac_44100_stereo.m4a", DECODER_FFMPEG, 44100, kSweepFrames, 0, 0.0},
    {"ff_wavpack_44100_stereo.wv", DECODER_FFMPEG, 44100, kSweepFrames, 0, 0.0},
    {"ff_tta_44100_stereo.tta", DECODER_FFMPEG, 44100, kSweepFrames, 0, 0.0},
    // WMA stores no sample count and FFmpeg's encoder drops part of its last
    // frame; the length is what decodes, found by decoding once.
    {"ff_wma_44100_stereo.wma", DECODER_FFMPEG, 44100, kSweepFrames, 2048, 0.01},
    // Musepack: FFmpeg ignores the stream header's sample count, so the
    // length is what decodes, which keeps the last frame's padding.
    {"ff_musepack_44100_stereo.mpc", DECODER_FFMPEG, 44100, kSweepFrames, 1152 * 2, 0.01},
    // Ogg: the last granule position, and Opus's pre-skip. libsndfile's
    // Vorbis seeks land off their frame: Vorbis goes to FFmpeg.
    {"ff_vorbis_44100_stereo.ogg", DECODER_FFMPEG, 44100, kSweepFrames, 0, 0.01},
    {"ff_opus_48000_stereo.opus", DECODER_SNDFILE, 48000, 120000, 0, 0.01},
    // The gapless pieces: a 440 Hz sine cut at frames 40000 and 91234, where
    // a length off by part of a codec block is heard at the join.
    {"gapless_ogg_1.ogg", DECODER_FFMPEG, 44100, 40000, 0, 0.01},
    {"gapless_ogg_2.ogg", DECODER_FFMPEG, 44100, 51234, 0, 0.01},
    {"gapless_ogg_3.ogg", DECODER_FFMPEG, 44100, 41066, 0, 0.01},
    // AAC: the iTunes gapless tag's count, with the edit list's skip (whose
    // length, in milliseconds, is a frame or so out), or with no edit list
    // at all. A tag whose count the stream cannot hold is not believed: the
    // edit list's length stands, to its millisecond.
    {"gapless_m4a_1.m4a", DECODER_FFMPEG, 44100, 40000, 0, 0.01},
    {"gapless_m4a_2.m4a", DECODER_FFMPEG, 44100, 51234, 0, 0.01},
    {"gapless_m4a_3.m4a", DECODER_FFMPEG, 44100, 41066, 0, 0.01},
    {"gapless_m4a_noedit_2.m4a", DECODER_FFMPEG, 44100, 51234, 0, 0.01},
    {"gapless_m4a_lying_2.m4a", DECODER_FFMPEG, 44100, 51234, 44, 0.01},
};

TEST(SoundFormats, ExactLengthsAndDecodedCounts) {
    for (const FormatCase& c : kFormats) {
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (fromMemory ? " in memory" : " from its file"));
            FileSource file(c.file);
            std::vector<uint8_t> bytes = readBytes(c.file);
            ASSERT_FALSE(bytes.empty());
            ByteSource source = file.source;
            if (fromMemory) source = ByteSource{bytes.data(), -1, bytes.size()};
            DecoderProbe probe;
            ASSERT_TRUE(decoderProbe(source, &probe));
            EXPECT_EQ(probe.kind, c.kind);
            EXPECT_EQ(probe.sampleRate, c.rate);
            EXPECT_EQ(probe.channels, 2);
            if (c.lengthSlack == 0) {
                EXPECT_EQ(probe.lengthFrames, c.encodedFrames);
            }
            EXPECT_LE(std::llabs(probe.lengthFrames - c.encodedFrames), c.lengthSlack);
            Decoder decoder;
            DecoderOptions options;
            options.lengthFrames = probe.lengthFrames;
            ASSERT_TRUE(decoderOpen(&decoder, probe.kind, source, options));
            EXPECT_EQ((int64_t)decodeAll(&decoder).size() / 2, probe.lengthFrames);
            decoderClose(&decoder);
        }
    }
}

// A seek to frame k then reads what a full decode holds from k on. Targets
// near the start (inside the codec's first frame and the seek preroll), in
// the middle, and close to the end; then back to an earlier one. Each comes
// straight after another seek that nothing was read from.
TEST(SoundFormats, SeeksLandOnTheFrame) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        FileSource file(c.file);
        DecoderProbe probe;
        ASSERT_TRUE(decoderProbe(file.source, &probe));
        Decoder decoder;
        DecoderOptions options;
        options.lengthFrames = probe.lengthFrames;
        ASSERT_TRUE(decoderOpen(&decoder, probe.kind, file.source, options));
        const std::vector<float> full = decodeAll(&decoder);
        const int64_t length = (int64_t)full.size() / 2;
        ASSERT_EQ(length, probe.lengthFrames);
        for (int64_t target : {int64_t{1000}, int64_t{0}, int64_t{1}, int64_t{4100}, length / 2 + 123, length - 700,
                               int64_t{20000}}) {
            SCOPED_TRACE("seek to frame " + std::to_string(target));
            // A seek given up before anything was read counts for nothing.
            ASSERT_TRUE(decoderSeek(&decoder, std::min(target + 3000, length - 1)));
            ASSERT_TRUE(decoderSeek(&decoder, target));
            const std::vector<float> piece = decodeAll(&decoder, 4096);
            const size_t expected = (size_t)std::min<int64_t>(4096, length - target) * 2;
            ASSERT_EQ(piece.size(), expected);
            double sum = 0;
            for (size_t i = 0; i < piece.size(); ++i) {
                const double difference = piece[i] - full[(size_t)target * 2 + i];
                sum += difference * difference;
            }
            EXPECT_LE(std::sqrt(sum / (double)piece.size()), c.seekTolerance);
        }
        decoderClose(&decoder);
    }
}

// The same AAC stream with no edit list, whose priming only the iTunes tag
// names, starts on the same sample as with one: nothing heard twice or lost.
TEST(SoundFormats, ItunesPrimingWithoutEditListStartsWhereTheEditListDoes) {
    auto decoded = [](const char* name) {
        FileSource file(name);
        DecoderProbe probe;
        Decoder decoder;
        DecoderOptions options;
        if (!decoderProbe(file.source, &probe)) return std::vector<float>();
        options.lengthFrames = probe.lengthFrames;
        if (!decoderOpen(&decoder, probe.kind, file.source, options)) return std::vector<float>();
        std::vector<float> samples = decodeAll(&decoder);
        decoderClose(&decoder);
        return samples;
    };
    const std::vector<float> edited = decoded("gapless_m4a_2.m4a"), tagged = decoded("gapless_m4a_noedit_2.m4a");
    ASSERT_EQ(edited.size(), (size_t)51234 * 2);
    ASSERT_EQ(tagged.size(), edited.size());
    float worst = 0;
    for (size_t i = 0; i < edited.size(); ++i) worst = std::max(worst, std::fabs(edited[i] - tagged[i]));
    EXPECT_LT(worst, 1e-6f);
}

// The Opus header's output gain is applied: +6 dB in the header doubles the
// level of the same stream.
TEST(SoundFormats, OpusHeaderGainIsApplied) {
    auto rms = [](const char* name) {
        FileSource file(name);
        DecoderProbe probe;
        Decoder decoder;
        if (!decoderProbe(file.source, &probe) || !decoderOpen(&decoder, probe.kind, file.source)) return 0.0;
        const std::vector<float> samples = decodeAll(&decoder);
        decoderClose(&decoder);
        double sum = 0;
        for (float s : samples) sum += (double)s * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / (double)samples.size());
    };
    const double plain = rms("ff_opus_48000_stereo.opus"), louder = rms("ff_opus_gain6db.opus");
    ASSERT_GT(plain, 0.1);
    EXPECT_NEAR(louder / plain, std::pow(10.0, 6.0 / 20.0), 0.01);
}

// Through the whole library: the new formats play their sweep to the end and
// park at their length; an AAC cut short plays what is there and ends as a
// cut MP3 does; files with no audio to play are refused.
TEST(SoundFormats, PlayToTheEndAndRefuseWhatIsNotAudio) {
    OfflineSystem offline(44100, 2, false);
    for (const char* file : {"ff_aac_44100_stereo.m4a", "ff_wavpack_44100_stereo.wv", "ff_aac_truncated.m4a"}) {
        SCOPED_TRACE(file);
        SndSound* sound = offline.load(file);
        ASSERT_NE(sound, nullptr);
        uint32_t lengthMs = 0;
        ASSERT_EQ(sndSoundGetLengthMs(sound, &lengthMs), SND_OK);
        EXPECT_EQ(lengthMs, 2500u);  // the cut file's container still promises the whole
        SndChannel channel = offline.play(sound);
        const std::vector<float> out = offline.renderUntilParked(channel, 44100 * 10);
        bool playing = true;
        EXPECT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK);
        EXPECT_FALSE(playing);
        const size_t frames = out.size() / 2;
        if (std::string(file) == "ff_aac_truncated.m4a") {
            EXPECT_LT(frames, (size_t)kSweepFrames * 7 / 10);
            EXPECT_GT(frames, (size_t)kSweepFrames * 4 / 10);
        } else {
            EXPECT_GE(frames, (size_t)kSweepFrames);
            EXPECT_LT(frames, (size_t)kSweepFrames + 441);
            // The sweep is heard at its level through the middle.
            const std::vector<float> left = channelOf(out, 2, 0);
            float peak = 0;
            for (size_t i = 40000; i < 60000; ++i) peak = std::max(peak, std::fabs(left[i]));
            EXPECT_NEAR(peak, 0.6f, 0.03f);
        }
        sndSoundRelease(sound);
    }
    // A picture stream with no audio; an MP4 cut before its index.
    for (const char* file : {"ff_video_only.mp4", "ff_alac_truncated.m4a"}) {
        SndSound* sound = reinterpret_cast<SndSound*>(0x1);
        EXPECT_EQ(sndSoundCreateFromFile(offline.system, fixturePath(file).c_str(), &sound), SND_ERR_FORMAT) << file;
        EXPECT_EQ(sound, nullptr) << file;
    }
}

}  // namespace
