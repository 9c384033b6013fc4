#include "audio/playback.h"

#include "base/message_log.h"
#include "audio/audio_engine.h"
#include "audio/player_state.h"

namespace {

int32_t rowCount() { return static_cast<int32_t>(playerState().tracks.size()); }

// Makes `index` the chosen row without touching playback.
void pointAtRow(int32_t index) {
    PlayerState& player = playerState();
    player.currentIndex = index;
    player.isExternal = index >= kBuiltInTrackCount;
    player.selectedId = player.tracks[static_cast<size_t>(index)].id;
    player.nowPlayingTitle = player.selectedId;
}

}  // namespace

void stopPlayback() {
    AudioEngine& engine = audioEngine();
    if (engine.channel) {
        sndChannelStop(engine.channel);
        logMessage("Sound stopped.");
    }
    PlayerState& player = playerState();
    player.isPlaying = false;
    player.elapsedSeconds = 0.0f;
    player.nowPlayingTitle = "No Track Loaded";
    for (float& level : player.spectrumLevels)
        level = 0.0f;
    logMessage("Audio stopped and visualizer reset.");
}

void playSelected() {
    PlayerState& player = playerState();
    if (player.isPlaying)
        stopPlayback();
    if (player.selectedId.empty()) {
        logMessage("No audio selected.");
        return;
    }
    if (player.isExternal) {
        if (!loadSoundFile(player.selectedId)) {
            logMessage("Failed to load external audio: " + player.selectedId);
            return;
        }
        player.nowPlayingTitle = pathStem(player.selectedId);
    } else {
        // A built-in track that failed to load would otherwise replay whatever
        // sound the engine still holds under this row's name.
        if (!loadEmbeddedTrack(player.selectedId))
            return;
        player.nowPlayingTitle = player.selectedId;
    }
    if (!playLoadedSound(player.volume, player.muted)) {
        // Nothing plays: the row stays chosen and the panel says so.
        player.nowPlayingTitle = "No Track Loaded";
        return;
    }
    player.isPlaying = true;
    player.seekBarShown = true;
    sndChannelSetLoopMode(audioEngine().channel, player.repeat ? SND_LOOP_NORMAL : SND_LOOP_OFF);
    logMessage(player.selectedId + " is now playing.");
}

void chooseRow(int32_t index) {
    if (index < 0 || index >= rowCount())
        return;
    pointAtRow(index);
    stopPlayback();
}

void nextTrack() {
    PlayerState& player = playerState();
    logMessage("Current track index (before Next): " + std::to_string(player.currentIndex));
    const int64_t next = (static_cast<int64_t>(player.currentIndex) + 1) % rowCount();
    player.currentIndex = static_cast<int32_t>(next);
    logMessage("Current track index (after Next): " + std::to_string(player.currentIndex));
    pointAtRow(player.currentIndex);
    stopPlayback();
    playSelected();
}

void previousTrack() {
    PlayerState& player = playerState();
    logMessage("Current track index (before Previous): " + std::to_string(player.currentIndex));
    int32_t previous = player.currentIndex - 1;
    if (previous < 0)
        previous = rowCount() - 1;
    player.currentIndex = previous;
    logMessage("Current track index (after Previous): " + std::to_string(player.currentIndex));
    pointAtRow(player.currentIndex);
    stopPlayback();
    playSelected();
}

void onTrackFinished() {
    PlayerState& player = playerState();
    if (player.repeat) {
        seekTo(0);
        return;
    }
    if (!player.repeatAll) {
        stopPlayback();
        return;
    }
    int32_t next = player.currentIndex + 1;
    if (next >= rowCount())
        next = 0;
    pointAtRow(next);
    stopPlayback();
    playSelected();
}

void seekTo(uint32_t ms) {
    AudioEngine& engine = audioEngine();
    if (engine.channel)
        sndChannelSetPositionMs(engine.channel, ms);
}

void toggleRepeat() {
    PlayerState& player = playerState();
    player.repeat = !player.repeat;
    logMessage(player.repeat ? "Repeat mode enabled." : "Repeat mode disabled.");
}

void toggleRepeatAll() {
    PlayerState& player = playerState();
    player.repeatAll = !player.repeatAll;
    logMessage(player.repeatAll ? "Repeat all mode enabled." : "Repeat all mode disabled.");
}

std::string pathFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathStem(const std::string& path) {
    const std::string name = pathFileName(path);
    if (name == "." || name == "..")
        return name;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}
