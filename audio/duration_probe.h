// Measuring and formatting track lengths. Private to audio/.
#pragma once

#include <cstdint>
#include <string>

#include "sound/sound.h"

// "m:ss" with truncated seconds; "100:00" and up for 100 minutes or more.
std::string formatDuration(uint32_t milliseconds);
// The file's length as formatDuration text, or "--:--" when it cannot be
// measured. Reads the file (all of an MP3 without a length tag), so it runs
// on a worker thread; `system` is the worker's own offline system.
std::string probeDuration(SndSystem* system, const std::string& path);
// The same as a number: true with the length in `lengthMs` (0 for a sound
// shorter than a millisecond), false when it cannot be measured.
bool probeLengthMs(SndSystem* system, const std::string& path, uint32_t& lengthMs);
