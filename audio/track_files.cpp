/*
 * Names, appends and removes rows of added files in the track list of the PlayerState that
 * playerState() returns; a removal stops playback before its row goes.
 */
#include "audio/track_files.h"

#include "audio/duration_probe.h"
#include "audio/player_state.h"
#include "audio/playback.h"

std::string trackDisplayName(const std::string& path) {
    const std::string name = pathFileName(path);
    const size_t dot = name.find_last_of('.');
    // "live.set.flac" gives "live.set", and ".flac" gives an empty name.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void addTrack(const std::string& path) {
    PlayerState& player = playerState();
    player.tracks.push_back({path, trackDisplayName(path), probeDuration(path), false});
}

void removeSelectedAddedTrack() {
    PlayerState& player = playerState();
    if (!player.isExternal || player.currentIndex < kBuiltInTrackCount ||
        player.currentIndex >= static_cast<int32_t>(player.tracks.size()))
        return;
    stopPlayback();
    player.nowPlayingTitle = "No Track Loaded";
    player.selectedId.clear();
    player.isPlaying = false;
    player.isExternal = false;
    // The erase still reads currentIndex, so it is cleared only afterwards.
    player.tracks.erase(player.tracks.begin() + player.currentIndex);
    player.currentIndex = -1;
}
