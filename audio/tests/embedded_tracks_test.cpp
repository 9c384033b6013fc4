// The embedded tracks must be exactly the committed MP3 files: the sound
// library reads `embeddedTrackSizes` bytes from each data pointer, so a size
// past the data would read out of bounds and a short one would cut the track.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/embedded_tracks.h"

#ifndef TESSRA_ASSETS_DIR
#error "TESSRA_ASSETS_DIR must name the folder holding the built-in MP3 files"
#endif

namespace {

struct EmbeddedTrackCase {
    const char* title;
    const char* file;
};

const EmbeddedTrackCase kTracks[] = {
    {"Opening Theme by Velmora Ensemble", "opening_theme.mp3"},
    {"Second Light by The Quiet Engines", "second_light.mp3"},
    {"Tidal Glass by Tidal Glass", "tidal_glass.mp3"},
};

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

template <typename Map>
std::vector<std::string> keysOf(const Map& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

}  // namespace

// Both tables are keyed by exactly the built-in titles, the same ones the
// player's built-in rows use as ids, so every built-in row can be loaded.
TEST(EmbeddedTracks, TablesAreKeyedByTheBuiltInTitles) {
    const std::vector<std::string> expected = {kTracks[0].title, kTracks[1].title, kTracks[2].title};
    EXPECT_EQ(keysOf(embeddedTrackData()), expected);
    EXPECT_EQ(keysOf(embeddedTrackSizes()), expected);

    for (const TrackEntry& row : kBuiltInTracks) {
        EXPECT_EQ(embeddedTrackData().count(row.title), 1u) << row.title;
        EXPECT_EQ(embeddedTrackSizes().count(row.title), 1u) << row.title;
    }
}

TEST(EmbeddedTracks, EachTrackIsItsAssetFileByteForByte) {
    for (const EmbeddedTrackCase& track : kTracks) {
        SCOPED_TRACE(track.title);
        const std::vector<unsigned char> file = readFile(std::string(TESSRA_ASSETS_DIR) + "/" + track.file);
        ASSERT_FALSE(file.empty()) << "cannot read " << track.file;
        const auto data = embeddedTrackData().find(track.title);
        const auto size = embeddedTrackSizes().find(track.title);
        ASSERT_NE(data, embeddedTrackData().end());
        ASSERT_NE(size, embeddedTrackSizes().end());
        ASSERT_EQ(size->second, file.size());
        EXPECT_EQ(std::memcmp(data->second, file.data(), file.size()), 0);
    }
}
