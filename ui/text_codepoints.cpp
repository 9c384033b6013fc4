#include "ui/text_codepoints.h"

#include <imgui_internal.h>

void collectNewCodepoints(const char* begin, const char* end, CodepointSet& known, std::vector<ImWchar>& fresh) {
    // Most titles and log lines are ASCII, which the default font has.
    const char* at = begin;
    while (at < end && static_cast<unsigned char>(*at) < 0x80 && *at != '\0' &&
           known.has(static_cast<ImWchar>(*at)))
        ++at;
    while (at < end && *at != '\0') {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, end);
        if (c == 0) break;
        // Beyond 16 bits ImGui has already made it U+FFFD; kept as a guard.
        const ImWchar ch = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(IM_UNICODE_CODEPOINT_INVALID);
        if (known.has(ch)) continue;
        known.add(ch);
        fresh.push_back(ch);
    }
}
