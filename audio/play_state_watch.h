// Notes in the message log when playback starts and stops, comparing each
// update's answer with the previous one's. A paused channel still counts as
// playing here. Program thread only.
#pragma once

struct PlayStateWatch {
    bool wasPlaying = false;  // the answer seen in the previous update
};

// Logs "Sound is playing in the background" on a false -> true change and
// "Sound has stopped" on true -> false, then remembers `playing`.
void notePlayState(PlayStateWatch& watch, bool playing);
