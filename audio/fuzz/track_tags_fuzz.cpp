// libFuzzer target: bytes from anywhere read as a tagged file from memory
// (TagLib tells the type by content), and the same bytes as tag text. What
// comes out must be what the list may show: clean UTF-8 within the caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/track_tags.h"

namespace {

// A broken promise of the wrapper, not of the input: stop here so libFuzzer
// keeps the input.
void require(bool condition) {
    if (!condition) std::abort();
}

void requireShowable(const std::string& text) {
    require(text.size() <= kTagTextMaxBytes);
    require(cleanTagText(text) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TrackTags tags = readTrackTagsFromBytes(data, size);
    requireShowable(tags.title);
    requireShowable(tags.artist);
    requireShowable(tags.album);
    require(tags.trackNumber >= 0 && tags.trackNumber <= 99999);
    require(tags.year >= 0 && tags.year <= 9999);
    require(tags.cover.size() <= kCoverMaxBytes);

    requireShowable(cleanTagText(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
