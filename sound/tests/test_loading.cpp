// Loading: exact lengths, formats recognised by content, and bad files.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

struct LengthCase {
    const char* file;
    uint32_t ms;
};

// Exact lengths: frames / rate for PCM, the gapless length for MP3 (the
// frames that went into the encoder).
const LengthCase kLengths[] = {
    {"sine1k_44100_stereo.wav", 3000},
    {"sine1k_44100_stereo.mp3", 3000},       // Info tag, CBR 128k
    {"sine1k_96000_stereo.wav", 2000},
    {"sine1k_22050_mono.mp3", 3500},         // MPEG-2, 576 samples a frame
    {"tones_48000_stereo_vbr.mp3", 5000},    // Xing tag, VBR
    {"tones_32000_stereo_192k.mp3", 4500},
    {"tones_22050_mono.mp3", 3500},
    {"tones_44100_id3.mp3", 4000},           // ID3v2 before, ID3v1 after the audio
    // Without an encoder tag the delay and padding are unknown: the length is
    // what the frames decode to (178560 frames), found by scanning.
    {"tones_44100_notag.mp3", 4048},
    {"wav_8bit_mono_11025.wav", 2000},
    {"wav_24bit_48000_stereo.wav", 3250},
    {"wav_float32_44100_stereo.wav", 2000},
    {"ramp_48000.wav", 4000},
    {"café 日本 – song.final.mp3", 3000},
    {"noext", 2000},                          // WAV content, no extension
    {"garbage_after.mp3", 3000},              // tag byte count differs: scanned, junk ignored
    {"truncated_header.wav", 135},            // header promises 4 s; 5989 frames are there
    {"flac_44100_stereo.flac", 2500},         // 110250 frames
    {"vorbis_44100_stereo.ogg", 2250},        // 99225 frames, from the last page's granule
    {"opus_48000_mono.opus", 1750},           // 84000 frames: pre-skip and end trim removed
};

TEST(SoundLoading, ExactLengthsFromFiles) {
    OfflineSystem offline;
    for (const LengthCase& c : kLengths) {
        SndSound* sound = offline.load(c.file);
        uint32_t ms = 0;
        EXPECT_EQ(sndSoundGetLengthMs(sound, &ms), SND_OK) << c.file;
        EXPECT_EQ(ms, c.ms) << c.file;
        EXPECT_EQ(sndSoundRelease(sound), SND_OK);
    }
}

TEST(SoundLoading, MemoryCopyIsIndependentOfTheCallersBuffer) {
    OfflineSystem offline;
    std::vector<char> bytes = readBytes(fixturePath("sine1k_44100_stereo.mp3"));
    SndSound* sound = nullptr;
    ASSERT_EQ(sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound), SND_OK);
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();
    uint32_t ms = 0;
    EXPECT_EQ(sndSoundGetLengthMs(sound, &ms), SND_OK);
    EXPECT_EQ(ms, 3000u);
    offline.play(sound);
    offline.render(48000);
    EXPECT_NEAR(spectrumPeakHz(offline.fft, offline.rate), 1000.0, 47.0);
}

// The bytes read in place play exactly what a copy of them plays, to the
// same exact length, whatever the format.
TEST(SoundLoading, StaticMemoryPlaysWhatACopyPlays) {
    const char* files[] = {"tones_44100_id3.mp3", "tones_44100_notag.mp3", "wav_24bit_48000_stereo.wav"};
    for (const char* file : files) {
        const std::vector<char> bytes = readBytes(fixturePath(file));
        ASSERT_FALSE(bytes.empty()) << file;
        std::vector<float> played[2];
        uint32_t lengthMs[2] = {};
        for (int fromStatic = 0; fromStatic < 2; ++fromStatic) {
            OfflineSystem offline;
            SndSound* sound = nullptr;
            ASSERT_EQ(fromStatic ? sndSoundCreateFromStaticMemory(offline.system, bytes.data(), bytes.size(), &sound)
                                 : sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound),
                      SND_OK)
                << file;
            EXPECT_EQ(sndSoundGetLengthMs(sound, &lengthMs[fromStatic]), SND_OK);
            played[fromStatic] = offline.renderUntilParked(offline.play(sound), 48000 * 10);
        }
        EXPECT_EQ(lengthMs[1], lengthMs[0]) << file;
        EXPECT_GT(played[0].size(), (size_t)lengthMs[0] * 48 * 2 - 48 * 2) << file;
        EXPECT_TRUE(played[1] == played[0]) << file << ": the samples differ";
    }
}

// Once a static sound is released, alone or with its system, its bytes are
// the caller's again: they may be freed while the mix goes on. (A decoder
// still reading them would be a use after free under the address sanitizer.)
TEST(SoundLoading, StaticMemoryIsLeftAloneOnceReleased) {
    for (bool withSystem : {false, true}) {
        OfflineSystem offline;
        auto bytes = std::make_unique<std::vector<char>>(readBytes(fixturePath("sine1k_44100_stereo.mp3")));
        SndSound* sound = nullptr;
        ASSERT_EQ(sndSoundCreateFromStaticMemory(offline.system, bytes->data(), bytes->size(), &sound), SND_OK);
        SndChannel playing = offline.play(sound);
        SndChannel paused = offline.play(sound, true);
        offline.render(4800);
        if (withSystem) {
            EXPECT_EQ(sndSystemRelease(offline.system), SND_OK);
            offline.system = nullptr;
        } else {
            EXPECT_EQ(sndSoundRelease(sound), SND_OK);
        }
        bytes.reset();
        bool isPlaying = false;
        EXPECT_EQ(sndChannelIsPlaying(playing, &isPlaying), SND_ERR_INVALID_HANDLE);
        EXPECT_EQ(sndChannelIsPlaying(paused, &isPlaying), SND_ERR_INVALID_HANDLE);
        if (withSystem) continue;  // nothing is left to mix
        // The fade-out of the stopped channels, then silence.
        offline.render(4800);
        std::vector<float> after = offline.render(48000);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
    }
}

struct BadCase {
    const char* file;
    SndResult result;
};

TEST(SoundLoading, RefusesWhatIsNotAudio) {
    const BadCase cases[] = {
        {"empty.mp3", SND_ERR_FORMAT},
        {"random.mp3", SND_ERR_FORMAT},
        {"text_renamed.wav", SND_ERR_FORMAT},
        {"header_only.wav", SND_ERR_FORMAT},  // a header without a single frame
        {"does_not_exist.mp3", SND_ERR_FILE},
        {"", SND_ERR_FILE},                   // the fixture folder itself
    };
    OfflineSystem offline;
    for (const BadCase& c : cases) {
        SndSound* sound = reinterpret_cast<SndSound*>(0x1);
        EXPECT_EQ(sndSoundCreateFromFile(offline.system, fixturePath(c.file).c_str(), &sound), c.result) << c.file;
        EXPECT_EQ(sound, nullptr) << c.file;
    }
    std::vector<char> random = readBytes(fixturePath("random.mp3"));
    SndSound* sound = nullptr;
    for (auto create : {sndSoundCreateFromMemory, sndSoundCreateFromStaticMemory}) {
        EXPECT_EQ(create(offline.system, random.data(), random.size(), &sound), SND_ERR_FORMAT);
        EXPECT_EQ(create(offline.system, random.data(), 0, &sound), SND_ERR_INVALID_PARAM);
        EXPECT_EQ(create(offline.system, nullptr, 10, &sound), SND_ERR_INVALID_PARAM);
        EXPECT_EQ(create(offline.system, random.data(), random.size(), nullptr), SND_ERR_INVALID_PARAM);
    }
    EXPECT_EQ(sndSoundCreateFromFile(offline.system, nullptr, &sound), SND_ERR_INVALID_PARAM);
    EXPECT_EQ(sound, nullptr);
}

// Damaged files that still hold audio play what is there and end like any
// other sound: the channel parks, nothing hangs.
TEST(SoundLoading, DamagedFilesPlayWhatIsThereAndEnd) {
    const char* files[] = {"truncated.mp3", "truncated_header.wav", "garbage_after.mp3"};
    OfflineSystem offline(44100, 2);
    for (const char* file : files) {
        SndSound* sound = offline.load(file);
        ASSERT_NE(sound, nullptr) << file;
        uint32_t lengthMs = 0;
        sndSoundGetLengthMs(sound, &lengthMs);
        SndChannel channel = offline.play(sound);
        std::vector<float> out = offline.renderUntilParked(channel, 44100 * 10);
        bool playing = true;
        EXPECT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK) << file;
        EXPECT_FALSE(playing) << file;
        EXPECT_EQ(offline.positionMs(channel), lengthMs) << file;
        // A cut MP3 whose tag promises more is measured by a scan, which
        // counts its start delay as audio; the decoder drops that delay
        // (25 ms), so the pass may end that much before the length.
        size_t frames = out.size() / 2;
        EXPECT_GE(frames, (size_t)lengthMs * 44100 / 1000 - 44100 / 20) << file;
        sndSoundRelease(sound);
    }
}

// FLAC and Opus, read by libsndfile, and Ogg Vorbis, read by FFmpeg: each holds the generator's
// half-scale 1 kHz sine, heard as that all through, and ends like a WAV: the
// channel parks at the sound's length with every frame played.
TEST(SoundLoading, FlacVorbisAndOpusPlayTheirToneToTheEnd) {
    const char* files[] = {"flac_44100_stereo.flac", "vorbis_44100_stereo.ogg", "opus_48000_mono.opus"};
    const int rate = 48000;
    OfflineSystem offline(rate, 2, false);
    for (const char* file : files) {
        SndSound* sound = offline.load(file);
        ASSERT_NE(sound, nullptr) << file;
        uint32_t lengthMs = 0;
        ASSERT_EQ(sndSoundGetLengthMs(sound, &lengthMs), SND_OK) << file;
        SndChannel channel = offline.play(sound);
        std::vector<float> out = offline.renderUntilParked(channel, rate * 10);
        bool playing = true;
        EXPECT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK) << file;
        EXPECT_FALSE(playing) << file;
        EXPECT_EQ(offline.positionMs(channel), lengthMs) << file;
        // The pass is rendered in 10 ms periods: it parks in the one that
        // holds the last frame.
        const size_t frames = out.size() / 2, lengthFrames = (size_t)lengthMs * rate / 1000;
        EXPECT_GE(frames, lengthFrames) << file;
        EXPECT_LT(frames, lengthFrames + rate / 100) << file;
        // The tone at the start, the middle and in the last 10 ms before the
        // end: nothing missing, nothing else mixed in.
        const std::vector<float> left = channelOf(out, 2, 0);
        for (size_t start : {size_t{0}, lengthFrames / 2, lengthFrames - rate / 100}) {
            if (start + rate / 100 > left.size()) break;
            const std::vector<float> piece(left.begin() + (long)start, left.begin() + (long)(start + rate / 100));
            EXPECT_NEAR(toneLevel(piece, rate, 1000.0), 0.5, 0.02) << file << " at frame " << start;
            EXPECT_LT(toneLevel(piece, rate, 700.0), 0.01) << file << " at frame " << start;
        }
        sndSoundRelease(sound);
    }
}

// An Opus file's header says how much to scale its decoded output: the same
// stream with an output gain of a factor 0.5 plays its half-scale sine at a
// quarter of full scale.
TEST(SoundLoading, OpusHeaderOutputGainIsApplied) {
    const int rate = 48000;
    OfflineSystem offline(rate, 2, false);
    for (const auto& [file, level] : {std::pair{"opus_48000_mono.opus", 0.5}, {"opus_48000_mono_gain.opus", 0.25}}) {
        SndSound* sound = offline.load(file);
        ASSERT_NE(sound, nullptr) << file;
        offline.play(sound);
        offline.render(rate / 2);
        const std::vector<float> piece = channelOf(offline.render(rate / 100), 2, 0);
        EXPECT_NEAR(toneLevel(piece, rate, 1000.0), level, 0.02) << file;
        sndSoundRelease(sound);
    }
}

// Paths that name something other than a regular file: each used to block
// the caller (a FIFO with no writer in open(), /dev/zero in an endless read).
// The call runs on its own thread so that a regression fails here instead of
// hanging the suite; a call that never returns leaves its system unreleased.
TEST(SoundLoading, PathsThatAreNotFilesAreRefusedAtOnce) {
    char folderTemplate[] = "/tmp/tessra-sound-paths-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string fifo = folder + "/pipe.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {fifo, "/dev/zero", "/dev/urandom", folder, folder + "/missing.wav"};
    SndSystem* system = nullptr;
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    ASSERT_EQ(sndSystemInit(system, 4, SND_INIT_OFFLINE), SND_OK);
    bool allReturned = true;
    for (const std::string& path : paths) {
        std::promise<std::pair<SndResult, SndSound*>> done;
        std::future<std::pair<SndResult, SndSound*>> result = done.get_future();
        std::thread caller([system, path, &done] {
            SndSound* sound = nullptr;
            SndResult r = sndSoundCreateFromFile(system, path.c_str(), &sound);
            done.set_value({r, sound});
        });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << path << " blocked the caller";
            caller.detach();
            allReturned = false;
            break;
        }
        caller.join();
        auto [code, sound] = result.get();
        EXPECT_EQ(code, SND_ERR_FILE) << path;
        EXPECT_EQ(sound, nullptr) << path;
    }
    unlink(fifo.c_str());
    rmdir(folder.c_str());
    if (allReturned) sndSystemRelease(system);
}

struct CraftedCase {
    const char* file;
    SndResult result;
    uint32_t ms;  // the length when loaded
};

// Headers that claim what real audio never has. Formats outside 1 kHz..768
// kHz and 1..32 channels are refused; an encoder tag whose frame count cannot
// fit the data is ignored and the frames are counted instead. Without the
// tag, its frame is decoded as the audio frame it also is and the encoder
// delay is not known: 117 frames of 1152 make 134784 frames, 3056 ms, and
// exactly that much plays.
TEST(SoundLoading, CraftedHeadersAreCheckedNotTrusted) {
    const CraftedCase cases[] = {
        {"rate_2147483647.wav", SND_ERR_FORMAT, 0},
        {"channels_0.wav", SND_ERR_FORMAT, 0},
        {"channels_64.wav", SND_ERR_FORMAT, 0},
        {"info_frames_1000000.mp3", SND_OK, 3056},  // byte count left matching
        {"info_frames_ffffffff.mp3", SND_OK, 3056},
        {"info_frames_1.mp3", SND_OK, 3056},
    };
    OfflineSystem offline(44100, 2, false);
    for (const CraftedCase& c : cases) {
        SndSound* sound = nullptr;
        EXPECT_EQ(sndSoundCreateFromFile(offline.system, fixturePath(c.file).c_str(), &sound), c.result) << c.file;
        if (!sound) continue;
        uint32_t ms = 0;
        EXPECT_EQ(sndSoundGetLengthMs(sound, &ms), SND_OK);
        EXPECT_EQ(ms, c.ms) << c.file;
        SndChannel channel = offline.play(sound);
        std::vector<float> out = offline.renderUntilParked(channel, 44100 * 10);
        EXPECT_EQ(offline.positionMs(channel), c.ms) << c.file;
        // The whole sine plays, not one frame of it.
        EXPECT_NEAR((double)out.size() / 2 / 44.1, (double)c.ms, 15.0) << c.file;
        std::vector<float> left = channelOf(out, 2, 0);
        std::vector<float> tail(left.end() - 44100 / 2, left.end() - 44100 / 10);
        EXPECT_GT(toneLevel(tail, 44100, 1000.0), 0.3) << c.file;
        sndSoundRelease(sound);
    }
}

// Zeroed stretches in 6 s files at 128 kbit/s: the audio in them is lost
// (2 KB is 128 ms). The stream resyncs on the next good frame and plays to
// the end, the silence heard is no longer than the damage, no burst louder
// than the signal comes out of it, and the length stays the tag's. In the
// sweeps the bytes after the zeros hold what looks like the header of a frame
// of another MPEG version and rate: it is stepped over, not taken for the end
// of the stream. Each file is loaded from the file and from memory, which
// are measured differently.
TEST(SoundLoading, DamagedMp3PlaysOnPastItsDamage) {
    struct Case {
        const char* file;
        bool fromMemory;
        int zeroedBytes;
        double amplitude;  // of the signal
        double toneHz;     // the tone checked after the damage; 0 for the sweeps, whose level is checked
    };
    const Case cases[] = {
        {"damaged_zeroed_2k.mp3", false, 2048, 0.5, 1000.0},
        {"damaged_zeroed_2k.mp3", true, 2048, 0.5, 1000.0},
        {"damaged_zeroed_2k_sweeps.mp3", false, 2048, 0.6, 0.0},
        {"damaged_zeroed_2k_sweeps.mp3", true, 2048, 0.6, 0.0},
        {"damaged_zeroed_twice_sweeps.mp3", false, 2 * 1500, 0.6, 0.0},
        {"damaged_zeroed_twice_sweeps.mp3", true, 2 * 1500, 0.6, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.fromMemory ? " from memory" : " from its file"));
        OfflineSystem offline(44100, 2, false);  // a system of its own: nothing else is heard
        SndSound* sound = nullptr;
        std::vector<char> bytes;
        if (c.fromMemory) {
            bytes = readBytes(fixturePath(c.file));
            EXPECT_EQ(sndSoundCreateFromMemory(offline.system, bytes.data(), bytes.size(), &sound), SND_OK);
        } else {
            sound = offline.load(c.file);
        }
        ASSERT_NE(sound, nullptr);
        uint32_t lengthMs = 0;
        EXPECT_EQ(sndSoundGetLengthMs(sound, &lengthMs), SND_OK);
        EXPECT_EQ(lengthMs, 6000u);
        SndChannel channel = offline.play(sound);
        std::vector<float> out = offline.renderUntilParked(channel, 44100 * 10);
        std::vector<float> left = channelOf(out, 2, 0);
        const int damageMs = c.zeroedBytes * 8 / 128;
        EXPECT_GE(left.size(), (size_t)44100 * (6000 - damageMs - 30) / 1000);
        float loudest = 0;
        for (float v : out) loudest = std::max(loudest, std::fabs(v));
        EXPECT_LT(loudest, c.amplitude * 1.3);
        // The signal is back well after the damage.
        EXPECT_GT(left.size(), (size_t)44100 * 5);
        if (left.size() > (size_t)44100 * 5) {
            std::vector<float> after(left.begin() + 44100 * 4, left.begin() + 44100 * 5);
            if (c.toneHz > 0) {
                EXPECT_GT(toneLevel(after, 44100, c.toneHz), 0.3);
            } else {
                double energy = 0;
                for (float v : after) energy += (double)v * v;
                EXPECT_NEAR(std::sqrt(energy / (double)after.size()), c.amplitude / std::sqrt(2.0), 0.05);
            }
        }
        // The longest quiet stretch between the start and the end, in 10 ms windows.
        const int window = 441;
        int quietRun = 0, longestQuiet = 0;
        for (size_t at = 44100; at + window + 44100 <= left.size(); at += window) {
            float peak = 0;
            for (int i = 0; i < window; ++i) peak = std::max(peak, std::fabs(left[at + (size_t)i]));
            quietRun = peak < 0.1f ? quietRun + 1 : 0;
            longestQuiet = std::max(longestQuiet, quietRun);
        }
        EXPECT_LE(longestQuiet * 10, damageMs);
        // A seek past the damage lands where the decode that played through it was then.
        ASSERT_EQ(sndChannelSetPositionMs(channel, 4500), SND_OK);
        std::vector<float> sought = channelOf(offline.render(4096), 2, 0);
        std::vector<float> piece(sought.begin() + 600, sought.begin() + 600 + 2048);
        long expected = 4500 * 441 / 10 + 600;
        EXPECT_LE(std::labs(bestMatch(left, piece, expected - 3000, expected + 3000) - expected), 1152);
        sndSoundRelease(sound);
    }
}

// A sound from a file is decoded from the file as it plays. Cut short or
// overwritten under a playing channel, it ends (or plays what is there) and
// parks; nothing crashes or hangs. Removing the file changes nothing: the
// open file plays on.
TEST(SoundLoading, FileChangedWhilePlayingEndsCleanly) {
    enum Change { CUT_TO_HEADER, OVERWRITTEN, REMOVED };
    struct Case {
        const char* fixture;
        Change change;
    };
    const Case cases[] = {
        {"tones_44100_id3.mp3", CUT_TO_HEADER}, {"tones_44100_id3.mp3", OVERWRITTEN},
        {"wav_24bit_48000_stereo.wav", CUT_TO_HEADER}, {"wav_24bit_48000_stereo.wav", OVERWRITTEN},
        {"tones_44100_id3.mp3", REMOVED},
    };
    const std::string path = "/tmp/tessra-sound-changing-" + std::to_string(getpid());
    OfflineSystem offline(48000, 2, false);
    for (const Case& c : cases) {
        std::vector<char> original = readBytes(fixturePath(c.fixture));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(original.data(), (std::streamsize)original.size());
        }
        SndSound* sound = nullptr;
        ASSERT_EQ(sndSoundCreateFromFile(offline.system, path.c_str(), &sound), SND_OK) << c.fixture;
        uint32_t lengthMs = 0;
        sndSoundGetLengthMs(sound, &lengthMs);
        SndChannel channel = offline.play(sound);
        offline.render(48000);  // one second in
        if (c.change == CUT_TO_HEADER) {
            ASSERT_EQ(truncate(path.c_str(), 1024), 0);
        } else if (c.change == OVERWRITTEN) {
            std::vector<char> noise = readBytes(fixturePath("random.mp3"));
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            for (size_t at = 0; at < original.size(); at += noise.size())
                out.write(noise.data(), (std::streamsize)std::min(noise.size(), original.size() - at));
        } else {
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        // A seek back to the start reads the changed file from the top.
        ASSERT_EQ(sndChannelSetPositionMs(channel, 0), SND_OK);
        std::vector<float> out = offline.renderUntilParked(channel, 48000 * 10);
        bool playing = true;
        EXPECT_EQ(sndChannelIsPlaying(channel, &playing), SND_OK) << c.fixture;
        EXPECT_FALSE(playing) << c.fixture << " change " << c.change;
        if (c.change == REMOVED) {
            EXPECT_GE(out.size() / 2, (size_t)lengthMs * 48 - 48000 / 20) << "the removed file plays whole";
        }
        EXPECT_EQ(sndSoundRelease(sound), SND_OK);
        unlink(path.c_str());
    }
}

TEST(SoundLoading, NeedsARunningSystem) {
    SndSystem* system = nullptr;
    ASSERT_EQ(sndSystemCreate(&system), SND_OK);
    SndSound* sound = nullptr;
    EXPECT_EQ(sndSoundCreateFromFile(system, fixturePath("sine1k_44100_stereo.wav").c_str(), &sound),
              SND_ERR_UNINITIALIZED);
    std::vector<char> bytes = readBytes(fixturePath("sine1k_44100_stereo.wav"));
    EXPECT_EQ(sndSoundCreateFromStaticMemory(system, bytes.data(), bytes.size(), &sound), SND_ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    sndSystemRelease(system);
}

}  // namespace
