#include "audio/path_adding.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "audio/folder_walk.h"
#include "audio/playback.h"
#include "audio/player_context.h"
#include "audio/playlist_file.h"
#include "audio/track_list.h"
#include "base/message_log.h"

namespace {

// Rows a job collects before it posts them: big enough that a 10,000-file
// folder costs the program thread some forty short applications, small
// enough that the first rows show at once.
constexpr size_t kRowsPerPost = 256;

std::string countWord(size_t count, const char* one, const char* many) {
    return countWithCommasText(count) + " " + (count == 1 ? one : many);
}

enum class PathKind { Missing, Folder, Playlist, File };

// One path of an add, looked at before any row is made: the estimate needs
// every folder listed and every playlist read first.
struct PlannedPath {
    std::string path;
    PathKind kind = PathKind::File;
    std::string why;        // Missing: why it cannot be listed
    PlaylistRead playlist;  // Playlist: what it holds
    FolderListing listing;  // Folder: its files, listed (the walk reads them next)
};

// What `path` is; false (with `error` set) for a playlist that cannot be read.
bool planPath(const std::string& path, PlannedPath& planned, std::string& error) {
    planned.path = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        planned.kind = PathKind::Missing;
        planned.why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        planned.kind = PathKind::Folder;
    } else if (S_ISREG(info.st_mode) && isPlaylistPath(path)) {
        if (!readPlaylistFile(path, planned.playlist, &error)) return false;
        planned.kind = PathKind::Playlist;
    }
    return true;
}

// About how many rows a planned path brings.
size_t rowsAbout(const PlannedPath& planned) {
    switch (planned.kind) {
    case PathKind::Folder: return planned.listing.files;
    case PathKind::Playlist: return planned.playlist.entries.size();
    case PathKind::Missing:
    case PathKind::File: return 1;
    }
    return 1;
}

// The job of one add, on a worker thread. Everything it needs is copied in;
// it only posts to the mailbox.
struct AddJob {
    uint64_t id = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<Mailbox<PlayerMessage>> mailbox;
    std::function<void()> wake;
    RowsFound pending;  // what goes out with the next post

    bool cancelled() const { return cancel->load(std::memory_order_relaxed); }

    void post(bool finished) {
        pending.addId = id;
        pending.finished = finished;
        mailbox->post(std::move(pending));
        pending = RowsFound{};
        if (wake) wake();
    }
    void addRow(FoundRow row) {
        pending.rows.push_back(std::move(row));
        if (pending.rows.size() >= kRowsPerPost) post(false);
    }

    FolderWalkOptions walkOptions(size_t& found) {
        FolderWalkOptions options;
        options.cancel = cancel.get();
        options.batchSize = kRowsPerPost;
        options.onBatch = [this, &found](std::vector<std::string>&& batch) {
            found += batch.size();
            for (std::string& path : batch) pending.rows.push_back(FoundRow{std::move(path), "", ""});
            post(false);
        };
        options.onSkippedFolder = [this](const std::string& skipped, const std::string& why) {
            pending.logLines.push_back("Skipped the folder " + skipped + ": " + why + ".");
        };
        return options;
    }
    // The folder's audio files, in walk order; how many.
    size_t walk(const std::string& folder) {
        size_t found = 0;
        walkFolder(folder, walkOptions(found));
        return found;
    }
    size_t walk(const FolderListing& listing) {
        size_t found = 0;
        walkListing(listing, walkOptions(found));
        return found;
    }

    // A playlist's entries: each one a row, greyed when its file is not
    // there; an entry naming a folder brings the folder's audio files.
    size_t addEntries(const PlannedPath& planned) {
        size_t rows = 0;
        for (const std::string& why : planned.playlist.leftOut)
            pending.logLines.push_back("Left out of " + planned.path + ": " + why + ".");
        for (const PlaylistEntry& entry : planned.playlist.entries) {
            if (cancelled()) break;
            struct stat info;
            if (stat(entry.path.c_str(), &info) != 0) {
                addRow(FoundRow{entry.path, entry.title, std::strerror(errno)});
            } else if (S_ISDIR(info.st_mode)) {
                rows += walk(entry.path);
                continue;
            } else {
                addRow(FoundRow{entry.path, entry.title, ""});
            }
            ++rows;
        }
        return rows;
    }

    void run(const std::vector<std::string>& paths) {
        std::vector<PlannedPath> plan;
        size_t estimate = 0;
        for (const std::string& path : paths) {
            if (cancelled()) break;
            PlannedPath planned;
            std::string error;
            if (!planPath(path, planned, error)) {
                pending.logLines.push_back("Could not read the playlist " + path + ": " + error + ".");
                continue;
            }
            if (planned.kind == PathKind::Folder) {
                size_t unused = 0;
                planned.listing = listFolder(path, walkOptions(unused));
            }
            estimate += rowsAbout(planned);
            plan.push_back(std::move(planned));
        }
        pending.estimate = estimate;
        post(false);

        for (const PlannedPath& planned : plan) {
            if (cancelled()) break;
            switch (planned.kind) {
            case PathKind::Missing: addRow(FoundRow{planned.path, "", planned.why}); break;
            case PathKind::File: addRow(FoundRow{planned.path, "", ""}); break;
            case PathKind::Folder: {
                const size_t found = walk(planned.listing);
                pending.logLines.push_back("Added " + countWord(found, "file", "files") + " from the folder " +
                                           planned.path + ".");
                break;
            }
            case PathKind::Playlist: {
                const size_t found = addEntries(planned);
                pending.logLines.push_back("Added " + countWord(found, "entry", "entries") + " from the playlist " +
                                           planned.path + ".");
                break;
            }
            }
        }
        post(true);
    }
};

// Appends the row an add found: a file to measure, or a greyed row for one
// that is not there.
void addFoundRow(PlayerController& c, FoundRow& found, uint64_t addId) {
    addTrack(c, found.path, addId);
    TrackRecord& row = c.state.tracks.back();
    if (!found.title.empty()) row.title = std::move(found.title);
    if (!found.missingReason.empty()) {
        row.missingReason = std::move(found.missingReason);
        row.durationText = "--:--";
        row.durationPending = false;  // nothing to measure: the measuring queue skips it
    }
    // The filter finds the row by the title its playlist gave it.
    rowTextChanged(c, static_cast<int32_t>(c.state.tracks.size() - 1));
}

// Seconds of a row for a playlist: its measured length, or -1.
int rowSeconds(const TrackRecord& row) {
    if (row.lengthMs > 0) return static_cast<int>(row.lengthMs / 1000);
    unsigned minutes = 0;
    unsigned seconds = 0;
    char end = 0;
    if (std::sscanf(row.durationText.c_str(), "%u:%2u%c", &minutes, &seconds, &end) == 2 && minutes < 100000)
        return static_cast<int>(minutes * 60 + seconds);
    return -1;
}

}  // namespace

std::string countWithCommasText(size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string addedWithListedText(size_t added, size_t listed) {
    return "Added " + countWord(added, "file", "files") + "; " + countWithCommasText(listed) +
           (listed == 1 ? " was" : " were") + " in the list already.";
}

void playFoundRow(PlayerController& c, int32_t row) {
    if (row == c.state.currentIndex && c.state.isPlaying) return;
    chooseRow(c, row);
    playSelected(c);
}

std::string addProgressText(const AddProgress& adding) {
    std::string text = "Adding " + countWithCommasText(adding.added);
    // A folder holds more files than audio files, so the count may end
    // short of the estimate; it never reads as more than "about" says.
    if (adding.estimate > 0) text += " of about " + countWithCommasText(std::max(adding.estimate, adding.added));
    return text + " …";
}

bool addIsWaitingToStart(const PlayerController& c) { return c.runningAddId == 0 && !c.addsWaiting.empty(); }

void startWaitingAdd(PlayerController& c) {
    if (!addIsWaitingToStart(c)) return;
    const PathAdd& next = c.addsWaiting.front();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<AddJob>();
    job->id = next.id;
    job->cancel = cancel;
    job->mailbox = c.mailbox;
    job->wake = c.wake;
    std::vector<std::string> paths = next.paths;
    // First: a walk holds one worker thread for its whole length, and the
    // lengths of rows already listed are measured on the other meanwhile.
    if (!submitToWorker(c.worker, [job, paths] { job->run(paths); }, JobOrder::First)) return;
    c.runningAddId = next.id;
    c.addSkipped = 0;
    c.playFirstFound = next.playFirst;
    c.addCancel = cancel;
    c.state.adding.running = true;
    c.addsWaiting.pop_front();
}

void applyRowsFound(PlayerController& c, RowsFound& found) {
    if (found.addId == 0 || found.addId != c.runningAddId) return;  // cancelled since
    for (const std::string& line : found.logLines) logMessage(line);
    AddProgress& progress = c.state.adding;
    if (found.estimate > 0) {
        progress.estimate = found.estimate;
        // Room for the rows on their way now, while the add has brought none:
        // growing a long list later moves every row in one update.
        c.state.tracks.reserve(c.state.tracks.size() + found.estimate);
    }
    // The first row found plays when asked, also when it was listed already;
    // but what plays already is not started again.
    int32_t rowToPlay = -1;
    for (FoundRow& row : found.rows) {
        int32_t at = -1;
        if (pathListedBefore(c, row.path, found.addId)) {
            ++c.addSkipped;
            if (c.playFirstFound) at = firstRowOfPath(c, row.path);
        } else {
            addFoundRow(c, row, found.addId);
            at = static_cast<int32_t>(c.state.tracks.size() - 1);
        }
        if (c.playFirstFound) {
            c.playFirstFound = false;
            rowToPlay = at;
        }
    }
    progress.added += found.rows.size();
    if (rowToPlay >= 0) playFoundRow(c, rowToPlay);
    if (!found.finished) return;
    if (c.addSkipped > 0) logMessage(addedWithListedText(progress.added - c.addSkipped, c.addSkipped));
    c.addSkipped = 0;
    c.runningAddId = 0;
    c.addCancel.reset();
    c.playFirstFound = false;
    c.state.adding = AddProgress{};
    c.state.adding.running = !c.addsWaiting.empty();
    startWaitingAdd(c);
}

void cancelAdding(PlayerController& c, bool dropWaiting) {
    if (c.runningAddId == 0 && c.addsWaiting.empty()) return;
    if (c.addCancel) c.addCancel->store(true);
    logMessage("Adding stopped after " + countWord(c.state.adding.added, "row", "rows") + ".");
    // An add the worker had no room for yet is, to whoever pressed Cancel,
    // the one running: it goes instead.
    if (c.runningAddId == 0 && !dropWaiting) c.addsWaiting.pop_front();
    c.runningAddId = 0;
    c.addCancel.reset();
    c.addSkipped = 0;
    if (dropWaiting) c.addsWaiting.clear();
    c.rowsHeldOver.clear();  // only the stopped add's: adds run one at a time
    c.playFirstFound = false;
    c.state.adding = AddProgress{};
    c.state.adding.running = !c.addsWaiting.empty();
    startWaitingAdd(c);
}

void savePlaylistOnWorker(PlayerController& c, const std::string& chosen) {
    const PlaylistSaveTarget target = playlistSaveTarget(chosen);
    const std::string& path = target.path;
    std::vector<PlaylistEntry> entries;
    for (const TrackRecord& row : c.state.tracks)
        if (!row.builtIn) entries.push_back(PlaylistEntry{row.id, row.title, rowSeconds(row)});
    auto mailbox = c.mailbox;
    auto wake = c.wake;
    const bool queued = submitToWorker(c.worker, [target, entries = std::move(entries), mailbox, wake] {
        PlaylistSaved saved{target.path, entries.size(), ""};
        if (!writeM3u8File(target.path, entries, &saved.error, target.replace) && saved.error.empty())
            saved.error = "not written";
        mailbox->post(std::move(saved));
        if (wake) wake();
    });
    if (!queued) logMessage("Could not save the playlist " + path + ": the player is busy; try again.");
}

void applyPlaylistSaved(PlayerController&, const PlaylistSaved& saved) {
    if (saved.error.empty())
        logMessage("Saved the playlist " + saved.path + " (" + countWord(saved.entries, "entry", "entries") + ").");
    else
        logMessage("Could not save the playlist " + saved.path + ": " + saved.error + ".");
}
