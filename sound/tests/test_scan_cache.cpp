// The MP3 scan cache: a sound made again from an unchanged file skips the
// scan and plays exactly as the first did; a changed file is scanned anew.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

const time_t kNow = time(nullptr);

// Writes the bytes to `path` (the same inode if it exists), then sets its
// modification time: a file changed in the last few seconds is never cached.
void writeFile(const std::string& path, const std::vector<char>& bytes, time_t modified) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string tempPath(const std::string& name) {
    return "/tmp/tessra-scan-cache-" + std::to_string(getpid()) + "-" + name;
}

// What a sound sounds like: its length and a stretch after seeks to the
// start, the middle and near the end (through the frame index).
struct Heard {
    uint32_t lengthMs = 0;
    std::vector<float> samples;
};

Heard listen(OfflineSystem& offline, SndSound* sound) {
    Heard heard;
    EXPECT_EQ(sndSoundGetLengthMs(sound, &heard.lengthMs), SND_OK);
    SndChannel channel = offline.play(sound);
    for (uint32_t at : {0u, heard.lengthMs / 2, heard.lengthMs - 300}) {
        EXPECT_EQ(sndChannelSetPositionMs(channel, at), SND_OK);
        std::vector<float> stretch = offline.render(4800);
        heard.samples.insert(heard.samples.end(), stretch.begin(), stretch.end());
    }
    EXPECT_EQ(sndChannelStop(channel), SND_OK);
    offline.render(480);
    return heard;
}

// Makes a sound from the file; *outScans tells how many files were scanned.
SndSound* create(OfflineSystem& offline, const std::string& path, uint64_t* outScans) {
    uint64_t before = sndTestMp3FilesScanned();
    SndSound* sound = nullptr;
    EXPECT_EQ(sndSoundCreateFromFile(offline.system, path.c_str(), &sound), SND_OK) << path;
    *outScans = sndTestMp3FilesScanned() - before;
    return sound;
}

TEST(Mp3ScanCache, ASecondSoundOfTheFileSkipsTheScanAndPlaysTheSame) {
    const char* fixtures[] = {
        "tones_44100_id3.mp3",         // trusted LAME tag, ID3v2 and ID3v1
        "tones_44100_notag.mp3",       // no tag: the length comes from the scan
        "tones_48000_stereo_vbr.mp3",  // VBR: the index is not evenly spaced
        "info_frames_1.mp3",           // a tag claiming 1 frame, ignored: that decision is cached too
    };
    OfflineSystem offline(48000, 2, false);
    for (const char* fixture : fixtures) {
        const std::string path = tempPath(fixture);
        writeFile(path, readBytes(fixturePath(fixture)), kNow - 3600);
        uint64_t scans = 0;
        SndSound* first = create(offline, path, &scans);
        EXPECT_EQ(scans, 1u) << fixture;
        Heard cold = listen(offline, first);
        EXPECT_EQ(sndSoundRelease(first), SND_OK);

        SndSound* second = create(offline, path, &scans);
        EXPECT_EQ(scans, 0u) << fixture << ": scanned again";
        Heard warm = listen(offline, second);
        EXPECT_EQ(sndSoundRelease(second), SND_OK);
        EXPECT_GT(cold.lengthMs, 0u) << fixture;
        EXPECT_EQ(warm.lengthMs, cold.lengthMs) << fixture;
        EXPECT_TRUE(warm.samples == cold.samples) << fixture << ": not the same samples";
        unlink(path.c_str());
    }
}

// Whatever changed, the length reported is the new file's.
TEST(Mp3ScanCache, AChangedFileIsScannedAnew) {
    enum Change { OTHER_SIZE_SAME_MTIME, SAME_SIZE_OTHER_MTIME, JUST_WRITTEN };
    const std::vector<char> original = readBytes(fixturePath("tones_44100_notag.mp3"));  // 4048 ms
    // The same size, but only the first half is audio: a shorter length.
    std::vector<char> halfSilent(original);
    std::fill(halfSilent.begin() + (long)halfSilent.size() / 2, halfSilent.end(), 0);
    const std::vector<char> shorter = readBytes(fixturePath("tones_22050_mono.mp3"));  // 3500 ms
    struct Case {
        Change change;
        const std::vector<char>* bytes;
        time_t modified;
        uint32_t maxMs;  // the new length is at most this
    };
    const Case cases[] = {
        {OTHER_SIZE_SAME_MTIME, &shorter, kNow - 3600, 3500},
        {SAME_SIZE_OTHER_MTIME, &halfSilent, kNow - 1800, 2100},
        // Rewritten a moment ago, possibly within the same tick of a coarse
        // clock: not trusted to the cache, so a second sound scans again.
        {JUST_WRITTEN, &halfSilent, time(nullptr), 2100},
    };
    OfflineSystem offline(48000, 2, false);
    for (const Case& c : cases) {
        const std::string path = tempPath("changed.mp3");
        writeFile(path, original, kNow - 3600);
        uint64_t scans = 0;
        SndSound* sound = create(offline, path, &scans);
        uint32_t ms = 0;
        EXPECT_EQ(sndSoundGetLengthMs(sound, &ms), SND_OK);
        EXPECT_EQ(ms, 4048u);
        EXPECT_EQ(sndSoundRelease(sound), SND_OK);

        writeFile(path, *c.bytes, c.modified);
        for (int again = 0; again < 2; ++again) {
            sound = create(offline, path, &scans);
            EXPECT_EQ(scans, again == 0 || c.change == JUST_WRITTEN ? 1u : 0u) << "change " << c.change;
            EXPECT_EQ(sndSoundGetLengthMs(sound, &ms), SND_OK);
            EXPECT_GT(ms, 0u) << "change " << c.change;
            EXPECT_LE(ms, c.maxMs) << "change " << c.change;
            EXPECT_EQ(sndSoundRelease(sound), SND_OK);
        }
        unlink(path.c_str());
    }
}

// The cache is bounded: the file used longest ago is forgotten and scanned
// again. A sound whose entry was forgotten keeps its own share of the frame
// index and plays on unchanged.
TEST(Mp3ScanCache, OldestFileIsForgottenWhileItsSoundPlaysOn) {
    const std::vector<char> bytes = readBytes(fixturePath("tones_48000_stereo_vbr.mp3"));
    OfflineSystem offline(48000, 2, false);
    const std::string first = tempPath("first.mp3");
    writeFile(first, bytes, kNow - 3600);
    uint64_t scans = 0;
    SndSound* held = create(offline, first, &scans);
    Heard before = listen(offline, held);

    // As many as the cache holds, all kept until the end so that none
    // reuses another's inode.
    std::vector<std::string> others;
    for (int i = 0; i < 64; ++i) {
        others.push_back(tempPath("other-" + std::to_string(i) + ".mp3"));
        writeFile(others.back(), bytes, kNow - 3600);
        EXPECT_EQ(sndSoundRelease(create(offline, others.back(), &scans)), SND_OK);
        EXPECT_EQ(scans, 1u);
    }
    Heard after = listen(offline, held);
    EXPECT_TRUE(after.samples == before.samples);
    SndSound* again = create(offline, first, &scans);
    EXPECT_EQ(scans, 1u) << "the oldest file was not forgotten";
    Heard rescanned = listen(offline, again);
    EXPECT_TRUE(rescanned.samples == before.samples);
    EXPECT_EQ(sndSoundRelease(again), SND_OK);
    EXPECT_EQ(sndSoundRelease(held), SND_OK);
    unlink(first.c_str());
    for (const std::string& path : others) unlink(path.c_str());
}

// Sounds may be made from several threads at once; they share the cache
// (ThreadSanitizer watches this one in CI).
TEST(Mp3ScanCache, ThreadsMakingSoundsAtOnceAllGetTheRightLength) {
    struct File {
        const char* fixture;
        uint32_t ms;
        std::string path;
    };
    File files[] = {{"tones_44100_id3.mp3", 4000, ""}, {"tones_44100_notag.mp3", 4048, ""},
                    {"tones_48000_stereo_vbr.mp3", 5000, ""}};
    for (File& file : files) {
        file.path = tempPath(std::string("threads-") + file.fixture);
        writeFile(file.path, readBytes(fixturePath(file.fixture)), kNow - 3600);
    }
    OfflineSystem offline(48000, 2, false);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const File& file = files[(size_t)(t + i) % 3];
                SndSound* sound = nullptr;
                uint32_t ms = 0;
                if (sndSoundCreateFromFile(offline.system, file.path.c_str(), &sound) != SND_OK ||
                    sndSoundGetLengthMs(sound, &ms) != SND_OK || ms != file.ms)
                    ++wrong;
                sndSoundRelease(sound);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const File& file : files) unlink(file.path.c_str());
}

}  // namespace
