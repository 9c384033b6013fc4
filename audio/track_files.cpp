#include "audio/track_files.h"

#include "audio/duration_probe.h"
#include "audio/player_state.h"
#include "audio/playback.h"
#include "platform/file_chooser.h"

std::string chooseAudioFile() { return runOpenAudioFileDialog(); }

std::string trackDisplayName(const std::string& path) {
    const std::string name = pathFileName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void addTrack(const std::string& path) {
    PlayerState& player = playerState();
    player.trackIds.push_back(path);
    player.trackTitles.push_back(trackDisplayName(path));
    player.trackDurations.push_back(probeDuration(path));
}

void addAudioFile() {
    const std::string path = chooseAudioFile();
    if (!path.empty())
        addTrack(path);
}

void removeSelectedAddedTrack() {
    PlayerState& player = playerState();
    if (!player.isExternal || player.currentIndex < kBuiltInTrackCount ||
        player.currentIndex >= static_cast<int32_t>(player.trackIds.size()))
        return;
    stopPlayback();
    player.nowPlayingTitle = "No Track Loaded";
    player.selectedId.clear();
    player.isPlaying = false;
    player.isExternal = false;
    const size_t row = static_cast<size_t>(player.currentIndex);
    player.trackIds.erase(player.trackIds.begin() + row);
    player.trackTitles.erase(player.trackTitles.begin() + row);
    player.trackDurations.erase(player.trackDurations.begin() + row);
    player.currentIndex = -1;
}
