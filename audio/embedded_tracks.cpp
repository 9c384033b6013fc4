// Lookup of the built-in tracks' MP3 bytes by title. The bytes themselves are
// put into the program by embedded_tracks.S; the sizes come from there too,
// so they always match the data the assembler included.
#include <cstdint>
#include <map>
#include <string>

#include "audio/embedded_tracks.h"

extern "C" {
// Defined in embedded_tracks.S: first byte and exact byte count of each file.
extern const unsigned char tessraOpeningThemeMp3[];
extern const uint64_t tessraOpeningThemeMp3Size;
extern const unsigned char tessraSecondLightMp3[];
extern const uint64_t tessraSecondLightMp3Size;
extern const unsigned char tessraTidalGlassMp3[];
extern const uint64_t tessraTidalGlassMp3Size;
}

const std::map<std::string, const unsigned char*>& embeddedTrackData() {
    static const std::map<std::string, const unsigned char*> data = {
        {"Opening Theme by Velmora Ensemble", tessraOpeningThemeMp3},
        {"Second Light by The Quiet Engines", tessraSecondLightMp3},
        {"Tidal Glass by Tidal Glass", tessraTidalGlassMp3},
    };
    return data;
}

const std::map<std::string, uint64_t>& embeddedTrackSizes() {
    static const std::map<std::string, uint64_t> sizes = {
        {"Opening Theme by Velmora Ensemble", tessraOpeningThemeMp3Size},
        {"Second Light by The Quiet Engines", tessraSecondLightMp3Size},
        {"Tidal Glass by Tidal Glass", tessraTidalGlassMp3Size},
    };
    return sizes;
}
