// Which rectangles a new frame repaints: real draw data from a Dear ImGui
// context without a renderer, compared with the frame before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/frame_damage.h"
#include "ui/panel_layout.h"
#include "ui/tests/headless_ui.h"
#include "ui/visualizer_bars.h"

namespace {

// What one test frame shows: a panel with a time text and the spectrum bars,
// and optionally a second window.
struct Picture {
    float levels[kSpectrumBarCount] = {};
    std::string time = "0:04";
    bool secondWindow = false;
    float seek = 0.5f;  // the seek line's value, 0..1
    float seekRounding = 0.0f;  // 0: a plain rectangle, as the seek bar draws it
    ImU32 seekColour = IM_COL32(100, 200, 250, 255);
};

// The seek line's row inside the panel, as lineSlider draws it.
constexpr float kSeekLeft = 20.0f, kSeekTop = 150.0f, kSeekWidth = 460.0f;

// Where the bars were drawn, in display pixels: left, top, bar width.
struct BarsPlace {
    float left = 0, top = 0, barWidth = 0;
};

FrameSnapshot draw(HeadlessUi& ui, const Picture& picture, BarsPlace* bars = nullptr) {
    FrameSnapshot snapshot;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 27), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
        ImGui::TextUnformatted(picture.time.c_str());
        ImGui::BeginChild("Bars", ImVec2(150, 45), true);
        if (bars != nullptr) {
            bars->left = ImGui::GetCursorScreenPos().x;
            bars->top = ImGui::GetCursorScreenPos().y;
            bars->barWidth = ImGui::GetContentRegionAvail().x / kSpectrumBarCount;
        }
        drawSpectrumBars(picture.levels);
        ImGui::EndChild();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(kSeekLeft, kSeekTop),
                                                  ImVec2(kSeekLeft + picture.seek * kSeekWidth, kSeekTop + 2),
                                                  picture.seekColour, picture.seekRounding);
        ImGui::End();
        if (picture.secondWindow) {
            ImGui::SetNextWindowPos(ImVec2(0, 227), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
            ImGui::Begin("Second", nullptr, ImGuiWindowFlags_NoResize);
            ImGui::TextUnformatted("a row");
            ImGui::End();
        }
    });
    snapshot = takeFrameSnapshot(*ImGui::GetDrawData());
    return snapshot;
}

bool covers(const std::vector<DamageRect>& rects, float x0, float y0, float x1, float y1) {
    for (const DamageRect& r : rects)
        if (r.x0 <= x0 && r.y0 <= y0 && r.x1 >= x1 && r.y1 >= y1) return true;
    return false;
}

int64_t totalArea(const std::vector<DamageRect>& rects) {
    int64_t sum = 0;
    for (const DamageRect& r : rects) sum += int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
    return sum;
}

TEST(FrameDamage, AnUnchangedFrameHasNoDamageAndTheFirstIsWhole) {
    HeadlessUi ui;
    Picture picture;
    picture.levels[3] = 0.5f;
    // ImGui settles its layout over the first frames (auto-fit, window order).
    for (int i = 0; i < 3; ++i) draw(ui, picture);
    const FrameSnapshot first = draw(ui, picture);
    const FrameSnapshot second = draw(ui, picture);
    EXPECT_TRUE(frameDamage(first, second).empty());
    EXPECT_EQ(frameDamage(FrameSnapshot{}, second), (std::vector<DamageRect>{{0, 0, 500, 427}}));
}

TEST(FrameDamage, AChangedBarRepaintsBetweenItsOldAndNewTopAndLittleElse) {
    const struct {
        const char* name;
        int bar;
        float before, after;
    } cases[] = {{"grows", 0, 0.2f, 0.9f}, {"shrinks", 7, 0.8f, 0.1f}, {"falls to nothing", 19, 0.5f, 0.0f},
                 {"rises from nothing", 12, 0.0f, 0.6f}};
    for (const auto& c : cases) {
        HeadlessUi ui;
        Picture picture;
        picture.levels[c.bar] = c.before;
        for (int i = 0; i < 3; ++i) draw(ui, picture);
        BarsPlace place;
        const FrameSnapshot before = draw(ui, picture, &place);
        picture.levels[c.bar] = c.after;
        const FrameSnapshot after = draw(ui, picture);

        const std::vector<DamageRect> damage = frameDamage(before, after);
        const float x0 = place.left + place.barWidth * static_cast<float>(c.bar);
        const float x1 = x0 + place.barWidth;
        // Between the old and the new top; below both, the bar is as it was.
        const float highest = place.top + kSpectrumBarHeight * (1.0f - std::max(c.before, c.after));
        const float lowest = place.top + kSpectrumBarHeight * (1.0f - std::min(c.before, c.after));
        EXPECT_TRUE(covers(damage, x0, highest, x1, lowest)) << c.name;
        // The bar and its neighbourhood, not the panel: under four bars' worth.
        EXPECT_LT(totalArea(damage), static_cast<int64_t>(4 * place.barWidth * (kSpectrumBarHeight + 4))) << c.name;
    }
}

// A line that moves a fraction of a pixel each frame, as the seek line does
// while a long track plays: a plain rectangle repaints only around its moving
// end; a rounded one (anti-aliased, its corners move), or one that also
// changes colour, repaints all of it.
TEST(FrameDamage, AGrowingLineRepaintsOnlyAroundItsEnd) {
    const struct {
        const char* name;
        float before, after, rounding;
        ImU32 colourAfter;
        bool onlyTheEnd;
    } cases[] = {{"grows", 0.900f, 0.902f, 0.0f, IM_COL32(100, 200, 250, 255), true},
                 {"shrinks", 0.500f, 0.300f, 0.0f, IM_COL32(100, 200, 250, 255), true},
                 {"rounded", 0.900f, 0.902f, 1.0f, IM_COL32(100, 200, 250, 255), false},
                 {"new colour", 0.900f, 0.902f, 0.0f, IM_COL32(250, 200, 100, 255), false}};
    for (const auto& c : cases) {
        HeadlessUi ui;
        Picture picture;
        picture.seek = c.before;
        picture.seekRounding = c.rounding;
        for (int i = 0; i < 3; ++i) draw(ui, picture);
        const FrameSnapshot before = draw(ui, picture);
        picture.seek = c.after;
        picture.seekColour = c.colourAfter;
        const FrameSnapshot after = draw(ui, picture);

        const std::vector<DamageRect> damage = frameDamage(before, after);
        const float oldEnd = kSeekLeft + c.before * kSeekWidth, newEnd = kSeekLeft + c.after * kSeekWidth;
        EXPECT_TRUE(covers(damage, std::min(oldEnd, newEnd), kSeekTop, std::max(oldEnd, newEnd), kSeekTop + 2))
            << c.name;
        const bool startRepainted = covers(damage, kSeekLeft, kSeekTop, kSeekLeft + 1, kSeekTop + 2);
        EXPECT_EQ(startRepainted, !c.onlyTheEnd) << c.name;
        if (c.onlyTheEnd) {
            // The strip between the ends, a pixel more around it.
            const float strip = std::abs(newEnd - oldEnd) + 4.0f;
            EXPECT_LE(totalArea(damage), static_cast<int64_t>(strip * 6.0f)) << c.name;
        }
    }
}

TEST(FrameDamage, TextWindowsAndTheDisplay) {
    Picture picture;
    FrameSnapshot opened;
    {
        HeadlessUi ui;
        for (int i = 0; i < 3; ++i) draw(ui, picture);
        const FrameSnapshot start = draw(ui, picture);

        // A new time text: its line, near the panel's top left.
        picture.time = "0:05";
        const FrameSnapshot ticked = draw(ui, picture);
        std::vector<DamageRect> damage = frameDamage(start, ticked);
        ASSERT_FALSE(damage.empty());
        for (const DamageRect& r : damage) {
            EXPECT_LT(r.x1, 60);
            EXPECT_GE(r.y0, 27);
            EXPECT_LT(r.y1, 60);
        }

        // A window that opens: what it covers, below the panel.
        picture.secondWindow = true;
        draw(ui, picture);  // its first frame is laid out but not shown
        opened = draw(ui, picture);
        damage = frameDamage(ticked, opened);
        EXPECT_TRUE(covers(damage, 0, 228, 500, 426));
    }

    // The same picture on a taller display: everything.
    HeadlessUi taller(500, 627);
    for (int i = 0; i < 4; ++i) draw(taller, picture);
    EXPECT_EQ(frameDamage(opened, draw(taller, picture)), (std::vector<DamageRect>{{0, 0, 500, 627}}));
}

TEST(FrameDamage, RectanglesMergeWhenNearAndStayFew) {
    const struct {
        const char* name;
        std::vector<DamageRect> added;
        std::vector<DamageRect> expected;
    } cases[] = {
        {"apart", {{0, 0, 10, 10}, {100, 100, 110, 110}}, {{0, 0, 10, 10}, {100, 100, 110, 110}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
        {"within the gap", {{0, 0, 10, 10}, {10 + kDamageMergeGap, 0, 30, 10}}, {{0, 0, 30, 10}}},
        {"just past the gap", {{0, 0, 10, 10}, {11 + kDamageMergeGap, 0, 30, 10}},
         {{0, 0, 10, 10}, {11 + kDamageMergeGap, 0, 30, 10}}},
        // A rectangle that bridges two others pulls both in.
        {"bridging", {{0, 0, 10, 10}, {40, 0, 50, 10}, {12, 0, 38, 10}}, {{0, 0, 50, 10}}},
    };
    for (const auto& c : cases) {
        std::vector<DamageRect> rects;
        for (const DamageRect& r : c.added) addDamage(rects, r);
        EXPECT_EQ(rects, c.expected) << c.name;
    }

    // Many scattered ones: no more than the cap, still covering every one.
    std::vector<DamageRect> rects;
    std::vector<DamageRect> added;
    for (int i = 0; i < 20; ++i) added.push_back({(i % 5) * 100, (i / 5) * 100, (i % 5) * 100 + 5, (i / 5) * 100 + 5});
    for (const DamageRect& r : added) addDamage(rects, r);
    EXPECT_LE(rects.size(), static_cast<size_t>(kMaxDamageRects));
    for (const DamageRect& r : added)
        EXPECT_TRUE(covers(rects, static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                           static_cast<float>(r.y1)));
}

// The presenter grows the box it put on the CPU from an empty one: an empty
// rectangle must not pull the box to the origin.
TEST(FrameDamage, TheBoundingBoxLeavesEmptyRectanglesOut) {
    const struct {
        const char* name;
        std::vector<DamageRect> rects;
        DamageRect expected;
    } cases[] = {
        {"none", {}, {}},
        {"only empty ones", {{}, {5, 5, 5, 9}}, {}},
        {"one", {{10, 20, 30, 40}}, {10, 20, 30, 40}},
        {"an empty one first", {{}, {10, 20, 30, 40}}, {10, 20, 30, 40}},
        {"an empty one between", {{10, 20, 30, 40}, {0, 0, 0, 0}, {50, 5, 60, 25}}, {10, 5, 60, 40}},
    };
    for (const auto& c : cases) EXPECT_EQ(boundingBox(c.rects), c.expected) << c.name;
}

}  // namespace
