#include "app/player_session.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>

#include "app/settings_writer.h"
#include "audio/player_intents.h"
#include "base/main_window.h"
#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "ui/ui_state.h"

namespace {

// A write waits this long at exit, so a stalled disk cannot hold the exit.
constexpr double kExitSaveWaitSeconds = 2.0;

SettingsSaver gSaver;
InstanceHandoffListener gHandoff;

// How long the list must stay as it is before the settings look at it: while
// rows keep coming (a folder being added), taking the settings in every
// iteration would copy every path each time.
constexpr double kListQuietSeconds = 0.25;

// What the settings are made of, cheap to take: the list by its revision.
struct SettingsKey {
    uint64_t listRevision = 0;
    float volume = 0.0f;
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
    bool shuffle = false;
    bool showAudioLibrary = false;
    TrackSort sort;
    std::string filterText;
    ReplayGainSettings replayGain;
    bool playOn = false;
    bool resumeAtStart = false;
    int32_t resumeRow = -1;  // the row to resume, by index (the list by its revision)
    uint32_t resumePositionMs = 0;
    bool resumePlaying = false;
    bool resumePaused = false;
    bool resumeTrying = false;
    bool operator==(const SettingsKey&) const = default;
};

// The key at the last check that left the saver with nothing to do; while it
// stands, the saver is not asked at all.
struct SettledCheck {
    SettingsKey key;
    bool valid = false;
};
SettledCheck gSettled;
uint64_t gListRevisionSeen = 0;   // the list's revision at the last check
double gListChangedAtSeconds = -1e9;  // when that revision was first seen

// Resume at Start keeps the place in the playing track to the last whole
// 10 s while the program runs, so the settings change (and are written) once
// every 10 s, not at every frame, and a kill loses at most that; the way out
// keeps the exact place.
constexpr uint32_t kResumeStepMs = 10000;
bool gExactResumePosition = false;

// Whether the settings keep a place to resume: Resume at Start is on and a
// row is chosen.
bool keepsResumePoint(const PlayerState& player) { return player.resumeAtStart && player.currentIndex >= 0; }

uint32_t resumePositionMs(const PlayerState& player) {
    if (!keepsResumePoint(player) || !player.isPlaying) return 0;
    return gExactResumePosition ? player.positionMs : player.positionMs / kResumeStepMs * kResumeStepMs;
}

bool resumePlaying(const PlayerState& player) { return keepsResumePoint(player) && player.isPlaying; }
bool resumePaused(const PlayerState& player) { return resumePlaying(player) && player.paused; }
bool resumeTried(const PlayerState& player) { return keepsResumePoint(player) && player.resumeTrying; }

SettingsKey currentSettingsKey() {
    const PlayerState& player = playerState();
    SettingsKey key{player.listRevision, player.volume,  player.muted, player.repeat, player.repeatAll,
                    player.shuffle,      uiState().showAudioLibrary, player.sort, player.filterText,
                    player.replayGain};
    key.playOn = player.playOn;
    key.resumeAtStart = player.resumeAtStart;
    key.resumeRow = keepsResumePoint(player) ? player.currentIndex : -1;
    key.resumePositionMs = resumePositionMs(player);
    key.resumePlaying = resumePlaying(player);
    key.resumePaused = resumePaused(player);
    key.resumeTrying = resumeTried(player);
    return key;
}

// The settings' place to resume matches the player's, by the row's id in
// place (nothing copied: this runs in every loop iteration).
bool resumePointMatches(const ResumePoint& at, const PlayerState& player) {
    static const std::string kNone;
    const std::string& track = keepsResumePoint(player) ? chosenRowId(player) : kNone;
    return at.track == track && at.positionMs == resumePositionMs(player) && at.playing == resumePlaying(player) &&
           at.paused == resumePaused(player) && at.tried == resumeTried(player);
}

// Nothing posted and waiting, nothing settling: the saver has no work of its own.
bool saverIsIdle(const SettingsSaver& saver) { return !saver.havePending && saver.postedSerial == 0; }

}  // namespace

bool playerMatchesSettings(const PlayerSettings& settings) {
    const PlayerState& player = playerState();
    return settings.listRevision == player.listRevision && settings.volume == player.volume &&
           settings.muted == player.muted && settings.repeat == player.repeat &&
           settings.repeatAll == player.repeatAll && settings.shuffle == player.shuffle &&
           settings.showAudioLibrary == uiState().showAudioLibrary && settings.sort == player.sort &&
           settings.filterText == player.filterText && settings.replayGain == player.replayGain &&
           settings.playOn == player.playOn && settings.resume == player.resumeAtStart &&
           resumePointMatches(settings.resumeAt, player);
}

void restorePlayerSession(const PlayerSettings& settings) {
    PlayerRestore restore;
    restore.trackPaths = settings.trackPaths;
    restore.volume = settings.volume;
    restore.muted = settings.muted;
    restore.repeat = settings.repeat;
    restore.repeatAll = settings.repeatAll;
    restore.shuffle = settings.shuffle;
    restore.playOn = settings.playOn;
    restore.resumeAtStart = settings.resume;
    restore.filterText = settings.filterText;
    restore.sort = settings.sort;
    restore.shownOrder = settings.shownOrder;
    restore.replayGain = settings.replayGain;
    playerRestore(restore);
    uiState().showAudioLibrary = settings.showAudioLibrary;
}

PlayerSettings currentPlayerSettings(bool withTheList) {
    const PlayerState& player = playerState();
    PlayerSettings settings;
    settings.listRevision = player.listRevision;
    settings.sort = player.sort;
    settings.shuffle = player.shuffle;
    settings.filterText = player.filterText;
    settings.volume = player.volume;
    settings.muted = player.muted;
    settings.repeat = player.repeat;
    settings.repeatAll = player.repeatAll;
    settings.showAudioLibrary = uiState().showAudioLibrary;
    settings.replayGain = player.replayGain;
    settings.playOn = player.playOn;
    settings.resume = player.resumeAtStart;
    if (keepsResumePoint(player)) {
        settings.resumeAt.track = chosenRowId(player);
        settings.resumeAt.positionMs = resumePositionMs(player);
        settings.resumeAt.playing = resumePlaying(player);
        settings.resumeAt.paused = resumePaused(player);
        settings.resumeAt.tried = resumeTried(player);
    }
    if (!withTheList) return settings;
    // The paths go in the unsorted order (by rank, the built-in rows first);
    // a sorted list adds where each of its rows sits in that order.
    std::vector<int32_t> byRank(player.tracks.size());
    for (size_t i = 0; i < byRank.size(); ++i) byRank[i] = static_cast<int32_t>(i);
    const bool sorted = player.sort.field != TrackSortField::AsAdded;
    if (sorted) {
        std::sort(byRank.begin(), byRank.end(), [&player](int32_t a, int32_t b) {
            return player.tracks[static_cast<size_t>(a)].unsortedRank < player.tracks[static_cast<size_t>(b)].unsortedRank;
        });
        settings.shownOrder.resize(byRank.size());
        for (size_t place = 0; place < byRank.size(); ++place)
            settings.shownOrder[static_cast<size_t>(byRank[place])] = static_cast<uint32_t>(place);
    }
    settings.trackPaths.reserve(player.tracks.size());
    for (const int32_t row : byRank) {
        const TrackRecord& track = player.tracks[static_cast<size_t>(row)];
        if (!track.builtIn) settings.trackPaths.push_back(track.id);
    }
    return settings;
}

bool savePlayerSessionIfChanged(double nowSeconds, bool force) {
    // Checked in every loop iteration: with a long list, comparing every row
    // each time would keep a core busy for nothing.
    const SettingsKey key = currentSettingsKey();
    if (key.listRevision != gListRevisionSeen) {
        gListRevisionSeen = key.listRevision;
        gListChangedAtSeconds = nowSeconds;
    }
    if (!force && nowSeconds - gListChangedAtSeconds < kListQuietSeconds) return false;
    if (!force && gSettled.valid && gSettled.key == key && saverIsIdle(gSaver)) return false;
    const bool posted = saveSettingsIfChanged(gSaver, nowSeconds, force, playerMatchesSettings, currentPlayerSettings);
    gSettled = {key, saverIsIdle(gSaver)};
    return posted;
}

bool listenForOtherCopies(const InstanceLock& lock, const std::string& lockDirectory) {
    // No wake yet: until the loop runs there is nothing to wake, and GLFW is
    // not up. Requests wait in the queue for the first poll.
    return startInstanceHandoffListener(gHandoff, lock, lockDirectory, kInstanceName, nullptr);
}

void stopListeningForOtherCopies() { stopInstanceHandoffListener(gHandoff); }

void startPlayerSession(const std::vector<std::string>& commandLineFiles) {
    // The file is read once; what it said decides whether it is written
    // again (see startSettingsSaver).
    const std::string settingsPath = playerSettingsPath();
    PlayerSettingsLoad load;
    if (!settingsPath.empty()) {
        removeLeftoverSettingsTemporaries(settingsPath);
        load = loadPlayerSettingsFrom(settingsPath);
    }
    restorePlayerSession(load.settings);
    startSettingsSaver(gSaver, settingsPath, load, currentPlayerSettings());
    // Files named on the command line are what this start was asked to play.
    if (commandLineFiles.empty()) {
        playerResumeAt(load.settings.resumeAt, [] {
            return saveSettingsNow(gSaver, kExitSaveWaitSeconds, playerMatchesSettings, currentPlayerSettings);
        });
    }
    // The helper thread only queues requests; waking the loop lets an idle
    // window take them at once instead of at its next timeout.
    setInstanceHandoffWake(gHandoff, [] { glfwPostEmptyEvent(); });
    // Files, folders and playlists alike: walked and read on the worker.
    playerAddPaths(commandLineFiles, true);
}

void pollPlayerSession(double nowSeconds) {
    for (const HandoffRequest& request : pollInstanceHandoff(gHandoff)) {
        playerAddPaths(request.files, true);
        raiseMainWindow();
    }
    savePlayerSessionIfChanged(nowSeconds, false);
}

void stopPlayerSession() {
    stopListeningForOtherCopies();
    gExactResumePosition = true;
    stopSettingsSaver(gSaver, kExitSaveWaitSeconds, playerMatchesSettings, currentPlayerSettings);
}

void raiseMainWindow() {
    if (mainWindow == nullptr) return;
    if (glfwGetWindowAttrib(mainWindow, GLFW_ICONIFIED)) glfwRestoreWindow(mainWindow);
    glfwShowWindow(mainWindow);
    glfwFocusWindow(mainWindow);
}
