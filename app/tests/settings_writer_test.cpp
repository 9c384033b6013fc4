// The settings writer's thread and mailbox, and the saver's rules for when
// the player's state is written. A fake disk stands in for the file, so a
// write can be held part-way (a stalled disk) or made to fail; one test
// writes a real file. Also built under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_writer.h"
#include "base/message_log.h"

namespace {

namespace fs = std::filesystem;

// Upper bound for each wait on the writer thread. A wait returns as soon as its condition holds,
// so the length costs time only when something hangs, and then the test fails instead of blocking.
constexpr auto kPatience = std::chrono::seconds(20);

// Leaves trackPaths and shownOrder out and lets listRevision stand for them. A test that changes
// the list must therefore also raise listRevision, or the two states count as equal.
bool sameSettings(const PlayerSettings& a, const PlayerSettings& b) {
    return a.listRevision == b.listRevision && a.volume == b.volume && a.muted == b.muted && a.repeat == b.repeat &&
           a.repeatAll == b.repeatAll && a.shuffle == b.shuffle && a.showAudioLibrary == b.showAudioLibrary &&
           a.sort == b.sort && a.filterText == b.filterText && a.replayGain == b.replayGain && a.playOn == b.playOn &&
           a.resume == b.resume && a.resumeAt == b.resumeAt;
}

// Volume serves as a tag: each posting gets its own value, so a test can tell from the written
// states which postings reached the disk.
PlayerSettings atVolume(float volume) {
    PlayerSettings settings;
    settings.volume = volume;
    return settings;
}

// What the writer thread writes to, instead of a file.
struct FakeDisk {
    // Guards every field below, because the writer thread changes them inside fakeWrite while the
    // test thread sets and reads them.
    std::mutex lock;
    // Shared by two kinds of waiter, a held write and a test in waitUntilStarted, hence notify_all
    // at each change: waking just one thread could wake the wrong one.
    std::condition_variable changed;
    bool holdWrites = false;              // a write waits while this is set
    int started = 0;                      // writes begun
    int finished = 0;                     // writes returned
    std::string failWith;                 // non-empty: every write fails with this reason
    std::vector<PlayerSettings> written;  // what was written, in order
};

// Global because fakeWrite has no parameter that could carry it. It also outlives every writer
// thread a test leaves running, and SetUp resets it between tests.
FakeDisk gDisk;

// Counts the write as started before it waits, so a test can see that a write is under way and
// held. The wait gives up the lock, which lets the test read the counters and release the write
// meanwhile. The failure reason is looked at only after the hold, so one set while a write is held
// still applies to that write.
bool fakeWrite(const std::string&, const PlayerSettings& settings, std::string* reason) {
    std::unique_lock<std::mutex> hold(gDisk.lock);
    ++gDisk.started;
    gDisk.changed.notify_all();
    gDisk.changed.wait(hold, [] { return !gDisk.holdWrites; });
    ++gDisk.finished;
    gDisk.changed.notify_all();
    if (!gDisk.failWith.empty()) {
        *reason = gDisk.failWith;
        return false;
    }
    gDisk.written.push_back(settings);
    return true;
}

void holdWrites(bool hold) {
    std::lock_guard<std::mutex> guard(gDisk.lock);
    gDisk.holdWrites = hold;
    // A held write sleeps on this condition; without the wake-up it would not notice that it may
    // go on.
    gDisk.changed.notify_all();
}

// Needs no notification, since nothing waits for the reason: a write reads it once, just before
// returning. An empty reason makes writes succeed again.
void failWritesWith(const std::string& reason) {
    std::lock_guard<std::mutex> guard(gDisk.lock);
    gDisk.failWith = reason;
}

bool waitUntilStarted(int count) {
    std::unique_lock<std::mutex> hold(gDisk.lock);
    // Compares with >= because further writes may begin before this thread wakes. The result is
    // false when kPatience runs out first.
    return gDisk.changed.wait_for(hold, kPatience, [&] { return gDisk.started >= count; });
}

// Returns a copy taken under the lock, so the caller can look through it while the writer thread
// goes on appending.
std::vector<PlayerSettings> writtenSoFar() {
    std::lock_guard<std::mutex> guard(gDisk.lock);
    return gDisk.written;
}

int writesStarted() {
    std::lock_guard<std::mutex> guard(gDisk.lock);
    return gDisk.started;
}

// Waits until the writer has finished the posting numbered serial.
bool waitForOutcome(SettingsWriter& writer, uint64_t serial) {
    SettingsWriterShared& shared = *writer.shared;
    std::unique_lock<std::mutex> hold(shared.lock);
    // A posting can be replaced in the mailbox before the writer takes it, and then no outcome
    // carries its number. Accepting any later serial keeps the wait from hanging: waiting for 2
    // also ends when 3 is reported.
    return shared.finished.wait_for(hold, kPatience, [&] { return shared.outcome.serial >= serial; });
}

class SettingsWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(gDisk.lock);
        gDisk.holdWrites = false;
        gDisk.started = gDisk.finished = 0;
        gDisk.failWith.clear();
        gDisk.written.clear();
    }
    void TearDown() override {
        // Must come before the stop. A test that ended early may have left a write held, and the
        // stop would then wait out its whole 20 seconds.
        holdWrites(false);
        stopSettingsWriter(writer_, 20.0);
    }
    SettingsWriter writer_;
};

TEST_F(SettingsWriterTest, AWriteInProgressFinishesThenOnlyTheNewestPostingIsWritten) {
    startSettingsWriter(writer_, "/unused", fakeWrite);
    holdWrites(true);
    const uint64_t first = postSettingsWrite(writer_, atVolume(0.1f));
    // Makes sure the thread has taken 0.1 out of the mailbox. Otherwise the next posting could
    // replace it there, and the two writes expected below might be just one.
    ASSERT_TRUE(waitUntilStarted(1));
    // The disk holds the first write; postings meanwhile neither wait nor queue.
    postSettingsWrite(writer_, atVolume(0.2f));
    const uint64_t newest = postSettingsWrite(writer_, atVolume(0.3f));
    // Serial 0 stands for no outcome yet; the numbers given to accepted postings lie above it.
    EXPECT_EQ(latestSettingsWriteOutcome(writer_).serial, 0u) << "an outcome before any write finished";
    EXPECT_GT(newest, first);
    holdWrites(false);
    ASSERT_TRUE(waitForOutcome(writer_, newest));

    const std::vector<PlayerSettings> written = writtenSoFar();
    // 0.1 was already being written, 0.2 was replaced in the mailbox by 0.3, so two of the three
    // postings reach the disk.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].volume, 0.1f);
    EXPECT_EQ(written[1].volume, 0.3f);
    const SettingsWriteOutcome outcome = latestSettingsWriteOutcome(writer_);
    EXPECT_EQ(outcome.serial, newest);
    EXPECT_TRUE(outcome.written);
}

// The program thread posts and reads outcomes while the writer works, as the
// frame loop does: outcomes only move forward, and the last posting lands.
TEST_F(SettingsWriterTest, OutcomesReadWhileWritingMoveForwardToTheLastPosting) {
    startSettingsWriter(writer_, "/unused", fakeWrite);
    uint64_t last = 0;
    uint64_t seen = 0;
    for (int i = 1; i <= 300; ++i) {
        last = postSettingsWrite(writer_, atVolume(static_cast<float>(i) / 300.0f));
        const uint64_t serial = latestSettingsWriteOutcome(writer_).serial;
        // Equal serials are allowed, since the loop may run several times during one write. The
        // upper bound holds because an outcome can belong only to a posting already made.
        EXPECT_GE(serial, seen);
        EXPECT_LE(serial, last);
        seen = serial;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls through the public read function instead of waiting on the condition, so reads keep
    // overlapping with the writer's own updates until the last outcome appears.
    while (latestSettingsWriteOutcome(writer_).serial != last && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(latestSettingsWriteOutcome(writer_).serial, last);
    const std::vector<PlayerSettings> written = writtenSoFar();
    ASSERT_FALSE(written.empty());
    // How many of the 300 postings get written depends on thread timing, so only the bounds are
    // checked. What is certain is the last one, 300 / 300 = 1.0.
    EXPECT_LE(written.size(), 300u);
    EXPECT_EQ(written.back().volume, 1.0f);
}

TEST_F(SettingsWriterTest, AFailedWriteIsReportedWithItsReason) {
    startSettingsWriter(writer_, "/unused", fakeWrite);
    failWritesWith("No space left on device");
    const uint64_t serial = postSettingsWrite(writer_, atVolume(0.4f));
    ASSERT_TRUE(waitForOutcome(writer_, serial));
    SettingsWriteOutcome outcome = latestSettingsWriteOutcome(writer_);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.reason, "No space left on device");

    // The next write that succeeds clears the reason.
    failWritesWith("");
    const uint64_t next = postSettingsWrite(writer_, atVolume(0.5f));
    ASSERT_TRUE(waitForOutcome(writer_, next));
    outcome = latestSettingsWriteOutcome(writer_);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.reason, "");
}

TEST_F(SettingsWriterTest, StopWritesWhatWasPostedBeforeEnding) {
    startSettingsWriter(writer_, "/unused", fakeWrite);
    holdWrites(true);
    postSettingsWrite(writer_, atVolume(0.1f));
    ASSERT_TRUE(waitUntilStarted(1));
    postSettingsWrite(writer_, atVolume(0.9f));  // still in the mailbox when the stop comes
    holdWrites(false);
    // The hold is already off, so the thread may take 0.9 before or after the stop request
    // arrives. In both orders the stop must return only once 0.9 has been written.
    EXPECT_TRUE(stopSettingsWriter(writer_, 20.0));
    const std::vector<PlayerSettings> written = writtenSoFar();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().volume, 0.9f);
    // The 0 returned here is never the number of an accepted posting, so callers can use it to
    // tell a refusal.
    EXPECT_EQ(postSettingsWrite(writer_, atVolume(0.5f)), 0u) << "a stopped writer took a posting";
}

TEST_F(SettingsWriterTest, StopGivesUpOnAStalledDiskAfterItsTimeout) {
    startSettingsWriter(writer_, "/unused", fakeWrite);
    holdWrites(true);
    const uint64_t serial = postSettingsWrite(writer_, atVolume(0.7f));
    ASSERT_TRUE(waitUntilStarted(1));
    // The short timeout passes while the write is still held, and false reports that the thread
    // has not ended.
    EXPECT_FALSE(stopSettingsWriter(writer_, 0.05));
    // The thread was left to finish: once the disk moves it does, on the
    // shared part it keeps alive.
    std::shared_ptr<SettingsWriterShared> shared = writer_.shared;
    holdWrites(false);
    {
        std::unique_lock<std::mutex> hold(shared->lock);
        ASSERT_TRUE(shared->finished.wait_for(hold, kPatience, [&] { return shared->outcome.serial == serial; }));
    }
    // fakeWrite stores the state before it returns, and the outcome is published after that, so
    // the write is sure to be visible here.
    EXPECT_EQ(writtenSoFar().size(), 1u);
}

TEST_F(SettingsWriterTest, StoppingAWriterThatNeverStartedIsHarmless) {
    EXPECT_TRUE(stopSettingsWriter(writer_, 1.0));
    EXPECT_EQ(postSettingsWrite(writer_, PlayerSettings{}), 0u);
    EXPECT_EQ(latestSettingsWriteOutcome(writer_).serial, 0u);
}

TEST_F(SettingsWriterTest, TheRealWriteLeavesTheNewestStateInTheFile) {
    std::string folder = (fs::temp_directory_path() / "tessra-writer-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string has to be writable and holds
    // the real folder name afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The inner folder does not exist yet, so the write has to create it before the file.
    const std::string path = folder + "/tessra/settings";
    // No write function is passed, which selects the real file write instead of fakeWrite.
    startSettingsWriter(writer_, path);
    PlayerSettings last = atVolume(0.25f);
    last.trackPaths = {"/music/a.mp3"};
    postSettingsWrite(writer_, atVolume(0.75f));
    postSettingsWrite(writer_, last);
    // Stopping empties the mailbox first, so the file can be read below without racing the writer.
    // Whether 0.75 was ever written depends on timing; the end state does not.
    EXPECT_TRUE(stopSettingsWriter(writer_, 20.0));
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), formatPlayerSettings(last));
    EXPECT_TRUE(latestSettingsWriteOutcome(writer_).written);
    fs::remove_all(folder);
}

// The saver, with a fake player whose state the test sets.
PlayerSettings gPlayer;
// Counts comparisons, so a test can check what an idle check costs.
int gMatchCalls = 0;

// Given to the saver as its way to ask whether a kept state still matches the player. The kept
// states have no paths, which works because sameSettings goes by listRevision.
bool playerIs(const PlayerSettings& settings) {
    ++gMatchCalls;
    return sameSettings(settings, gPlayer);
}
int gListTakes = 0;  // how often the saver asked for the state with its paths
// Clears the paths and order on request but leaves listRevision in place, so a state without its
// list can still be told apart from one with another list.
PlayerSettings playerNow(bool withTheList) {
    PlayerSettings now = gPlayer;
    if (withTheList) {
        ++gListTakes;
    } else {
        now.trackPaths.clear();
        now.shownOrder.clear();
    }
    return now;
}

// Adds a saver and a fake player to the fake disk. The saver has a writer of its own, so TearDown
// stops that one and the inherited writer_ stays unstarted.
class SettingsSaverTest : public SettingsWriterTest {
protected:
    void SetUp() override {
        SettingsWriterTest::SetUp();
        gPlayer = PlayerSettings{};
        // The message log is shared by the whole process and keeps lines from earlier tests;
        // newLogLines returns only what was added after this mark.
        logStart_ = messageLog().lines.size();
    }
    void TearDown() override {
        holdWrites(false);
        stopSettingsWriter(saver_.writer, 20.0);
    }

    // Starts the saver as after a load whose settings the player has taken on. Whatever gPlayer
    // holds at this moment is the baseline, so a test sets its starting state before the call and
    // its changes after it. The path shows up only in log lines, as fakeWrite ignores it.
    void start(PlayerSettingsFile file, const std::string& text = "") {
        PlayerSettingsLoad load;
        load.file = file;
        load.text = text;
        load.settings = gPlayer;
        startSettingsSaver(saver_, "/cfg/tessra/settings", load, gPlayer, fakeWrite);
    }
    // A check at nowSeconds; when it posts, waits for that write to finish
    // and lets the next check take its outcome in.
    bool check(double nowSeconds, bool force = false) {
        // Time is passed in as a plain number, so tests run through minutes without sleeping.
        const bool posted = saveSettingsIfChanged(saver_, nowSeconds, force, playerIs, playerNow);
        if (posted) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns bool.
            EXPECT_TRUE(waitForOutcome(saver_.writer, saver_.postedSerial));
        }
        return posted;
    }
    std::vector<std::string> newLogLines() const {
        const std::vector<std::string>& lines = messageLog().lines;
        return std::vector<std::string>(lines.begin() + static_cast<long>(logStart_), lines.end());
    }

    SettingsSaver saver_;
    size_t logStart_ = 0;
};

TEST_F(SettingsSaverTest, AChangeIsWrittenOnceItHasSettled) {
    start(PlayerSettingsFile::Read, formatPlayerSettings(gPlayer));
    EXPECT_FALSE(check(0.0)) << "a file that already says it all was written again";
    gPlayer.volume = 0.6f;
    EXPECT_FALSE(check(10.0));
    gPlayer.volume = 0.7f;  // still moving: the wait starts again
    EXPECT_FALSE(check(10.8));
    // At 11.5 the first change is 1.5 s old but the last only 0.7 s, so no write shows that the
    // wait restarted at 10.8. At 11.9 the state has been still for 1.1 s and is written.
    EXPECT_FALSE(check(11.5));
    EXPECT_TRUE(check(11.9));
    EXPECT_FALSE(check(13.0)) << "the same state was written twice";
    const std::vector<PlayerSettings> written = writtenSoFar();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].volume, 0.7f);
    EXPECT_TRUE(newLogLines().empty());
}

// The writer gets the whole list; what the saver keeps to compare with holds
// none of it, yet still tells every other change apart.
TEST_F(SettingsSaverTest, TheListGoesToTheFileButIsNotKeptToCompareWith) {
    gPlayer.trackPaths = {"/music/a.mp3", "/music/b.mp3"};
    gPlayer.shownOrder = {4, 3, 0, 1, 2};
    gPlayer.listRevision = 7;
    start(PlayerSettingsFile::Missing);
    EXPECT_TRUE(saver_.saved.trackPaths.empty());
    gPlayer.trackPaths.push_back("/music/c.mp3");
    // The push alone would go unnoticed; the raised revision is what makes the comparison fail.
    ++gPlayer.listRevision;
    EXPECT_FALSE(check(0.0));
    EXPECT_TRUE(check(2.0));
    EXPECT_TRUE(saver_.posted.trackPaths.empty());
    // Besides showing that nothing more is written, this check takes in the outcome, so the saved
    // state examined below is the one after the write.
    EXPECT_FALSE(check(3.0));
    ASSERT_EQ(writtenSoFar().size(), 1u);
    EXPECT_EQ(writtenSoFar()[0].trackPaths, gPlayer.trackPaths);
    EXPECT_EQ(writtenSoFar()[0].shownOrder, gPlayer.shownOrder);
    EXPECT_TRUE(saver_.saved.trackPaths.empty());
    EXPECT_TRUE(saver_.saved.shownOrder.empty());

    // Each entry changes one more field and the changes add up. A field missing from the
    // comparison shows as a failed check with that entry's index.
    const std::vector<void (*)(PlayerSettings&)> changes = {
        [](PlayerSettings& p) { p.volume = 0.2f; },         [](PlayerSettings& p) { p.muted = true; },
        [](PlayerSettings& p) { p.repeat = true; },         [](PlayerSettings& p) { p.repeatAll = true; },
        [](PlayerSettings& p) { p.shuffle = true; },        [](PlayerSettings& p) { p.showAudioLibrary = true; },
        [](PlayerSettings& p) { p.filterText = "blue"; },
        [](PlayerSettings& p) { p.sort.field = TrackSortField::Title; },
        [](PlayerSettings& p) { p.replayGain.mode = ReplayGainMode::Off; },
        [](PlayerSettings& p) { p.replayGain.preampDb = 2.5f; },
    };
    double now = 10.0;
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i](gPlayer);
        // Lets the saver see the change and start its wait; without this the check two seconds
        // later would be the first sighting and would post nothing. Entry 0 is seen at 10, written
        // at 12 and quiet at 14; entry 1 starts at 20.
        check(now);
        EXPECT_TRUE(check(now + 2.0)) << "change " << i;
        EXPECT_FALSE(check(now + 4.0)) << "change " << i << " was written again";
        now += 10.0;
    }
    EXPECT_EQ(writtenSoFar().size(), 1u + changes.size());
}

// A volume drag changes the state in every frame; copying 10,000 paths each
// time would make every frame of the drag long.
TEST_F(SettingsSaverTest, AChangeInEveryFrameTakesTheListOnlyWhenItIsHandedOver) {
    gPlayer.trackPaths = {"/music/a.mp3", "/music/b.mp3"};
    gPlayer.listRevision = 3;
    start(PlayerSettingsFile::Missing);
    // Reset after start, so that only takes made by the checks are counted.
    gListTakes = 0;
    double now = 10.0;
    for (int frame = 0; frame < 60; ++frame, now += 1.0 / 60) {
        gPlayer.volume = 0.01f * static_cast<float>(frame);
        EXPECT_FALSE(check(now));
    }
    EXPECT_EQ(gListTakes, 0);
    // The frames cover one second, from 10.0 to just under 11.0, and each restarts the wait. This
    // check comes at about 13.0, two seconds after the last change.
    EXPECT_TRUE(check(now + 2.0));
    EXPECT_EQ(gListTakes, 1);
    ASSERT_EQ(writtenSoFar().size(), 1u);
    EXPECT_EQ(writtenSoFar()[0].trackPaths, gPlayer.trackPaths);
    EXPECT_EQ(writtenSoFar()[0].volume, gPlayer.volume);
}

TEST_F(SettingsSaverTest, WhatTheStartFoundDecidesTheFirstWrite) {
    struct Case {
        const char* name;
        PlayerSettingsFile file;
        std::string text;
        bool writtenWithoutAChange;
    };
    // With a file that was read, the deciding point is whether its text equals what the player's
    // state would be formatted as. A vanished track or an older spelling makes them differ, so a
    // write is due although the player never changed.
    const Case cases[] = {
        {"no file: defaults need none", PlayerSettingsFile::Missing, "", false},
        {"damaged file set aside", PlayerSettingsFile::SetAside, "", false},
        {"file says what the player holds", PlayerSettingsFile::Read, formatPlayerSettings(PlayerSettings{}), false},
        {"file names a track that has gone", PlayerSettingsFile::Read,
         formatPlayerSettings(PlayerSettings{}) + "t=0:/gone.mp3\n", true},
        {"file in an older spelling", PlayerSettingsFile::Read, "tessra-settings 1\nvolume=0.50\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, so each case calls it again to get an empty
        // disk, a default player and a new log mark.
        SetUp();
        start(c.file, c.text);
        // Even a write that is due from the start has to settle: this check begins the wait and
        // the one at 5.0 may post.
        check(0.0);
        EXPECT_EQ(check(5.0), c.writtenWithoutAChange);
        ASSERT_TRUE(stopSettingsSaver(saver_, 20.0, playerIs, playerNow));
        // Counted after the stop, which also proves that the exit adds no write of its own when
        // nothing is outstanding.
        EXPECT_EQ(writtenSoFar().size(), c.writtenWithoutAChange ? 1u : 0u);
        saver_ = SettingsSaver{};
    }
}

TEST_F(SettingsSaverTest, AFileTheStartCouldNotReadIsNeverWrittenOver) {
    start(PlayerSettingsFile::LeftAlone);
    gPlayer.trackPaths = {"/music/new.mp3"};
    ++gPlayer.listRevision;
    EXPECT_FALSE(check(0.0));
    EXPECT_FALSE(check(100.0));
    // Force skips the settling, not the ban on touching this file.
    EXPECT_FALSE(check(200.0, true));
    // False, because the player holds a change that is not on disk.
    EXPECT_FALSE(stopSettingsSaver(saver_, 20.0, playerIs, playerNow));
    EXPECT_EQ(writesStarted(), 0);
}

TEST_F(SettingsSaverTest, AFailedWriteIsLoggedOnceAndTriedAgainAtTheNextChangeAndAtExit) {
    start(PlayerSettingsFile::Missing);
    failWritesWith("Read-only file system");
    gPlayer.muted = true;
    check(0.0);
    EXPECT_TRUE(check(2.0));
    EXPECT_FALSE(check(4.0)) << "the failed state is not tried in every iteration";
    EXPECT_FALSE(check(60.0));
    EXPECT_EQ(writesStarted(), 1);

    gPlayer.repeat = true;  // the next change is tried, and fails again quietly
    check(61.0);
    EXPECT_TRUE(check(63.0));
    // Takes in the second failure. Without this check the test would count log lines before the
    // saver had a chance to log again.
    check(64.0);
    EXPECT_EQ(writesStarted(), 2);
    EXPECT_EQ(newLogLines(), std::vector<std::string>{"Settings could not be saved (Read-only file system): "
                                                      "/cfg/tessra/settings; the file keeps the earlier settings."});

    // At exit the failed state is tried once more, and now the disk takes it.
    failWritesWith("");
    EXPECT_TRUE(stopSettingsSaver(saver_, 20.0, playerIs, playerNow));
    const std::vector<PlayerSettings> written = writtenSoFar();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(sameSettings(written[0], gPlayer));
    EXPECT_EQ(newLogLines().size(), 1u);
}

TEST_F(SettingsSaverTest, AFailureAfterASuccessIsLoggedAgain) {
    start(PlayerSettingsFile::Missing);
    failWritesWith("Disk quota exceeded");
    gPlayer.volume = 0.1f;
    check(0.0);
    check(2.0);
    failWritesWith("");
    gPlayer.volume = 0.2f;
    // Does two things: takes in the failure of the write posted at 2.0 and sees the new volume,
    // which starts its wait.
    check(3.0);
    check(5.0);
    failWritesWith("Disk quota exceeded");
    gPlayer.volume = 0.3f;
    check(6.0);
    check(8.0);
    // Only takes in the outcome of the write posted at 8.0; the second log line depends on it.
    check(9.0);
    // Of 0.1, 0.2 and 0.3 only 0.2 landed. Its success ends the first run of failures, so 0.3
    // failing is news and gets a line of its own.
    EXPECT_EQ(writtenSoFar().size(), 1u);
    EXPECT_EQ(newLogLines().size(), 2u);
}

TEST_F(SettingsSaverTest, ExitWritesAnUnsettledChangeAtOnceAndGivesUpOnAStalledDisk) {
    start(PlayerSettingsFile::Missing);
    gPlayer.showAudioLibrary = true;
    // The saver has seen the change but not let it settle, so the write below can come only from
    // the exit.
    check(0.0);
    holdWrites(true);
    EXPECT_FALSE(stopSettingsSaver(saver_, 0.05, playerIs, playerNow));
    ASSERT_TRUE(waitUntilStarted(1)) << "the change was not handed over at exit";
    ASSERT_EQ(newLogLines().size(), 1u);
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // line and leaves its ending open.
    EXPECT_EQ(newLogLines()[0].rfind("Settings were still being written to /cfg/tessra/settings after 0.05 s", 0),
              0u)
        << newLogLines()[0];
    // Let the left thread finish before the next test's disk.
    std::shared_ptr<SettingsWriterShared> shared = saver_.writer.shared;
    holdWrites(false);
    std::unique_lock<std::mutex> hold(shared->lock);
    EXPECT_TRUE(shared->finished.wait_for(hold, kPatience, [&] { return !shared->writing; }));
}

// A state that must be on disk before the program goes on (a resume about
// to be tried) is handed over unsettled, waited for, and reported saved only
// when the write landed.
TEST_F(SettingsSaverTest, SaveNowSaysWhetherTheStateIsOnDisk) {
    const struct {
        const char* name;
        PlayerSettingsFile file;
        bool change;
        std::string failWith;
        bool stall;
        bool saved;
        int writes;  // begun by the save
    } cases[] = {
        {"a change is written at once", PlayerSettingsFile::Missing, true, "", false, true, 1},
        {"nothing changed: nothing to write", PlayerSettingsFile::Missing, false, "", false, true, 0},
        {"the write fails", PlayerSettingsFile::Missing, true, "disk full", false, false, 1},
        {"the disk stalls", PlayerSettingsFile::Missing, true, "", true, false, 1},
        {"a file the start could not read", PlayerSettingsFile::LeftAlone, true, "", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start(c.file);
        if (c.change) gPlayer.resumeAt = {"/m/a.mp3", 5000, true, false, true};
        failWritesWith(c.failWith);
        holdWrites(c.stall);
        // Only the stalled case uses up its timeout, so it gets a short one; the others return as
        // soon as the write has ended or nothing is to be written.
        EXPECT_EQ(saveSettingsNow(saver_, c.stall ? 0.05 : 20.0, playerIs, playerNow), c.saved);
        // In the stalled case the save may give up before the thread has even begun the write, so
        // the count is read only after the expected write has started.
        if (c.writes > 0) {
            EXPECT_TRUE(waitUntilStarted(c.writes));
        }
        EXPECT_EQ(writesStarted(), c.writes);
        if (c.saved && c.writes > 0) {
            ASSERT_EQ(writtenSoFar().size(), 1u);
            EXPECT_TRUE(writtenSoFar()[0].resumeAt.tried);
        }
        holdWrites(false);
        // The old thread must end before the next case resets the shared disk, or its late write
        // would be counted there.
        stopSettingsWriter(saver_.writer, 20.0);
        saver_ = SettingsSaver{};
    }
}

TEST_F(SettingsSaverTest, AnUnchangedPlayerCostsOneComparisonPerCheck) {
    start(PlayerSettingsFile::Missing);
    // Cleared after start, so comparisons made while starting do not count towards the hundred.
    gMatchCalls = 0;
    for (int i = 0; i < 100; ++i) check(i * 0.5);
    EXPECT_EQ(gMatchCalls, 100);
    EXPECT_EQ(writesStarted(), 0);
}

}  // namespace
