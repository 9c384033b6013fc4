/*
 * Logs a line only when the playing state flips; repeated equal answers log nothing.
 */
#include "audio/play_state_watch.h"

#include "base/message_log.h"

void notePlayState(PlayStateWatch& watch, bool playing) {
    if (playing && !watch.wasPlaying) logMessage("Sound is playing in the background");
    if (!playing && watch.wasPlaying) logMessage("Sound has stopped");
    watch.wasPlaying = playing;
}
