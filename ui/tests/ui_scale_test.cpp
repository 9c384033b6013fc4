// The scaling arithmetic: the scale taken from what GLFW reports, lengths
// and the window's size at a scale, and a UI laid out again for a new scale.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>

#include "ui/tests/headless_ui.h"
#include "ui/ui_context.h"
#include "ui/ui_scale.h"
#include "ui/window_fit.h"

namespace {

TEST(UiScale, ReportedScalesAreHeldToAUsableRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x, y, scale;
    } cases[] = {
        {1.0f, 1.0f, 1.0f},   {2.0f, 2.0f, 2.0f},     {1.25f, 1.25f, 1.25f}, {1.5f, 2.0f, 2.0f},
        {0.25f, 0.25f, kSmallestUiScale}, {50.0f, 50.0f, kLargestUiScale}, {inf, inf, kLargestUiScale},
        {0.0f, 0.0f, 1.0f},   {-2.0f, -2.0f, 1.0f},   {nan, nan, 1.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(uiScaleFor(c.x, c.y), c.scale) << c.x << ", " << c.y;
}

TEST(UiScale, WindowSizeInPixelsFollowsTheScale) {
    const struct {
        float scale;
        bool list, console;
        int width, height;
    } cases[] = {
        {1.0f, false, false, 500, 227},  {1.0f, true, false, 500, 427},    {2.0f, false, false, 1000, 454},
        {2.0f, true, false, 1000, 854},  {2.0f, true, true, 1000, 1654},   {1.5f, false, false, 750, 341},
        {1.5f, true, false, 750, 641},   {1.25f, false, false, 625, 284},  {1.25f, true, false, 625, 534},
        {0.5f, false, false, 250, 114},
    };
    for (const auto& c : cases) {
        UiState state;
        state.showAudioLibrary = c.list;
        state.showDebugConsole = c.console;
        const WindowPixels pixels = fittedWindowPixels(state, c.scale);
        EXPECT_EQ(pixels.width, c.width) << c.scale << " list " << c.list << " console " << c.console;
        EXPECT_EQ(pixels.height, c.height) << c.scale << " list " << c.list << " console " << c.console;
    }
}

// The style and the font come from their unscaled values at every change,
// so going to 2 and back leaves exactly what 1 had; at 2 the font is
// rasterised at 26 pixels, twice the line height, and every size is doubled.
TEST(UiScale, AScaleChangeLaysTheUiOutAfreshEachTime) {
    HeadlessUi ui;
    setUiScale(1.0f);
    const ImGuiStyle atOne = ImGui::GetStyle();
    const float lineAtOne = ImGui::GetIO().Fonts->Fonts[0]->FontSize;
    EXPECT_EQ(lineAtOne, kUiFontUnits);

    for (float scale : {2.0f, 1.5f, 2.0f}) {
        setUiScale(scale);
        EXPECT_EQ(uiScale(), scale);
        EXPECT_EQ(uiPixels(227.0f), 227.0f * scale);
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ASSERT_EQ(atlas.Fonts.Size, 1);
        EXPECT_EQ(atlas.Fonts[0]->FontSize, kUiFontUnits * scale);
        EXPECT_NE(atlas.TexPixelsRGBA32, nullptr) << "the atlas is built for the renderer";
        const ImGuiStyle& style = ImGui::GetStyle();
        EXPECT_EQ(style.WindowPadding.x, std::floor(atOne.WindowPadding.x * scale));
        EXPECT_EQ(style.ItemSpacing.y, std::floor(atOne.ItemSpacing.y * scale));
        EXPECT_EQ(style.ScrollbarSize, std::floor(atOne.ScrollbarSize * scale));
    }
    // The glyphs' size shows in the text: "Play" at 2 is twice as wide.
    ImGui::NewFrame();
    const float wideAtTwo = ImGui::CalcTextSize("Play").x;
    ImGui::EndFrame();

    setUiScale(1.0f);
    const ImGuiStyle& back = ImGui::GetStyle();
    EXPECT_EQ(back.WindowPadding.x, atOne.WindowPadding.x);
    EXPECT_EQ(back.FramePadding.y, atOne.FramePadding.y);
    EXPECT_EQ(back.ItemSpacing.x, atOne.ItemSpacing.x);
    EXPECT_EQ(back.ScrollbarSize, atOne.ScrollbarSize);
    EXPECT_EQ(back.Colors[ImGuiCol_WindowBg].x, atOne.Colors[ImGuiCol_WindowBg].x);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, lineAtOne);
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::CalcTextSize("Play").x * 2.0f, wideAtTwo);
    ImGui::EndFrame();
}

}  // namespace
