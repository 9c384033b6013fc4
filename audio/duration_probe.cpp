/*
 * Opens a sound just long enough to ask its length, then turns the milliseconds into display text.
 */
#include "audio/duration_probe.h"

#include <cstdio>

std::string formatDuration(uint32_t milliseconds) {
    // Minutes are not capped at 99, so 100 minutes and more read "100:00" on.
    char text[16];
    // 225900 ms gives 3 and 225 % 60 = 45, so "3:45"; the largest input, "71582:47", still fits.
    std::snprintf(text, sizeof text, "%u:%02u", milliseconds / 60000u, (milliseconds / 1000u) % 60u);
    return text;
}

bool probeLengthMs(SndSystem* system, const std::string& path, uint32_t& lengthMs) {
    lengthMs = 0;
    SndSound* probe = nullptr;
    if (system == nullptr || sndSoundCreateFromFile(system, path.c_str(), &probe) != SND_OK) return false;
    if (sndSoundGetLengthMs(probe, &lengthMs) != SND_OK) lengthMs = 0;
    // Runs even when the length query failed, so the probe never outlives the call.
    sndSoundRelease(probe);
    return true;
}

std::string probeDuration(SndSystem* system, const std::string& path) {
    uint32_t lengthMs = 0;
    return probeLengthMs(system, path, lengthMs) ? formatDuration(lengthMs) : "--:--";
}
