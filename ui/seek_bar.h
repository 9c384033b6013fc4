// The seek bar in the Audio Player's third row: shows progress, seeks on click
// and drag, and is where the end of a track is noticed.
#pragma once

#include <cstdint>

// The position a click or drag at `fraction` (0..1) of a track `lengthMs` long
// asks for, truncated to whole milliseconds.
uint32_t seekTargetMs(uint32_t lengthMs, float fraction);

void drawSeekBar();
