#include "audio/player_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/duration_probe.h"
#include "audio/playback.h"
#include "audio/track_files.h"
#include "base/message_log.h"

namespace {

PlayerController makeController() {
    PlayerController controller;
    resetPlayerState(controller.state);
    return controller;
}

void changed() { ++playerController().revision; }

bool channelIsPlaying(SndChannel channel) {
    bool playing = false;
    // A paused channel counts as playing; a stopped or parked one, or one that
    // answers nothing, does not.
    if (channel != 0) sndChannelIsPlaying(channel, &playing);
    return playing;
}

// Reads where the channel of the last play stands. A stopped channel answers
// nothing and reads 0.
void readPlayback(PlayerController& c) {
    PlayerState& player = c.state;
    AudioEngine& engine = c.engine;
    if (!engine.channel || !engine.sound) return;
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0;
    if (sndChannelGetPositionMs(engine.channel, &positionMs) != SND_OK) positionMs = 0;
    if (sndSoundGetLengthMs(engine.sound, &lengthMs) != SND_OK) lengthMs = 0;
    if (positionMs != player.positionMs || lengthMs != player.lengthMs) changed();
    player.positionMs = positionMs;
    player.lengthMs = lengthMs;
    player.elapsedSeconds = static_cast<float>(positionMs) / 1000.0f;
}

void readSpectrumLevels(PlayerState& player) {
    float levels[kSpectrumBarCount];
    std::memcpy(levels, player.spectrumLevels, sizeof levels);
    readSpectrum(levels);
    if (std::memcmp(levels, player.spectrumLevels, sizeof levels) != 0) {
        std::memcpy(player.spectrumLevels, levels, sizeof levels);
        changed();
    }
}

// Measures restored rows whose length is not known yet, for up to
// kProbeBudget per update, so a thousand remembered files neither hold up
// the start nor a frame. One row is measured each time whatever it costs.
constexpr std::chrono::milliseconds kProbeBudget{4};
// Files added at once are measured on the spot for up to this long; the rest
// are left to the updates' budget, so opening hundreds of files does not hold
// the program up.
constexpr std::chrono::milliseconds kAddProbeBudget{50};
// The shortest time playerSecondsUntilDue() reports while a track plays:
// about one mixer period.
constexpr double kShortestWaitSeconds = 0.005;

bool probePendingDurations(PlayerState& player) {
    const auto start = std::chrono::steady_clock::now();
    bool probed = false;
    for (TrackRecord& track : player.tracks) {
        if (!track.durationPending) continue;
        if (probed && std::chrono::steady_clock::now() - start >= kProbeBudget) break;
        track.durationText = probeDuration(track.id);
        track.durationPending = false;
        probed = true;
    }
    return probed;
}

bool durationsPending(const PlayerState& player) {
    return std::any_of(player.tracks.begin(), player.tracks.end(),
                       [](const TrackRecord& track) { return track.durationPending; });
}

// True for a track that plays or is paused, on a channel that answers: the
// one the pause control acts on. `paused` says which of the two.
bool trackIsPausable(bool& paused) {
    paused = false;
    const AudioEngine& engine = playerController().engine;
    return playerState().isPlaying && channelIsPlaying(engine.channel) &&
           sndChannelGetPaused(engine.channel, &paused) == SND_OK;
}

}  // namespace

PlayerController& playerController() {
    static PlayerController controller = makeController();
    return controller;
}

void initPlayer() { initAudioEngine(playerController().engine); }

void shutdownPlayer() { shutdownAudioEngine(); }

void playerUpdate() {
    PlayerController& c = playerController();
    const bool playing = channelIsPlaying(c.engine.channel);
    if (playing != c.watch.wasPlaying) changed();
    notePlayState(c.watch, playing);

    readPlayback(c);
    // Only a track that is playing can finish, and only once its channel has
    // stopped advancing. A stopped channel reads 0, and a sound shorter than
    // a millisecond has a length of 0: without both checks either would be
    // taken for an end in every update, stopping (or, with Repeat, seeking
    // and restarting the decoder) again each time.
    if (c.state.isPlaying && c.state.positionMs >= c.state.lengthMs && !channelIsPlaying(c.engine.channel)) {
        onTrackFinished();
        changed();
        readPlayback(c);
    }
    if (c.spectrumShown) readSpectrumLevels(c.state);
    if (probePendingDurations(c.state)) changed();
}

void playerSetSpectrumShown(bool shown) {
    PlayerController& c = playerController();
    if (shown && !c.spectrumShown) readSpectrumLevels(c.state);
    c.spectrumShown = shown;
}

bool playerNeedsFrames() { return audioNeedsFrames(); }

double playerSecondsUntilDue() {
    const PlayerController& c = playerController();
    if (channelIsPlaying(c.engine.channel) != c.watch.wasPlaying || durationsPending(c.state)) return 0.0;
    bool paused = true;
    if (!c.state.isPlaying || sndChannelGetPaused(c.engine.channel, &paused) != SND_OK || paused)
        return std::numeric_limits<double>::infinity();
    // A pass reads at least a millisecond below its length until it parks (a
    // parked one is due through the watch above); a looping one never ends,
    // but waking at its length costs nothing and keeps the loop simple. The
    // floor keeps a loop of a sound shorter than that (length 0) from being
    // due in every iteration.
    const uint32_t left = c.state.lengthMs > c.state.positionMs ? c.state.lengthMs - c.state.positionMs : 0;
    return std::max(static_cast<double>(left) / 1000.0, kShortestWaitSeconds);
}

uint64_t playerRevision() { return playerController().revision; }

void playerRestore(const PlayerRestore& restore) {
    PlayerState& player = playerState();
    for (const std::string& path : restore.trackPaths)
        player.tracks.push_back({path, trackDisplayName(path), "", false, true});
    player.volume = std::isnan(restore.volume) ? 0.5f : std::clamp(restore.volume, 0.0f, 1.0f);
    player.muted = restore.muted;
    player.repeat = restore.repeat;
    player.repeatAll = restore.repeatAll;
    changed();
}

bool playerPaused() {
    bool paused = false;
    return trackIsPausable(paused) && paused;
}

void playerChooseRow(int32_t row) {
    chooseRow(row);
    changed();
}

void playerPlayRow(int32_t row) {
    // Not a row: nothing to play (playSelected would play the row chosen before).
    if (row < 0 || row >= static_cast<int32_t>(playerState().tracks.size())) return;
    chooseRow(row);
    playSelected();
    changed();
}

void playerPlay() {
    logMessage("Play button clicked.");
    playSelected();
    changed();
}

void playerTogglePause() {
    togglePause();
    changed();
}

void playerPlayPause() {
    // A track that plays or is paused is paused or resumed; a parked or
    // stopped one is started again, as the Play button would.
    bool paused = false;
    if (trackIsPausable(paused)) {
        playerTogglePause();
        return;
    }
    playerPlay();
}

void playerResume() {
    bool paused = false;
    if (!trackIsPausable(paused)) {
        playerPlay();
        return;
    }
    if (paused) playerTogglePause();
    else changed();
}

void playerPause() {
    bool paused = false;
    if (trackIsPausable(paused) && !paused) playerTogglePause();
    else changed();
}

void playerStop() {
    stopPlayback();
    changed();
}

void playerNext() {
    nextTrack();
    changed();
}

void playerPrevious() {
    previousTrack();
    changed();
}

void playerSeekMs(uint32_t ms) {
    seekTo(ms);
    changed();
}

void playerSetVolume(float volume) {
    PlayerState& player = playerState();
    // NaN (a typed "nan") counts as silence rather than reaching the mixer.
    player.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    setVolume(player.volume);
    changed();
}

void playerSetMuted(bool muted) {
    if (playerState().muted != muted) playerToggleMute();
}

void playerToggleMute() {
    toggleMute();
    changed();
}

void playerToggleRepeat() {
    toggleRepeat();
    changed();
}

void playerToggleRepeatAll() {
    toggleRepeatAll();
    changed();
}

void playerAddFiles(const std::vector<std::string>& paths) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
        if (std::chrono::steady_clock::now() - start < kAddProbeBudget) {
            addTrack(path);
        } else {
            playerState().tracks.push_back({path, trackDisplayName(path), "", false, true});
        }
    }
    changed();
}

void playerOpenFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const auto firstNewRow = static_cast<int32_t>(playerState().tracks.size());
    playerAddFiles(paths);
    playerPlayRow(firstNewRow);
}

void playerRemoveChosenRow() {
    removeSelectedAddedTrack();
    changed();
}
