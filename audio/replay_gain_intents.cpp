// The ReplayGain intents: the settings the Options menu changes, and the
// playing track's gain following them.
#include <cstdio>
#include <string>

#include "audio/audio_engine.h"
#include "audio/player_context.h"
#include "audio/player_intents.h"
#include "audio/replay_gain.h"
#include "base/message_log.h"

namespace {

// "+1.5 dB", "-3.0 dB", "0.0 dB".
std::string dbText(float db) {
    char text[32];
    std::snprintf(text, sizeof text, db > 0.0f ? "%+.1f dB" : "%.1f dB", static_cast<double>(db));
    return text;
}

// Takes `settings` as the player's, logs `line`, and moves the playing
// track to the factor they give it.
void applySettings(PlayerController& c, const ReplayGainSettings& settings, const std::string& line) {
    c.state.replayGain = settings;
    logMessage(line);
    // The channel of a track that has stopped refuses the change, and the
    // next start works its own factor out.
    setTrackGain(c.engine, replayGainFactorFor(c.state, c.playingGain), c.state.volume);
    setNextTrackGain(c.engine, replayGainFactorFor(c.state, c.next.replayGain), c.state.volume);
    playerChanged(c);
}

}  // namespace

void playerSetReplayGainMode(ReplayGainMode mode) {
    PlayerController& c = playerController();
    if (c.state.replayGain.mode == mode) return;
    ReplayGainSettings settings = c.state.replayGain;
    settings.mode = mode;
    applySettings(c, settings, std::string("ReplayGain mode set to ") + replayGainModeName(mode) + ".");
}

void playerSetReplayGainPreamp(float db) {
    PlayerController& c = playerController();
    ReplayGainSettings settings = c.state.replayGain;
    settings.preampDb = replayGainSettingDb(db);
    if (settings == c.state.replayGain) return;
    applySettings(c, settings, "ReplayGain preamp set to " + dbText(settings.preampDb) + ".");
}

void playerSetReplayGainUntagged(float db) {
    PlayerController& c = playerController();
    ReplayGainSettings settings = c.state.replayGain;
    settings.untaggedDb = replayGainSettingDb(db);
    if (settings == c.state.replayGain) return;
    applySettings(c, settings, "ReplayGain for untagged files set to " + dbText(settings.untaggedDb) + ".");
}

void playerSetReplayGainClipping(bool prevent) {
    PlayerController& c = playerController();
    if (c.state.replayGain.preventClipping == prevent) return;
    ReplayGainSettings settings = c.state.replayGain;
    settings.preventClipping = prevent;
    applySettings(c, settings,
                  prevent ? "ReplayGain clipping prevention enabled." : "ReplayGain clipping prevention disabled.");
}
