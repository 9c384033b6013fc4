// The characters a text needs from the fonts, read as Dear ImGui reads text
// when it draws it: each new one once, in order; whatever ImGui cannot draw
// as itself (bytes that are not UTF-8, characters beyond 16 bits) as U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/text_codepoints.h"

namespace {

// What the default font covers, roughly: printable ASCII and Latin-1.
CodepointSet latin1Known() {
    CodepointSet known;
    for (ImWchar c = 0x20; c <= 0xFF; ++c) known.add(c);
    return known;
}

std::vector<ImWchar> collect(const std::string& text, CodepointSet& known) {
    std::vector<ImWchar> fresh;
    collectNewCodepoints(text.data(), text.data() + text.size(), known, fresh);
    return fresh;
}

TEST(TextCodepoints, CollectsEachNewCharacterOnceAsImGuiDecodesIt) {
    const struct {
        const char* name;
        std::string text;
        std::vector<ImWchar> fresh;
    } cases[] = {
        {"ASCII", "Tidal Glass by Tidal Glass", {}},
        {"Latin-1 the font has", "Caf\xc3\xa9 \xc3\x97 2", {}},
        {"Cyrillic, repeats once", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80",
         {0x041F, 0x0440, 0x0438, 0x0432, 0x0435, 0x0442, 0x043C}},
        {"CJK between ASCII", "a\xe6\x9d\xb1" "b\xe4\xba\xac", {0x6771, 0x4EAC}},
        {"beyond 16 bits (an emoji)", "\xf0\x9f\x98\x80", {0xFFFD}},
        {"stray continuation byte", "a\x80" "b", {0xFFFD}},
        {"invalid lead byte", "\xff", {0xFFFD}},
        {"sequence cut by the end", "ok\xd0", {0xFFFD}},
        {"overlong slash", "\xc0\xaf", {0xFFFD}},
        {"surrogate half", "\xed\xa0\x80", {0xFFFD}},
        {"several faults, one U+FFFD", "\xff\xfe\xd0", {0xFFFD}},
        {"a NUL ends the text", std::string("\xd0\xb0\0\xd0\xb1", 5), {0x0430}},
    };
    for (const auto& c : cases) {
        CodepointSet known = latin1Known();
        EXPECT_EQ(collect(c.text, known), c.fresh) << c.name;
        // Everything collected is known now: the same text again adds nothing.
        EXPECT_TRUE(collect(c.text, known).empty()) << c.name;
    }
}

TEST(TextCodepoints, AsciiTheSetLacksIsCollectedToo) {
    CodepointSet known;  // nothing known: even ASCII is new
    EXPECT_EQ(collect("abca", known), (std::vector<ImWchar>{'a', 'b', 'c'}));
}

}  // namespace
