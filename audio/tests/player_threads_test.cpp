// The player with its worker threads running, as the program has it: results
// come back through playerUpdate(), a stale open is dropped, and a file that
// would block is refused. Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "audio/player_intents.h"
#include "base/message_log.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string fixture(const std::string& name) { return std::string(TESSRA_TEST_FIXTURES) + "/" + name; }

// Runs updates until `done` holds, as the frame loop would; false after 10 s.
bool updateUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        playerUpdate();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool logHas(const std::string& line) {
    for (const std::string& l : messageLog().lines)
        if (l == line) return true;
    return false;
}

class PlayerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        playerCreate({PlayerOutput::Silent, 2, [this] { ++wakes; }});
        ASSERT_TRUE(playerAwaitOutput(10.0));
    }
    void TearDown() override { playerDestroy(); }
    std::atomic<int> wakes{0};
};

TEST_F(PlayerThreadsTest, LengthsArriveThroughUpdatesAndWakeTheLoop) {
    playerAddFiles({fixture("tones_22050_mono.mp3"), fixture("sine1k_44100_stereo.wav"), fixture("random.mp3")});
    const size_t first = kBuiltInTrackCount;
    EXPECT_TRUE(playerState().tracks[first].durationPending);
    ASSERT_TRUE(updateUntil([&] {
        for (size_t i = first; i < playerState().tracks.size(); ++i)
            if (playerState().tracks[i].durationPending) return false;
        return true;
    }));
    EXPECT_EQ(playerState().tracks[first].durationText, "0:03");
    EXPECT_EQ(playerState().tracks[first + 1].durationText, "0:03");
    EXPECT_EQ(playerState().tracks[first + 2].durationText, "--:--");
    EXPECT_GT(wakes.load(), 0);
}

TEST_F(PlayerThreadsTest, AnAddedFilePlaysOnceOpenedAndAStaleOpenPlaysNothing) {
    const std::string path = fixture("sine1k_44100_stereo.wav");
    playerOpenFiles({path});
    EXPECT_TRUE(playerState().opening);
    ASSERT_TRUE(updateUntil([] { return playerState().isPlaying; }));
    EXPECT_EQ(nowPlayingTitle(playerState()), "sine1k_44100_stereo");

    // Chosen again and stopped before the worker answers: nothing starts.
    playerPlayRow(kBuiltInTrackCount);
    playerStop();
    EXPECT_FALSE(playerState().opening);
    for (int i = 0; i < 50; ++i) {
        playerUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(playerState().isPlaying);
}

TEST_F(PlayerThreadsTest, TagsAndCoversArriveFromBothWorkerThreads) {
    char cache[] = "/tmp/tessra-covers-XXXXXX";
    ASSERT_NE(mkdtemp(cache), nullptr);
    setenv("XDG_CACHE_HOME", cache, 1);
    playerCreate({PlayerOutput::Silent, 2, nullptr});  // reads the cover folder
    unsetenv("XDG_CACHE_HOME");
    // Two files with the same cover at once: both rows name the one file.
    playerAddFiles({fixture("tag_cover.mp3"), fixture("tag_flac.flac"), fixture("tag_opus.opus"),
                    fixture("tag_wav_info.wav"), fixture("tag_untagged.mp3")});
    const size_t first = kBuiltInTrackCount;
    ASSERT_TRUE(updateUntil([&] {
        for (size_t i = first; i < playerState().tracks.size(); ++i)
            if (playerState().tracks[i].durationPending) return false;
        return true;
    }));
    const auto& rows = playerState().tracks;
    EXPECT_EQ(rows[first].title, "Picture Band \xE2\x80\x93 Covered");
    EXPECT_EQ(rows[first + 1].title, "Flac Artist \xE2\x80\x93 Flac Title");
    EXPECT_EQ(rows[first + 2].title, "Opus Artist \xE2\x80\x93 Opus Title");
    EXPECT_EQ(rows[first + 3].title, "Wav Artist \xE2\x80\x93 Wav Title");
    EXPECT_EQ(rows[first + 4].title, "tag_untagged");
    EXPECT_FALSE(rows[first].coverPath.empty());
    EXPECT_EQ(rows[first + 1].coverPath, rows[first].coverPath);
    EXPECT_EQ(rows[first + 2].coverPath, rows[first].coverPath);
    std::filesystem::remove_all(cache);
}

TEST_F(PlayerThreadsTest, AFifoIsMeasuredAsUnreadableAndRefusedToPlay) {
    // A FIFO nobody writes: opening it would wait for a writer for ever; the
    // row must end measured and the play refused, not hang a worker.
    // (A job that truly never returns is the worker's own test.)
    char folder[] = "/tmp/tessra-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/never.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    playerAddFiles({fifo});
    playerPlayRow(kBuiltInTrackCount);
    ASSERT_TRUE(updateUntil([] { return !playerState().tracks[kBuiltInTrackCount].durationPending; }));
    EXPECT_EQ(playerState().tracks[kBuiltInTrackCount].durationText, "--:--");
    ASSERT_TRUE(updateUntil([] { return !playerState().opening; }));
    EXPECT_TRUE(logHas("Failed to load external audio: " + fifo));
    unlink(fifo.c_str());
    rmdir(folder);
}

// A folder walked on a worker thread: its rows arrive through updates, and
// at the way out playerFinishAdding waits for what is still coming, and
// cuts short what would take too long.
TEST_F(PlayerThreadsTest, AFolderArrivesThroughUpdatesAndTheWayOutWaitsForIt) {
    char folder[] = "/tmp/tessra-walk-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string wav = fixture("sine1k_44100_stereo.wav");
    for (const char* name : {"/b.wav", "/a.wav"}) ASSERT_EQ(symlink(wav.c_str(), (folder + std::string(name)).c_str()), 0);

    playerAddPaths({folder}, true);
    EXPECT_TRUE(playerState().adding.running);
    ASSERT_TRUE(updateUntil([] { return playerState().isPlaying; }));
    EXPECT_EQ(playerState().tracks.size(), kBuiltInTrackCount + 2u);
    EXPECT_EQ(playerState().tracks[kBuiltInTrackCount].id, std::string(folder) + "/a.wav");
    EXPECT_FALSE(playerState().adding.running);

    // The same folder again: the way out waits for it too, and it lists nothing twice.
    playerAddPaths({folder});
    EXPECT_TRUE(playerFinishAdding(10.0));
    EXPECT_EQ(playerState().tracks.size(), kBuiltInTrackCount + 2u);
    EXPECT_TRUE(logHas("Added 0 files; 2 were in the list already."));
    EXPECT_FALSE(playerState().adding.running);

    // No time at all: what has not arrived is cancelled, and none of it
    // arrives later (the new file would, as a row of its own).
    ASSERT_EQ(symlink(wav.c_str(), (folder + std::string("/c.wav")).c_str()), 0);
    playerAddPaths({folder});
    playerAddPaths({folder});
    playerFinishAdding(0.0);
    EXPECT_FALSE(playerState().adding.running);
    const size_t rows = playerState().tracks.size();
    for (int i = 0; i < 50; ++i) {
        playerUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(playerState().tracks.size(), rows);
    for (const char* name : {"/c.wav", "/b.wav", "/a.wav"}) unlink((folder + std::string(name)).c_str());
    rmdir(folder);
}

}  // namespace
