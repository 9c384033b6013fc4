#include "app/settings_writer.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/message_log.h"

namespace {

// The writer thread: takes the newest posting, writes it with the lock
// released, records the outcome; ends when stopping and the mailbox is empty.
void runSettingsWriter(std::shared_ptr<SettingsWriterShared> shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        shared->wake.wait(hold, [&] { return shared->mailboxSerial != 0 || shared->stopping; });
        if (shared->mailboxSerial == 0) break;
        const PlayerSettings settings = std::move(shared->mailbox);
        const uint64_t serial = shared->mailboxSerial;
        shared->mailbox = PlayerSettings{};
        shared->mailboxSerial = 0;
        shared->writing = true;
        hold.unlock();

        std::string reason;
        const bool written = shared->write(shared->path, settings, &reason);

        hold.lock();
        shared->writing = false;
        shared->outcome.serial = serial;
        shared->outcome.written = written;
        shared->outcome.reason = written ? std::string() : std::move(reason);
        shared->finished.notify_all();
    }
}

}  // namespace

void startSettingsWriter(SettingsWriter& writer, const std::string& path, SettingsWriteFunction write) {
    writer.shared = std::make_shared<SettingsWriterShared>();
    writer.shared->path = path;
    writer.shared->write = write;
    writer.lastSerial = 0;
    writer.thread = std::thread(runSettingsWriter, writer.shared);
}

uint64_t postSettingsWrite(SettingsWriter& writer, PlayerSettings settings) {
    if (!writer.thread.joinable()) return 0;
    const uint64_t serial = ++writer.lastSerial;
    {
        std::lock_guard<std::mutex> hold(writer.shared->lock);
        writer.shared->mailbox = std::move(settings);
        writer.shared->mailboxSerial = serial;
    }
    writer.shared->wake.notify_one();
    return serial;
}

SettingsWriteOutcome latestSettingsWriteOutcome(const SettingsWriter& writer) {
    if (writer.shared == nullptr) return {};
    std::lock_guard<std::mutex> hold(writer.shared->lock);
    return writer.shared->outcome;
}

bool flushSettingsWrites(SettingsWriter& writer, double timeoutSeconds) {
    if (!writer.thread.joinable()) return true;
    SettingsWriterShared& shared = *writer.shared;
    const uint64_t newest = writer.lastSerial;
    std::unique_lock<std::mutex> hold(shared.lock);
    // A posting replaced in the mailbox never gets an outcome of its own: the
    // newest one's covers it.
    return shared.finished.wait_for(hold, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return shared.outcome.serial >= newest; });
}

bool stopSettingsWriter(SettingsWriter& writer, double timeoutSeconds) {
    if (!writer.thread.joinable()) return true;
    SettingsWriterShared& shared = *writer.shared;
    bool done = false;
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.stopping = true;
        shared.wake.notify_one();
        done = shared.finished.wait_for(hold, std::chrono::duration<double>(timeoutSeconds),
                                        [&] { return shared.mailboxSerial == 0 && !shared.writing; });
    }
    if (done) {
        writer.thread.join();
    } else {
        // The thread holds its own reference to the shared part, so it can
        // finish (or the process end) without touching freed memory.
        writer.thread.detach();
    }
    return done;
}

namespace {

// A state as the saver keeps it to compare with: everything but the list,
// whose paths are not copied. `settings` is left as it was.
PlayerSettings withoutTheList(PlayerSettings& settings) {
    std::vector<std::string> paths = std::move(settings.trackPaths);
    std::vector<uint32_t> order = std::move(settings.shownOrder);
    PlayerSettings kept = settings;
    settings.trackPaths = std::move(paths);
    settings.shownOrder = std::move(order);
    return kept;
}

// Takes in the outcome of the outstanding posting once it has finished.
void collectOutcome(SettingsSaver& saver) {
    if (saver.postedSerial == 0) return;
    SettingsWriteOutcome outcome = latestSettingsWriteOutcome(saver.writer);
    // An older posting's outcome: the outstanding one is still to come.
    if (outcome.serial != saver.postedSerial) return;
    saver.postedSerial = 0;
    if (outcome.written) {
        saver.saved = std::move(saver.posted);
        saver.haveSaved = true;
        saver.haveFailed = false;
        saver.failureLogged = false;
        return;
    }
    // The old file stands (full disk, read-only folder). This state is tried
    // again at exit and any later change as usual, but not this one in every
    // iteration.
    saver.failed = std::move(saver.posted);
    saver.haveFailed = true;
    if (!saver.failureLogged) {
        logMessage("Settings could not be saved (" + outcome.reason + ")" +
                   (saver.path.empty() ? std::string() : ": " + saver.path) + "; the file keeps the earlier settings.");
        saver.failureLogged = true;
    }
}

}  // namespace

void startSettingsSaver(SettingsSaver& saver, const std::string& path, const PlayerSettingsLoad& load,
                        PlayerSettings restored, SettingsWriteFunction write) {
    saver.path = path;
    saver.leaveFileAlone = load.file == PlayerSettingsFile::LeftAlone;
    saver.saved = withoutTheList(restored);
    // The player may have changed what it was given (a damaged order left
    // out, say): unless the file says exactly what the player now
    // holds, it is written once the start has settled. No file (or one set
    // aside as damaged) waits for a change: defaults need no file.
    switch (load.file) {
    case PlayerSettingsFile::Missing:
    case PlayerSettingsFile::SetAside:
        saver.haveSaved = true;
        break;
    case PlayerSettingsFile::Read:
        saver.haveSaved = load.text == formatPlayerSettings(restored);
        break;
    case PlayerSettingsFile::LeftAlone:
        saver.haveSaved = false;
        break;
    }
    startSettingsWriter(saver.writer, path, write);
}

bool saveSettingsIfChanged(SettingsSaver& saver, double nowSeconds, bool force, PlayerMatchesFunction matches,
                           CurrentSettingsFunction current) {
    collectOutcome(saver);
    if (saver.leaveFileAlone) return false;
    // What the file will hold once the outstanding write lands, else what it holds.
    const PlayerSettings* known = saver.postedSerial != 0 ? &saver.posted : saver.haveSaved ? &saver.saved : nullptr;
    if (known != nullptr && matches(*known)) {
        saver.havePending = false;
        return false;
    }
    if (!saver.havePending || !matches(saver.pending)) {
        if (!force && saver.haveFailed && matches(saver.failed)) return false;
        saver.pending = current(false);
        saver.pendingSince = nowSeconds;
        saver.havePending = true;
    }
    if (!force && nowSeconds - saver.pendingSince < kSettingsSettleSeconds) return false;
    saver.havePending = false;
    // The player still stands as `pending` says (matched above), so this is
    // the same state with its paths.
    PlayerSettings whole = current(true);
    saver.posted = withoutTheList(whole);
    const uint64_t serial = postSettingsWrite(saver.writer, std::move(whole));
    if (serial == 0) return false;  // no writer: nothing can be saved
    saver.postedSerial = serial;
    return true;
}

bool saveSettingsNow(SettingsSaver& saver, double timeoutSeconds, PlayerMatchesFunction matches,
                     CurrentSettingsFunction current) {
    if (saver.leaveFileAlone) return false;
    saveSettingsIfChanged(saver, 0.0, true, matches, current);
    flushSettingsWrites(saver.writer, timeoutSeconds);
    collectOutcome(saver);
    return saver.postedSerial == 0 && saver.haveSaved && matches(saver.saved);
}

bool stopSettingsSaver(SettingsSaver& saver, double timeoutSeconds, PlayerMatchesFunction matches,
                       CurrentSettingsFunction current) {
    saveSettingsIfChanged(saver, 0.0, true, matches, current);
    const bool finished = stopSettingsWriter(saver.writer, timeoutSeconds);
    collectOutcome(saver);
    if (!finished) {
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%g", timeoutSeconds);
        logMessage("Settings were still being written to " + saver.path + " after " + seconds +
                   " s; exiting without waiting (the file keeps the earlier settings or the new).");
        return false;
    }
    return !saver.leaveFileAlone && saver.haveSaved && matches(saver.saved);
}
