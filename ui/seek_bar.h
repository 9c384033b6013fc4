// The seek bar in the Audio Player's third row: shows how far the track has
// played and asks the player to seek on a click or a drag.
#pragma once

#include <cstdint>

struct PlayerState;

// The position a click or drag at `fraction` (0..1) of a track `lengthMs` long
// asks for, truncated to whole milliseconds.
uint32_t seekTargetMs(uint32_t lengthMs, float fraction);

// Draws nothing until a track has been played in this run.
void drawSeekBar(const PlayerState& player);
