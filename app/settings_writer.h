// Writing the settings file back as the player changes, off the program
// thread: a write flushes the disk twice (tens of milliseconds, far more on a
// busy or stalled disk), which the frame loop must never wait for.
//
// Two parts:
//   SettingsWriter - a thread of its own with a one-slot mailbox. The newest
//                    posted state wins: a write in progress finishes, then
//                    only the newest state posted meanwhile is written. The
//                    outcome of the newest finished write (written, or failed
//                    with a reason) is read without waiting for a write.
//   SettingsSaver  - the program thread's rules for when to post: once a
//                    change has stayed put for a moment, never over a file the
//                    start could not read, a failure logged once and tried
//                    again at the next change and at exit.
//
// Threads and who owns what (every field below is labelled with one of these):
//   program thread - the caller of every function here.
//   writer thread  - SettingsWriter's own thread; it runs the write function
//                    and touches nothing but SettingsWriterShared.
//   immutable      - set by startSettingsWriter before the thread starts,
//                    only read afterwards.
//   guarded        - SettingsWriterShared::lock, which is never held across a
//                    write, so the program thread takes it without waiting on
//                    the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/player_settings.h"

// Writes settings to path; false with `reason` set when it could not. Runs on
// the writer thread, so it must not log. savePlayerSettingsTo in the program.
using SettingsWriteFunction = bool (*)(const std::string& path, const PlayerSettings& settings,
                                       std::string* reason);

struct SettingsWriteOutcome {
    uint64_t serial = 0;  // the posting this answers (postSettingsWrite's number); 0: none finished yet
    bool written = false;
    std::string reason;   // why it was not written
};

// Shared by the program thread and the writer thread, and owned by both (a
// writer left running at exit keeps it alive until the process ends).
struct SettingsWriterShared {
    std::string path;                                // immutable
    SettingsWriteFunction write = nullptr;           // immutable

    std::mutex lock;
    std::condition_variable wake;      // guarded; the writer waits on it for a posting or the stop
    std::condition_variable finished;  // guarded; notified after each write, waited on by a flush and the stop
    PlayerSettings mailbox;            // guarded; the newest state not yet taken
    uint64_t mailboxSerial = 0;        // guarded; its number, 0 when the mailbox is empty
    bool writing = false;              // guarded; a write is in progress
    bool stopping = false;             // guarded; the writer ends once the mailbox is empty
    SettingsWriteOutcome outcome;      // guarded; the newest finished write
};

struct SettingsWriter {
    std::shared_ptr<SettingsWriterShared> shared;  // program thread (the pointer; see above for the fields)
    std::thread thread;                            // program thread
    uint64_t lastSerial = 0;                       // program thread; the newest posting's number
};

// Starts the thread that writes to path. Safe to call only on a writer that
// is not running.
void startSettingsWriter(SettingsWriter& writer, const std::string& path,
                         SettingsWriteFunction write = savePlayerSettingsTo);

// Leaves settings in the mailbox, replacing any state not yet taken, and
// returns its number (1, 2, ...). Never waits for a write in progress.
// 0 when the writer is not running.
uint64_t postSettingsWrite(SettingsWriter& writer, PlayerSettings settings);

// The newest finished write's outcome, without waiting for one in progress.
SettingsWriteOutcome latestSettingsWriteOutcome(const SettingsWriter& writer);

// Waits up to timeoutSeconds for the newest posting to be written or to fail,
// leaving the writer running. True when nothing posted is left unfinished.
bool flushSettingsWrites(SettingsWriter& writer, double timeoutSeconds);

// Lets the writer finish what was posted, waiting up to timeoutSeconds for
// it, then ends it. True when every posting was written or failed in time;
// false when the disk held a write longer, in which case the thread is left
// to finish on its own (the process may exit under it: the file holds the old
// text or the new, and a temporary left behind is removed at the next start).
// Safe on a writer that never started.
bool stopSettingsWriter(SettingsWriter& writer, double timeoutSeconds);

// How long a changed state must stay unchanged before it is posted, so a
// volume drag is written once, not at every step.
inline constexpr double kSettingsSettleSeconds = 1.0;

// Whether the player stands as `settings` say; called in every loop
// iteration, so it must compare in place and build nothing. It tells lists
// apart by listRevision alone: the states the saver keeps to compare with
// hold no paths and no order (only the writer needs those).
using PlayerMatchesFunction = bool (*)(const PlayerSettings& settings);
// The settings as the player stands now. Without the list (withTheList
// false) they hold the list's revision but no paths and no order, and cost
// nothing however long the list is: that is what the saver keeps while a
// change settles, which a volume drag renews in every frame. The paths are
// taken once, when the state goes to the writer.
using CurrentSettingsFunction = PlayerSettings (*)(bool withTheList);

// Program thread only.
struct SettingsSaver {
    SettingsWriter writer;
    std::string path;           // the settings file, for log lines
    bool leaveFileAlone = false;  // the start could not read the file: this run never writes over it
    // The states below, kept to compare with, are without their paths and
    // order: with a long list those would be the bulk of the saver's memory.
    PlayerSettings saved;       // what the file holds, as far as this run knows
    bool haveSaved = false;     // false: the file may hold something else (write the next state)
    PlayerSettings posted;      // handed to the writer, outcome not yet seen
    uint64_t postedSerial = 0;  // its posting number; 0 when nothing is outstanding
    PlayerSettings pending;     // the last changed state seen, settling
    double pendingSince = 0.0;  // when `pending` was first seen, seconds
    bool havePending = false;
    PlayerSettings failed;      // the last state whose write failed
    bool haveFailed = false;
    bool failureLogged = false;  // a failure was logged since the last successful write
};

// Starts the saver for the file at path after the player has been given
// load.settings and stands as `restored` says: unless the file already holds
// exactly that (or there is no file), the first check writes it. A file the
// load left alone is never written this run. Starts the writer thread.
void startSettingsSaver(SettingsSaver& saver, const std::string& path, const PlayerSettingsLoad& load,
                        PlayerSettings restored, SettingsWriteFunction write = savePlayerSettingsTo);

// Once per loop iteration: reads what the writer finished (logging a failure
// once), and posts the player's state once it differs from what the file
// holds or will hold and has settled for kSettingsSettleSeconds; `force`
// posts any change at once, a failed one included (at exit). A state whose
// write failed is not posted again until it changes, or at exit. True when it
// posted. Cheap when nothing changed: one matches() call.
bool saveSettingsIfChanged(SettingsSaver& saver, double nowSeconds, bool force, PlayerMatchesFunction matches,
                           CurrentSettingsFunction current);

// Posts any change at once and waits up to timeoutSeconds for it to be
// written: for a state that must be on disk before the program goes on (a
// crash right after finds it there). True when the file then holds the
// player's state as it stands.
bool saveSettingsNow(SettingsSaver& saver, double timeoutSeconds, PlayerMatchesFunction matches,
                     CurrentSettingsFunction current);

// At exit: posts any change, waits up to timeoutSeconds for the writes to
// finish, logs a failure not yet logged or a write still running, and stops
// the writer. True when the file holds the last state (or was left alone).
bool stopSettingsSaver(SettingsSaver& saver, double timeoutSeconds, PlayerMatchesFunction matches,
                       CurrentSettingsFunction current);
