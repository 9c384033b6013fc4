// The font atlas with the system's fonts behind Dear ImGui's default font:
// a title in another script draws its own glyphs (no "?", no box), a
// character no installed font has draws one box, and Latin-1 keeps its
// glyphs, pixels and metrics. Drawn text is read back from its quads: each
// glyph's quad samples the atlas at that glyph's texture coordinates.
// Uses the fonts scripts/install-deps.sh installs (fonts-dejavu-core,
// fonts-noto-cjk).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "ui/tests/headless_ui.h"
#include "ui/ui_fonts.h"

namespace {

ImFont& uiFont() { return *ImGui::GetIO().Fonts->Fonts[0]; }

// The atlas's coverage (0..255) at a pixel.
unsigned atlasAlpha(int x, int y) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return atlas.TexPixelsRGBA32[y * atlas.TexWidth + x] >> IM_COL32_A_SHIFT;
}

// A glyph's coverage, read from the atlas through its texture coordinates.
std::vector<unsigned> glyphPixels(const ImFontGlyph& glyph) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(atlas.TexWidth) + 0.5f);
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(atlas.TexHeight) + 0.5f);
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(atlas.TexWidth) + 0.5f);
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(atlas.TexHeight) + 0.5f);
    std::vector<unsigned> pixels;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) pixels.push_back(atlasAlpha(x, y));
    return pixels;
}

bool anyCoverage(const ImFontGlyph& glyph) {
    for (unsigned a : glyphPixels(glyph))
        if (a > 0) return true;
    return false;
}

const ImFontGlyph* glyphAt(const ImVec2& uv) {
    for (const ImFontGlyph& g : uiFont().Glyphs)
        if (g.Visible && g.Codepoint != '\t' && g.U0 == uv.x && g.V0 == uv.y) return &g;
    return nullptr;
}

std::vector<ImWchar> toWide(const std::u16string& text) { return {text.begin(), text.end()}; }

bool changed(const AtlasChange& change) { return change.rebuilt || change.dirtyBottom > change.dirtyTop; }

std::string utf8(ImWchar c) {
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, c);
    return bytes;
}

class UiFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fonts.drawing.threads = 0;  // each batch drawn as it is asked for
        buildUiFonts(fonts, kUiFontUnits);
    }

    // Notes the text and adds what it needs, as the frame loop does before a frame.
    AtlasChange addGlyphsFor(const std::string& text) {
        noteUiText(fonts, text.data(), text.data() + text.size());
        return addPendingGlyphs(fonts);
    }

    // The glyphs drawing `text` shows, in order (spaces draw nothing): the
    // glyph each quad samples, 0 for a quad that samples no glyph.
    std::vector<const ImFontGlyph*> drawnGlyphs(const std::string& text) {
        std::vector<ImDrawVert> vertices;
        ui.frame([&] {
            ImDrawList* list = ImGui::GetForegroundDrawList();
            const int before = list->VtxBuffer.Size;
            list->AddText(ImVec2(10, 10), IM_COL32_WHITE, text.data(), text.data() + text.size());
            vertices.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
        });
        std::vector<const ImFontGlyph*> drawn;
        for (size_t i = 0; i + 3 < vertices.size(); i += 4) drawn.push_back(glyphAt(vertices[i].uv));
        return drawn;
    }

    std::vector<ImWchar> drawnCodepoints(const std::string& text) {
        std::vector<ImWchar> codepoints;
        for (const ImFontGlyph* g : drawnGlyphs(text)) codepoints.push_back(g != nullptr ? static_cast<ImWchar>(g->Codepoint) : 0);
        return codepoints;
    }

    HeadlessUi ui;
    UiFonts fonts;
};

TEST_F(UiFontsTest, TitlesInOtherScriptsDrawTheirOwnGlyphs) {
    const struct {
        const char* title;
        std::u16string glyphs;  // what shows, spaces left out
    } cases[] = {
        {"Привет мир — Песня", u"Приветмир—Песня"},
        {"東京の夜", u"東京の夜"},
        {"Ελληνικά", u"Ελληνικά"},
        {"שלום", u"שלום"},    // drawn in storage order: no right-to-left
        {"مرحبا", u"مرحبا"},  // isolated forms: no shaping
        {"Café ♪ ★", u"Café♪★"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(changed(addGlyphsFor(c.title))) << c.title;
        EXPECT_EQ(drawnCodepoints(c.title), toWide(c.glyphs)) << c.title;
        for (const ImFontGlyph* g : drawnGlyphs(c.title)) {
            ASSERT_NE(g, nullptr) << c.title;
            EXPECT_TRUE(anyCoverage(*g)) << c.title << " U+" << std::hex << g->Codepoint;
        }
        // Known now: drawing it again adds nothing and builds nothing.
        const uint64_t generation = fonts.generation;
        EXPECT_FALSE(changed(addGlyphsFor(c.title))) << c.title;
        EXPECT_EQ(fonts.generation, generation) << c.title;
    }
    // Letters without descenders stand on the default font's baseline; an
    // ideograph, which reaches below it, stays inside the line.
    const float baseline = uiFont().FindGlyphNoFallback('H')->Y1;
    for (const ImWchar c : {0x041F, 0x0395, 0x05E9}) {
        const ImFontGlyph* g = uiFont().FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << "U+" << std::hex << c;
        EXPECT_NEAR(g->Y1, baseline, 1.0f) << "U+" << std::hex << c;
    }
    const ImFontGlyph* ideograph = uiFont().FindGlyphNoFallback(0x6771);
    ASSERT_NE(ideograph, nullptr);
    EXPECT_GT(ideograph->Y1, baseline);
    EXPECT_GE(ideograph->Y0, 0.0f);
    EXPECT_LE(ideograph->Y1, uiFont().FontSize);
    // No character here lacks a font: no box, "?" stays the fallback.
    EXPECT_FALSE(fonts.boxNeeded);
    EXPECT_EQ(uiFont().FallbackChar, '?');
}

TEST_F(UiFontsTest, ACharacterNoFontHasDrawsOneBox) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"unassigned U+0378", "a\u0378b"},
        {"not UTF-8", "a\xff" "b"},
        {"beyond 16 bits", "a\U0001F600b"},
    };
    // The box joins an atlas that already has other glyphs, in the room left.
    addGlyphsFor("東");
    for (const auto& c : cases) {
        EXPECT_FALSE(addGlyphsFor(c.text).rebuilt) << c.name;
        const std::vector<const ImFontGlyph*> drawn = drawnGlyphs(c.text);
        ASSERT_EQ(drawn.size(), 3u) << c.name;
        ASSERT_NE(drawn[1], nullptr) << c.name;
        EXPECT_EQ(drawn[1]->Codepoint, 0xFFFDu) << c.name;
        EXPECT_NE(drawn[1], uiFont().FindGlyphNoFallback('?')) << c.name;
        // An outline: the corner covered, the middle clear.
        const std::vector<unsigned> box = glyphPixels(*drawn[1]);
        const int width = static_cast<int>(drawn[1]->X1 - drawn[1]->X0);
        const int height = static_cast<int>(drawn[1]->Y1 - drawn[1]->Y0);
        ASSERT_EQ(box.size(), static_cast<size_t>(width * height)) << c.name;
        EXPECT_EQ(box.front(), 255u) << c.name;
        EXPECT_EQ(box[static_cast<size_t>(height / 2 * width + width / 2)], 0u) << c.name;
    }
}

TEST_F(UiFontsTest, Latin1KeepsTheDefaultFontsGlyphsPixelsAndMetrics) {
    // The reference: the atlas Dear ImGui builds by itself with its default
    // font, only as tall as it needs.
    ImGui::GetIO().Fonts->Clear();
    ImGui::GetIO().Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    struct Reference {
        ImFontGlyph glyph;
        std::vector<unsigned> pixels;
    };
    std::vector<Reference> reference;
    for (ImWchar c = 0x20; c <= 0xFF; ++c) {
        const ImFontGlyph* g = uiFont().FindGlyphNoFallback(c);
        reference.push_back(g != nullptr ? Reference{*g, glyphPixels(*g)} : Reference{});
    }
    const float fontSize = uiFont().FontSize, ascent = uiFont().Ascent, descent = uiFont().Descent;

    const auto expectLatin1AsReference = [&](const char* when) {
        EXPECT_EQ(uiFont().FontSize, fontSize) << when;
        EXPECT_EQ(uiFont().Ascent, ascent) << when;
        EXPECT_EQ(uiFont().Descent, descent) << when;
        for (ImWchar c = 0x20; c <= 0xFF; ++c) {
            const Reference& r = reference[c - 0x20];
            const ImFontGlyph* g = uiFont().FindGlyphNoFallback(c);
            ASSERT_EQ(g != nullptr, r.glyph.Codepoint == c) << when << " U+" << std::hex << c;
            if (g == nullptr) continue;
            EXPECT_EQ(g->X0, r.glyph.X0) << when << " U+" << std::hex << c;
            EXPECT_EQ(g->Y0, r.glyph.Y0) << when << " U+" << std::hex << c;
            EXPECT_EQ(g->X1, r.glyph.X1) << when << " U+" << std::hex << c;
            EXPECT_EQ(g->Y1, r.glyph.Y1) << when << " U+" << std::hex << c;
            EXPECT_EQ(g->AdvanceX, r.glyph.AdvanceX) << when << " U+" << std::hex << c;
            EXPECT_EQ(glyphPixels(*g), r.pixels) << when << " U+" << std::hex << c;
        }
    };

    buildUiFonts(fonts, kUiFontUnits);
    expectLatin1AsReference("built with nothing added");
    // Room is kept from the start: the first character from outside
    // Latin-1 goes in place, without a full build.
    EXPECT_FALSE(addGlyphsFor("Artist \u2013 Title").rebuilt);
    expectLatin1AsReference("with a dash added in place");

    addGlyphsFor("東京の夜 Привет \u0378 Ελληνικά …");
    expectLatin1AsReference("with other scripts and the box added");
}

// Every build leaves room; glyphs that come later go there without moving
// the others, and only their rows need uploading. Once the room is used up
// the atlas is built again, every glyph kept.
TEST_F(UiFontsTest, LaterGlyphsGoIntoRoomLeftUntilItRunsOut) {
    EXPECT_FALSE(addGlyphsFor("東").rebuilt);
    const ImFontGlyph first = *uiFont().FindGlyphNoFallback(0x6771);
    const std::vector<unsigned> firstPixels = glyphPixels(first);

    const AtlasChange added = addGlyphsFor("京");
    EXPECT_FALSE(added.rebuilt);
    const ImFontGlyph* second = uiFont().FindGlyphNoFallback(0x4EAC);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(anyCoverage(*second));
    const int secondTop = static_cast<int>(second->V0 * static_cast<float>(ImGui::GetIO().Fonts->TexHeight) + 0.5f);
    const int secondBottom = static_cast<int>(second->V1 * static_cast<float>(ImGui::GetIO().Fonts->TexHeight) + 0.5f);
    EXPECT_LE(added.dirtyTop, secondTop);
    EXPECT_GE(added.dirtyBottom, secondBottom);
    const ImFontGlyph* firstAgain = uiFont().FindGlyphNoFallback(0x6771);
    EXPECT_EQ(firstAgain->U0, first.U0);
    EXPECT_EQ(firstAgain->V0, first.V0);
    EXPECT_EQ(glyphPixels(*firstAgain), firstPixels);

    std::string many;
    for (ImWchar c = 0x5000; c < 0x5000 + 1500; ++c) many += utf8(c);
    EXPECT_TRUE(addGlyphsFor(many).rebuilt);
    // The build made room again.
    EXPECT_FALSE(addGlyphsFor("婀婁婂婃婄").rebuilt);
    for (ImWchar c : {ImWchar(0x6771), ImWchar(0x4EAC), ImWchar(0x5000), ImWchar(0x5000 + 1499)}) {
        const ImFontGlyph* g = uiFont().FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << "U+" << std::hex << c;
        EXPECT_TRUE(anyCoverage(*g)) << "U+" << std::hex << c;
    }
}

TEST_F(UiFontsTest, TheSizeIsOneParameterAndEveryGlyphFollowsIt) {
    addGlyphsFor("東");
    const ImFontGlyph small = *uiFont().FindGlyphNoFallback(0x6771);
    buildUiFonts(fonts, 2.0f * kUiFontUnits);
    EXPECT_EQ(uiFont().FontSize, 2.0f * kUiFontUnits);
    const ImFontGlyph* large = uiFont().FindGlyphNoFallback(0x6771);
    ASSERT_NE(large, nullptr);
    EXPECT_NEAR(large->Y1 - large->Y0, 2.0f * (small.Y1 - small.Y0), 2.0f);
    EXPECT_NEAR(large->AdvanceX, 2.0f * small.AdvanceX, 1.0f);
    EXPECT_TRUE(anyCoverage(*large));
}

// As the program runs it: glyphs drawn on their own thread come back at a
// later addPendingGlyphs, and the loop is woken when they are ready.
std::atomic<int> gWakes{0};

TEST(UiFontsDrawingThread, GlyphsComeBackLaterAndWakeTheLoop) {
    HeadlessUi ui;
    UiFonts fonts;
    fonts.drawing.wake = [] { ++gWakes; };
    buildUiFonts(fonts, kUiFontUnits);
    const std::string title = "東京の夜";
    noteUiText(fonts, title.data(), title.data() + title.size());
    addPendingGlyphs(fonts);
    EXPECT_TRUE(fonts.pending.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!drawnGlyphsWaiting(fonts.drawing) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(drawnGlyphsWaiting(fonts.drawing));
    EXPECT_EQ(gWakes.load(), 1);
    EXPECT_TRUE(changed(addPendingGlyphs(fonts)));
    EXPECT_EQ(fonts.inFlight, 0u);
    for (const ImWchar c : {0x6771, 0x4EAC, 0x306E, 0x591C}) EXPECT_NE(uiFont().FindGlyphNoFallback(c), nullptr);
}

}  // namespace
