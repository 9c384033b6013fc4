// The three tracks built into the program: their titles and listed lengths,
// and their MP3 bytes. Private to audio/.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

// A row of the built-in table.
struct TrackEntry {
    const char* title;
    const char* durationText;  // "m:ss", until the track is first loaded and measured
};

inline constexpr std::array<TrackEntry, 3> kBuiltInTracks = {{
    {"Opening Theme by Velmora Ensemble", "2:29"},
    {"Second Light by The Quiet Engines", "3:43"},
    {"Tidal Glass by Tidal Glass", "3:29"},
}};

// Title -> first byte / byte count of the embedded MP3 data.
const std::map<std::string, const unsigned char*>& embeddedTrackData();
const std::map<std::string, uint64_t>& embeddedTrackSizes();
