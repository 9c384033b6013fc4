// Which characters a UTF-8 text needs from the fonts, read the way Dear
// ImGui reads text when it draws it. Pure: no font, no context.
//
// Dear ImGui as Debian builds it keeps characters in 16 bits (no
// IMGUI_USE_WCHAR32), so it draws the Basic Multilingual Plane only: a
// character beyond it, like a byte sequence that is not UTF-8, is drawn as
// U+FFFD. Collecting with ImGui's own decoder keeps the two in step.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

// A set of characters (U+0000..U+FFFF), one bit each: 8 KB.
struct CodepointSet {
    std::vector<uint64_t> bits = std::vector<uint64_t>(65536 / 64);

    bool has(ImWchar c) const { return (bits[c >> 6] >> (c & 63)) & 1u; }
    void add(ImWchar c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
};

// Appends to `fresh`, in the order they come, the characters of
// [begin, end) that are not in `known`, and adds them to it. A NUL ends the
// text, as it ends ImGui's drawing. Text that is all ASCII costs one pass
// over its bytes and adds nothing unless `known` lacks an ASCII character.
void collectNewCodepoints(const char* begin, const char* end, CodepointSet& known, std::vector<ImWchar>& fresh);
