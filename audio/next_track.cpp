#include "audio/next_track.h"

#include <limits>
#include <string>

#include "audio/audio_engine.h"
#include "audio/embedded_tracks.h"
#include "audio/playback.h"
#include "audio/replay_gain.h"
#include "audio/track_tags.h"
#include "audio/player_context.h"
#include "audio/shuffle.h"
#include "base/message_log.h"

namespace {

// A track plays with a known length and is within the lead time of its end.
bool nearTheEnd(const PlayerState& player) {
    if (player.lengthMs == 0) return false;
    const uint32_t left = player.lengthMs > player.positionMs ? player.lengthMs - player.positionMs : 0;
    return left <= static_cast<uint32_t>(kNextTrackLeadSeconds * 1000.0);
}

// Hands the row's sound to the worker to open; finishNextOpening takes it.
void openNextOnWorker(PlayerController& c, const TrackRecord& row) {
    NextTrack& next = c.next;
    next.rowKey = row.key;
    next.follows = c.engine.channel;
    if (!row.builtIn && !row.missingReason.empty()) {
        next.failed = true;  // playing it says why, at the end
        return;
    }
    const uint64_t generation = next.generation;
    SndSystem* system = c.engine.system;
    auto mailbox = c.mailbox;
    auto wake = c.wake;
    std::function<void()> job;
    if (row.builtIn) {
        const auto data = embeddedTrackData().find(row.id);
        const auto size = embeddedTrackSizes().find(row.id);
        if (data == embeddedTrackData().end() || size == embeddedTrackSizes().end()) {
            next.failed = true;
            return;
        }
        const void* bytes = data->second;
        const size_t byteCount = size->second;
        job = [system, bytes, byteCount, generation, mailbox, wake] {
            NextOpened opened{generation, nullptr, {}};
            if (sndSoundCreateFromStaticMemory(system, bytes, byteCount, &opened.sound) != SND_OK)
                opened.sound = nullptr;
            mailbox->post(std::move(opened));
            if (wake) wake();
        };
    } else {
        job = [system, path = row.id, generation, mailbox, wake] {
            NextOpened opened{generation, nullptr, {}};
            if (sndSoundCreateFromFile(system, path.c_str(), &opened.sound) != SND_OK) opened.sound = nullptr;
            else opened.replayGain = readReplayGainTags(path);
            mailbox->post(std::move(opened));
            if (wake) wake();
        };
    }
    // Ahead of lengths still to measure: it is due within seconds.
    if (!submitToWorker(c.worker, std::move(job), JobOrder::First)) {
        next.failed = true;
        return;
    }
    next.opening = true;
}

}  // namespace

void dropNextTrack(PlayerController& c) {
    dropNextSound(c.engine);
    NextTrack& next = c.next;
    const uint64_t generation = next.generation + 1;
    next = NextTrack{};
    next.generation = generation;
}

void refreshNextTrack(PlayerController& c) {
    const PlayerState& player = c.state;
    NextTrack& next = c.next;
    // Opened to follow a channel that no longer plays this row: of no use.
    if (next.rowKey != 0 && next.follows != c.engine.channel) dropNextTrack(c);
    const bool playing = player.isPlaying && c.output == OutputState::Started && c.engine.system != nullptr &&
                         channelIsPlaying(c.engine.channel);
    if (!playing) {
        // A channel that ended with its successor waiting is taken over by
        // the update; anything else opened ahead is of no use.
        if (next.rowKey != 0 && !c.engine.nextChannel) dropNextTrack(c);
        return;
    }
    if (next.rowKey == 0 && !nearTheEnd(player)) return;
    const TrackEnd end = peekTrackEnd(c);
    const uint64_t wanted =
        end.kind == TrackEnd::Next ? player.tracks[static_cast<size_t>(end.row)].key : uint64_t{0};
    if (wanted == next.rowKey) return;  // up to date (a failed open is not tried again)
    dropNextTrack(c);
    if (wanted != 0) openNextOnWorker(c, player.tracks[static_cast<size_t>(end.row)]);
}

void finishNextOpening(PlayerController& c, NextOpened& opened) {
    NextTrack& next = c.next;
    SndSound* sound = opened.sound;
    opened.sound = nullptr;
    if (!next.opening || opened.generation != next.generation) {
        sndSoundRelease(sound);  // stale: the rules chose another row since
        return;
    }
    next.opening = false;
    next.replayGain = opened.replayGain;
    const float gain = replayGainFactorFor(c.state, next.replayGain);
    if (!sound || !linkNextSound(c.engine, sound, c.state.volume, gain, c.state.muted)) next.failed = true;
}

bool takeOverIfJoined(PlayerController& c) {
    if (!nextSoundHasTakenOver(c.engine)) return false;
    PlayerState& player = c.state;
    const uint64_t preparedKey = c.next.rowKey;
    // The rules decide at the join itself, as at any end of a track. They
    // chose this row when it was opened and are asked again at every
    // update, so they agree unless something changed in this very update.
    if (player.repeat) {
        dropNextTrack(c);
        onTrackFinished(c);
        return true;
    }
    const bool advanced = chooseRowAfterEnd(c);
    if (!advanced || player.tracks[static_cast<size_t>(player.currentIndex)].key != preparedKey) {
        dropNextTrack(c);
        stopPlayback(c);
        if (advanced) playSelected(c);
        return true;
    }
    // The channel that took over is kept out of the stop's reach.
    SndSound* sound = c.engine.nextSound;
    SndChannel channel = c.engine.nextChannel;
    const float gain = c.engine.nextTrackGain;
    const ReplayGainTags tags = c.next.replayGain;
    c.engine.nextSound = nullptr;
    c.engine.nextChannel = 0;
    stopPlayback(c);
    shuffleNoteStarted(c);
    c.engine.nextSound = sound;
    c.engine.nextChannel = channel;
    c.engine.nextTrackGain = gain;
    adoptNextSound(c.engine);
    c.playingGain = tags;
    const TrackRecord& row = player.tracks[static_cast<size_t>(player.currentIndex)];
    if (row.builtIn) noteEmbeddedTrackLoaded(c, row.id);
    else logMessage("Track loaded: " + row.id);
    logMessage("Sound is playing.");
    noteChosenRowPlaying(c);
    return true;
}

double secondsUntilNextTrackDue(const PlayerController& c) {
    const PlayerState& player = c.state;
    if (c.next.rowKey != 0 || player.lengthMs == 0 || !player.isPlaying) return std::numeric_limits<double>::infinity();
    const double left = player.lengthMs > player.positionMs ? (player.lengthMs - player.positionMs) / 1000.0 : 0.0;
    // Within the lead time every update and intent looks already.
    return left > kNextTrackLeadSeconds ? left - kNextTrackLeadSeconds : std::numeric_limits<double>::infinity();
}
