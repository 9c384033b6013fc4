/*
 * Builds the start-up rows and swaps an embedded track in as the engine's loaded sound. A built-in
 * row's title doubles as its id, and loading uses that id to find the bytes, their size and the
 * row whose duration it rewrites.
 */
#include "audio/player_state.h"

#include "base/message_log.h"
#include "audio/duration_probe.h"
#include "audio/player_controller.h"

PlayerState& playerState() { return playerController().state; }

void resetPlayerState(PlayerState& state) {
    // Starting from a fresh value also drops added files, the chosen row, the volume and the
    // repeat flags.
    state = PlayerState{};
    state.builtInTracks = {
        {"Opening Theme by Velmora Ensemble", "2:29"},
        {"Second Light by The Quiet Engines", "3:43"},
        {"Tidal Glass by Tidal Glass", "3:29"},
    };
    for (const TrackEntry& track : state.builtInTracks)
        state.tracks.push_back({track.title, track.title, track.durationText, true});
}

bool loadEmbeddedTrack(const std::string& id) {
    AudioEngine& engine = audioEngine();
    if (!engine.system) {
        logMessage("FMOD system not initialized.");
        return false;
    }
    const auto data = embeddedTrackData().find(id);
    const auto size = embeddedTrackSizes().find(id);
    // Both maps must hold the id, since the bytes carry no size of their own.
    if (data == embeddedTrackData().end() || size == embeddedTrackSizes().end()) {
        logMessage("Audio ID not found: " + id);
        return false;
    }
    // The bytes are part of the program and never change: the sound reads
    // them in place instead of copying megabytes at every play.
    SndSound* loaded = nullptr;
    const SndResult result =
        sndSoundCreateFromStaticMemory(engine.system, data->second, size->second, &loaded);
    if (result != SND_OK) {
        logMessage("Failed to load " + id + ". FMOD error: " + std::to_string(static_cast<int>(result)));
        return false;
    }
    // The old sound goes only once the new one exists, so every failure above leaves engine.sound
    // untouched.
    sndSoundRelease(engine.sound);
    engine.sound = loaded;

    PlayerState& player = playerState();
    player.nowPlayingTitle = id;
    uint32_t lengthMs = 0;
    // An unreadable length doesn't fail the load; the row's text is then formatted from 0.
    if (sndSoundGetLengthMs(loaded, &lengthMs) != SND_OK)
        lengthMs = 0;
    for (TrackRecord& track : player.tracks) {
        if (track.builtIn && track.id == id) {
            track.durationText = formatDuration(lengthMs);
            break;
        }
    }
    logMessage(id + " loaded successfully.");
    return true;
}
