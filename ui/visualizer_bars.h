// The 20-bar spectrum in the first column of the Audio Player's second row.
#pragma once

#include "audio/player_view.h"

// Draws the levels (0..1) as bars. Each bar is also a slider the user can
// drag; what it is dragged to lasts only for the frame, since the levels are
// the spectrum's and the next read sets them again.
void drawSpectrumBars(const float levels[kSpectrumBarCount]);
