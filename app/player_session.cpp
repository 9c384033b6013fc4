#include "app/player_session.h"

#include <GLFW/glfw3.h>

#include "audio/player_intents.h"
#include "base/main_window.h"
#include "platform/instance_handoff.h"
#include "platform/instance_lock.h"
#include "ui/ui_state.h"

namespace {

// Seconds the settings must stay unchanged before they are written: writing
// flushes the disk twice (tens of milliseconds), once per settled change.
constexpr double kSettleSeconds = 1.0;

struct SessionSaver {
    PlayerSettings saved;        // what the file holds (or held when this run started)
    bool haveSaved = false;
    PlayerSettings pending;      // the last unsaved state seen
    double pendingSince = 0.0;   // when `pending` was first seen
    bool havePending = false;
    PlayerSettings failed;       // the last state whose write failed
    bool haveFailed = false;
    bool leaveFileAlone = false; // the start could not read the file: never written over this run
};

SessionSaver gSaver;
InstanceHandoffListener gHandoff;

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
    gSaver.saved = currentPlayerSettings();
    gSaver.haveSaved = true;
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
    if (gSaver.leaveFileAlone) return false;
    if (gSaver.haveSaved && playerMatches(gSaver.saved)) {
        gSaver.havePending = false;
        return false;
    }
    if (!gSaver.havePending || !playerMatches(gSaver.pending)) {
        if (!force && gSaver.haveFailed && playerMatches(gSaver.failed)) return false;
        gSaver.pending = currentPlayerSettings();
        gSaver.pendingSince = nowSeconds;
        gSaver.havePending = true;
    }
    if (!force && nowSeconds - gSaver.pendingSince < kSettleSeconds) return false;
    if (!savePlayerSettingsTo(playerSettingsPath(), gSaver.pending)) {
        // The old file stands (full disk, read-only home). The same state is
        // tried again at exit, and any later change is tried as usual, but
        // not this one in every iteration.
        gSaver.failed = std::move(gSaver.pending);
        gSaver.haveFailed = true;
        gSaver.havePending = false;
        return false;
    }
    gSaver.saved = std::move(gSaver.pending);
    gSaver.haveSaved = true;
    gSaver.havePending = false;
    gSaver.haveFailed = false;
    return true;
}

void startPlayerSession(const InstanceLock& lock, const std::string& lockDirectory,
                        const std::vector<std::string>& commandLineFiles) {
    // The file is read once: what it said decides whether it is written again.
    const std::string settingsPath = playerSettingsPath();
    PlayerSettingsLoad load;
    if (!settingsPath.empty()) {
        removeLeftoverSettingsTemporaries(settingsPath);
        load = loadPlayerSettingsFrom(settingsPath);
    }
    restorePlayerSession(load.settings);
    // Remembered files that have gone were left out: unless the file says
    // exactly what the player now holds, it is written again once the start
    // has settled. No file (or a damaged one set aside) waits for a change.
    gSaver.leaveFileAlone = load.file == PlayerSettingsFile::LeftAlone;
    gSaver.haveSaved = load.file == PlayerSettingsFile::Missing || load.file == PlayerSettingsFile::SetAside ||
                       (load.file == PlayerSettingsFile::Read && load.text == formatPlayerSettings(gSaver.saved));
    // The helper thread only queues requests; waking the loop lets an idle
    // window take them at once instead of at its next timeout.
    startInstanceHandoffListener(gHandoff, lock, lockDirectory, kInstanceName,
                                 [] { glfwPostEmptyEvent(); });
    playerOpenFiles(commandLineFiles);
}

void pollPlayerSession(double nowSeconds) {
    for (const HandoffRequest& request : pollInstanceHandoff(gHandoff)) {
        playerOpenFiles(request.files);
        raiseMainWindow();
    }
    savePlayerSessionIfChanged(nowSeconds, false);
}

void stopPlayerSession() {
    stopInstanceHandoffListener(gHandoff);
    savePlayerSessionIfChanged(0.0, true);
}

void raiseMainWindow() {
    if (mainWindow == nullptr) return;
    if (glfwGetWindowAttrib(mainWindow, GLFW_ICONIFIED)) glfwRestoreWindow(mainWindow);
    glfwShowWindow(mainWindow);
    glfwFocusWindow(mainWindow);
}
