#include "audio/playback.h"

#include <algorithm>

#include "audio/audio_engine.h"
#include "audio/duration_probe.h"
#include "audio/embedded_tracks.h"
#include "audio/next_track.h"
#include "audio/player_context.h"
#include "audio/replay_gain.h"
#include "audio/shuffle.h"
#include "audio/track_list.h"
#include "audio/track_tags.h"
#include "base/message_log.h"

namespace {

int32_t rowCount(const PlayerController& c) { return static_cast<int32_t>(c.state.tracks.size()); }

// Makes `index` the chosen row without touching playback.
void pointAtRow(PlayerController& c, int32_t index) { c.state.currentIndex = index; }

// The open in flight, if any, will find itself stale.
void forgetOpening(PlayerController& c) {
    ++c.openGeneration;
    c.state.opening = false;
    c.openingPath.clear();
    c.playWhenStarted = false;
    c.startAtMs = 0;
    c.startPaused = false;
}

// Starts the engine's loaded sound as the chosen row's, at the gain its
// ReplayGain values `gain` come to, where the play in hand said (startAtMs,
// startPaused).
void startLoadedSound(PlayerController& c, const ReplayGainTags& gain) {
    PlayerState& player = c.state;
    c.playingGain = gain;
    c.engine.trackGain = replayGainFactorFor(player, gain);
    uint32_t startMs = c.startAtMs;
    const bool startPaused = c.startPaused;
    c.startAtMs = 0;
    c.startPaused = false;
    uint32_t lengthMs = 0;
    if (startMs > 0 && (sndSoundGetLengthMs(c.engine.sound, &lengthMs) != SND_OK || startMs >= lengthMs)) {
        logMessage("Resume position " + formatDuration(startMs) + " is past the end of " + chosenRowId(player) +
                   "; playing from the start.");
        startMs = 0;
    }
    if (!playLoadedSound(c.engine, player.volume, player.muted, startMs, startPaused)) return;  // stays chosen, stopped
    noteChosenRowPlaying(c);
    player.paused = startPaused;
    player.positionMs = startMs;
}

// The row after the chosen one when the list plays in order: with Repeat
// All the first after the last, with Play On none after the last; -1 for none.
int32_t rowAfterInOrder(const PlayerController& c) {
    const PlayerState& player = c.state;
    const int32_t next = player.currentIndex + 1;
    if (rowCount(c) == 0) return -1;
    if (player.repeatAll) return next >= rowCount(c) ? 0 : next;
    if (player.playOn && next < rowCount(c)) return next;
    return -1;
}

// Hands the file to the worker to open; finishOpening takes it from there.
void openOnWorker(PlayerController& c, const std::string& path) {
    forgetOpening(c);
    const uint64_t generation = c.openGeneration;
    SndSystem* system = c.engine.system;
    auto mailbox = c.mailbox;
    auto wake = c.wake;
    const bool queued = submitToWorker(c.worker, [system, path, generation, mailbox, wake] {
        SoundOpened opened{generation, path, nullptr, {}};
        if (sndSoundCreateFromFile(system, path.c_str(), &opened.sound) != SND_OK) opened.sound = nullptr;
        if (opened.sound != nullptr) opened.replayGain = readReplayGainTags(path);
        mailbox->post(std::move(opened));
        if (wake) wake();
    }, JobOrder::First);
    if (!queued) {
        // The worker is full of other files: the same as a file that will not open.
        logMessage("Failed to load track: " + path);
        logMessage("Failed to load external audio: " + path);
        return;
    }
    c.state.opening = true;
    c.openingPath = path;
}

}  // namespace

void noteChosenRowPlaying(PlayerController& c) {
    PlayerState& player = c.state;
    player.isPlaying = true;
    player.paused = false;
    player.seekBarShown = true;
    // It plays: whatever a start was resuming did not bring the player down.
    player.resumeTrying = false;
    sndChannelSetLoopMode(c.engine.channel, player.repeat ? SND_LOOP_NORMAL : SND_LOOP_OFF);
    logMessage(chosenRowId(player) + " is now playing.");
}

void stopPlayback(PlayerController& c) {
    forgetOpening(c);
    dropNextTrack(c);
    if (c.engine.channel) {
        sndChannelStop(c.engine.channel);
        logMessage("Sound stopped.");
    }
    PlayerState& player = c.state;
    player.isPlaying = false;
    player.paused = false;
    player.positionMs = 0;
    for (float& level : player.spectrumLevels) level = 0.0f;
    logMessage("Audio stopped and visualizer reset.");
}

void playSelected(PlayerController& c, StartPoint from) {
    PlayerState& player = c.state;
    if (player.isPlaying) stopPlayback(c);
    forgetOpening(c);
    if (player.currentIndex < 0) {
        logMessage("No audio selected.");
        return;
    }
    c.startAtMs = from.ms;
    c.startPaused = from.paused;
    if (c.output == OutputState::Starting) {
        // Played as soon as the output has started (see the controller).
        c.playWhenStarted = true;
        logMessage("Waiting for the sound output to start.");
        return;
    }
    shuffleNoteStarted(c);
    const TrackRecord& row = player.tracks[static_cast<size_t>(player.currentIndex)];
    if (!row.builtIn) {
        // A row whose file was not there when it was listed: said why, like
        // a file that does not open.
        if (!row.missingReason.empty()) {
            logMessage("Failed to load track: " + row.id + " (" + row.missingReason + ")");
            logMessage("Failed to load external audio: " + row.id);
            return;
        }
        if (!c.engine.system) {
            logMessage("Failed to load external audio: " + row.id);
            return;
        }
        openOnWorker(c, row.id);
        // The open forgot the place; it applies when the open comes back.
        c.startAtMs = c.state.opening ? from.ms : 0;
        c.startPaused = c.state.opening && from.paused;
        return;
    }
    // A built-in track that failed to load would otherwise replay whatever
    // sound the engine still holds under this row's name.
    if (!loadEmbeddedTrack(c, row.id)) return;
    startLoadedSound(c, ReplayGainTags{});  // the built-in tracks carry no gain
}

void finishOpening(PlayerController& c, SoundOpened& opened) {
    if (!c.state.opening || opened.generation != c.openGeneration) {
        sndSoundRelease(opened.sound);  // stale: the user moved on
        opened.sound = nullptr;
        return;
    }
    c.state.opening = false;
    c.openingPath.clear();
    if (opened.sound == nullptr) {
        logMessage("Failed to load track: " + opened.path);
        logMessage("Failed to load external audio: " + opened.path);
        return;
    }
    replaceLoadedSound(c.engine, opened.sound);
    opened.sound = nullptr;
    logMessage("Track loaded: " + opened.path);
    startLoadedSound(c, opened.replayGain);
}

bool loadEmbeddedTrack(PlayerController& c, const std::string& id) {
    AudioEngine& engine = c.engine;
    if (!engine.system) {
        logMessage("FMOD system not initialized.");
        return false;
    }
    const auto data = embeddedTrackData().find(id);
    const auto size = embeddedTrackSizes().find(id);
    if (data == embeddedTrackData().end() || size == embeddedTrackSizes().end()) {
        logMessage("Audio ID not found: " + id);
        return false;
    }
    // The bytes are part of the program and never change: the sound reads
    // them in place instead of copying megabytes at every play.
    SndSound* loaded = nullptr;
    const SndResult result = sndSoundCreateFromStaticMemory(engine.system, data->second, size->second, &loaded);
    if (result != SND_OK) {
        logMessage("Failed to load " + id + ". FMOD error: " + std::to_string(static_cast<int>(result)));
        return false;
    }
    replaceLoadedSound(engine, loaded);
    noteEmbeddedTrackLoaded(c, id);
    return true;
}

void noteEmbeddedTrackLoaded(PlayerController& c, const std::string& id) {
    uint32_t lengthMs = 0;
    if (sndSoundGetLengthMs(c.engine.sound, &lengthMs) != SND_OK) lengthMs = 0;
    // Usually the chosen row; a sorted list may have put it anywhere, so the
    // search (of a long list) is only the fallback.
    std::vector<TrackRecord>& rows = c.state.tracks;
    const int32_t chosen = c.state.currentIndex;
    const bool chosenIsIt = chosen >= 0 && chosen < rowCount(c) && rows[static_cast<size_t>(chosen)].builtIn &&
                            rows[static_cast<size_t>(chosen)].id == id;
    auto track = chosenIsIt ? rows.begin() + chosen
                            : std::find_if(rows.begin(), rows.end(),
                                           [&id](const TrackRecord& t) { return t.builtIn && t.id == id; });
    if (track != rows.end()) track->durationText = formatDuration(lengthMs);
    logMessage(id + " loaded successfully.");
}

void chooseRow(PlayerController& c, int32_t index) {
    if (index < 0 || index >= rowCount(c)) return;
    pointAtRow(c, index);
    stopPlayback(c);
}

void nextTrack(PlayerController& c) {
    PlayerState& player = c.state;
    if (rowCount(c) == 0) return;
    logMessage("Current track index (before Next): " + std::to_string(player.currentIndex));
    if (player.shuffle) {
        chooseShuffleNext(c, false);
    } else {
        const int64_t next = (static_cast<int64_t>(player.currentIndex) + 1) % rowCount(c);
        pointAtRow(c, static_cast<int32_t>(next));
    }
    logMessage("Current track index (after Next): " + std::to_string(player.currentIndex));
    stopPlayback(c);
    playSelected(c);
}

void previousTrack(PlayerController& c) {
    PlayerState& player = c.state;
    if (rowCount(c) == 0) return;
    logMessage("Current track index (before Previous): " + std::to_string(player.currentIndex));
    if (player.shuffle) {
        chooseShufflePrevious(c);
    } else {
        int32_t previous = player.currentIndex - 1;
        if (previous < 0) previous = rowCount(c) - 1;
        pointAtRow(c, previous);
    }
    logMessage("Current track index (after Previous): " + std::to_string(player.currentIndex));
    stopPlayback(c);
    playSelected(c);
}

TrackEnd peekTrackEnd(PlayerController& c) {
    const PlayerState& player = c.state;
    if (player.repeat) return {TrackEnd::Loop, player.currentIndex};
    // A shuffled pass plays on by itself; its end stops unless Repeat All.
    const int32_t row = player.shuffle ? shuffleRowAfterEnd(c) : rowAfterInOrder(c);
    return row >= 0 ? TrackEnd{TrackEnd::Next, row} : TrackEnd{TrackEnd::Stop, -1};
}

bool chooseRowAfterEnd(PlayerController& c) {
    if (c.state.shuffle) return chooseShuffleNext(c, true);
    const int32_t next = rowAfterInOrder(c);
    if (next < 0) return false;
    pointAtRow(c, next);
    return true;
}

void onTrackFinished(PlayerController& c) {
    if (c.state.repeat) {
        seekTo(c, 0);
        return;
    }
    if (!chooseRowAfterEnd(c)) {
        stopPlayback(c);
        return;
    }
    stopPlayback(c);
    playSelected(c);
}

void seekTo(PlayerController& c, uint32_t ms) {
    if (c.engine.channel) sndChannelSetPositionMs(c.engine.channel, ms);
}

void toggleRepeat(PlayerController& c) {
    PlayerState& player = c.state;
    player.repeat = !player.repeat;
    logMessage(player.repeat ? "Repeat mode enabled." : "Repeat mode disabled.");
}

void toggleRepeatAll(PlayerController& c) {
    PlayerState& player = c.state;
    player.repeatAll = !player.repeatAll;
    logMessage(player.repeatAll ? "Repeat all mode enabled." : "Repeat all mode disabled.");
}

void setShuffle(PlayerController& c, bool on) {
    PlayerState& player = c.state;
    if (player.shuffle == on) return;
    player.shuffle = on;
    forgetShufflePass(c);
    logMessage(on ? "Shuffle enabled." : "Shuffle disabled.");
}

void setPlayOn(PlayerController& c, bool on) {
    PlayerState& player = c.state;
    if (player.playOn == on) return;
    player.playOn = on;
    logMessage(on ? "Play On enabled." : "Play On disabled.");
}

void setResumeAtStart(PlayerController& c, bool on) {
    PlayerState& player = c.state;
    if (player.resumeAtStart == on) return;
    player.resumeAtStart = on;
    logMessage(on ? "Resume at Start enabled." : "Resume at Start disabled.");
}

void addTrack(PlayerController& c, const std::string& path, uint64_t addId) {
    PlayerController::ListedPath& listed = c.listedPaths[path];
    if (listed.rows++ == 0) listed.addId = addId;
    TrackRecord row;
    row.id = path;
    row.title = trackDisplayName(path);
    row.durationPending = true;
    row.key = c.nextRowKey++;
    c.toMeasure.push_back(row.key);
    shuffleRowAdded(c, row.key);
    c.state.tracks.push_back(std::move(row));
    noteRowsAppended(c, c.state.tracks.size() - 1);
}

void removeSelectedAddedTrack(PlayerController& c) {
    PlayerState& player = c.state;
    if (!chosenRowIsAdded(player)) return;
    stopPlayback(c);
    player.isPlaying = false;
    const int32_t removed = player.currentIndex;
    forgetListedRow(c, player.tracks[static_cast<size_t>(removed)]);
    player.tracks.erase(player.tracks.begin() + removed);
    player.currentIndex = -1;
    noteRowRemoved(c, removed);
}

std::string trackDisplayName(const std::string& path) {
    const std::string name = pathFileName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string rowTitleOf(const std::string& path, const std::string& tagTitle, const std::string& artist) {
    if (tagTitle.empty()) return trackDisplayName(path);
    if (artist.empty()) return tagTitle;
    return artist + " \xE2\x80\x93 " + tagTitle;  // U+2013 EN DASH
}

std::string pathFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathStem(const std::string& path) {
    const std::string name = pathFileName(path);
    if (name == "." || name == "..") return name;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}
