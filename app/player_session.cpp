#include "app/player_session.h"

#include <GLFW/glfw3.h>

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

// What the settings are made of, cheap to take: the list by its revision.
struct SettingsKey {
    uint64_t listRevision = 0;
    float volume = 0.0f;
    bool muted = false;
    bool repeat = false;
    bool repeatAll = false;
    bool showAudioLibrary = false;
    bool operator==(const SettingsKey&) const = default;
};

// The key at the last check that left the saver with nothing to do; while it
// stands, the check (which compares every row) is skipped.
struct SettledCheck {
    SettingsKey key;
    bool valid = false;
};
SettledCheck gSettled;

SettingsKey currentSettingsKey() {
    const PlayerState& player = playerState();
    return {player.listRevision, player.volume, player.muted, player.repeat, player.repeatAll,
            uiState().showAudioLibrary};
}

// Nothing posted and waiting, nothing settling: the saver has no work of its own.
bool saverIsIdle(const SettingsSaver& saver) { return !saver.havePending && saver.postedSerial == 0; }

// Whether the player and the panels stand as `settings` say, compared in
// place: this runs in every loop iteration, so it builds nothing.
bool playerMatches(const PlayerSettings& settings) {
    const PlayerState& player = playerState();
    if (settings.volume != player.volume || settings.muted != player.muted || settings.repeat != player.repeat ||
        settings.repeatAll != player.repeatAll || settings.showAudioLibrary != uiState().showAudioLibrary)
        return false;
    size_t next = 0;
    for (const TrackRecord& track : player.tracks) {
        if (track.builtIn) continue;
        if (next >= settings.trackPaths.size() || settings.trackPaths[next] != track.id) return false;
        ++next;
    }
    return next == settings.trackPaths.size();
}

}  // namespace

void restorePlayerSession(const PlayerSettings& settings) {
    PlayerRestore restore;
    restore.trackPaths = settings.trackPaths;
    restore.volume = settings.volume;
    restore.muted = settings.muted;
    restore.repeat = settings.repeat;
    restore.repeatAll = settings.repeatAll;
    playerRestore(restore);
    uiState().showAudioLibrary = settings.showAudioLibrary;
}

PlayerSettings currentPlayerSettings() {
    const PlayerState& player = playerState();
    PlayerSettings settings;
    for (const TrackRecord& track : player.tracks)
        if (!track.builtIn) settings.trackPaths.push_back(track.id);
    settings.volume = player.volume;
    settings.muted = player.muted;
    settings.repeat = player.repeat;
    settings.repeatAll = player.repeatAll;
    settings.showAudioLibrary = uiState().showAudioLibrary;
    return settings;
}

bool savePlayerSessionIfChanged(double nowSeconds, bool force) {
    // Checked in every loop iteration: with a long list, comparing every row
    // each time would keep a core busy for nothing.
    const SettingsKey key = currentSettingsKey();
    if (!force && gSettled.valid && gSettled.key == key && saverIsIdle(gSaver)) return false;
    const bool posted = saveSettingsIfChanged(gSaver, nowSeconds, force, playerMatches, currentPlayerSettings);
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
    stopSettingsSaver(gSaver, kExitSaveWaitSeconds, playerMatches, currentPlayerSettings);
}

void raiseMainWindow() {
    if (mainWindow == nullptr) return;
    if (glfwGetWindowAttrib(mainWindow, GLFW_ICONIFIED)) glfwRestoreWindow(mainWindow);
    glfwShowWindow(mainWindow);
    glfwFocusWindow(mainWindow);
}
