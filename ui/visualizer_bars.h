// The 20-bar spectrum in the first column of the Audio Player's second row.
#pragma once

// Draws playerState().spectrumLevels as bars; each bar is also a slider the
// user can drag (the next spectrum read overwrites it while data flows).
void drawSpectrumBars();
