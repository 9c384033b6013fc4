// The CPU painting of UI frames against Mesa's software rasteriser drawing
// the same Dear ImGui frame through the GL back-end, pixel for pixel, and the
// presenter choosing between the two.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/cpu_paint.h"
#include "ui/frame_presenter.h"
#include "ui/panel_layout.h"
#include "ui/tests/headless_ui.h"
#include "ui/ui_fonts.h"
#include "ui/ui_layer.h"
#include "ui/ui_scale.h"
#include "ui/visualizer_bars.h"

// Last: Xlib's macros (None) would clash with names in our headers.
#include "tests/harness/gl_test_context.h"

namespace {

constexpr int kWidth = 500, kHeight = 240;
constexpr uint32_t kBackground = 0x333333;  // glClearColor(0.2, 0.2, 0.2)

// What one test frame shows: a bordered panel with text and the spectrum,
// shapes and text at sub-pixel offsets that test the driver's rules at their
// edges, and optionally something the CPU does not paint.
struct Picture {
    float levels[kSpectrumBarCount] = {};
    float edge = 0.0f;  // added to the extra shapes' coordinates
    enum class Foreign { Nothing, OtherTexture, UserCallback } foreign = Foreign::Nothing;
};

// Where the foreign item lies, in display pixels.
constexpr DamageRect kForeignPlace{300, 185, 340, 205};

// Where the bars were drawn, in display pixels.
DamageRect gBars;

void drawPicture(const Picture& picture) {
    ImGui::SetNextWindowPos(ImVec2(0, 27), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    ImGui::TextUnformatted("0:04");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    gBars = {static_cast<int>(at.x) - 2, static_cast<int>(at.y) - 2,
             static_cast<int>(at.x + ImGui::GetContentRegionAvail().x) + 2,
             static_cast<int>(at.y + uiPixels(kSpectrumBarHeight)) + 2};
    drawSpectrumBars(picture.levels);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float e = picture.edge;
    list->AddRectFilled(ImVec2(20 + e, 120 + e), ImVec2(60.5f + e, 130.5f + e), IM_COL32(250, 120, 40, 200));
    list->AddRectFilled(ImVec2(80 + e, 120 + e), ImVec2(120 + e, 140 + e), IM_COL32(40, 200, 90, 255), 4.0f);
    list->AddTriangleFilled(ImVec2(140 + e, 120), ImVec2(180, 150 + e), ImVec2(150.25f, 160), IM_COL32(255, 255, 255, 120));
    list->AddCircleFilled(ImVec2(220 + e, 140 + e), 14.3f, IM_COL32(10, 90, 230, 255));
    list->AddText(ImVec2(270 + e, 125 + e), IM_COL32(230, 230, 230, 255), "Opening Theme 0:04");
    const ImVec2 foreign(static_cast<float>(kForeignPlace.x0), static_cast<float>(kForeignPlace.y0));
    const ImVec2 foreignEnd(static_cast<float>(kForeignPlace.x1), static_cast<float>(kForeignPlace.y1));
    if (picture.foreign == Picture::Foreign::OtherTexture) list->AddImage(reinterpret_cast<ImTextureID>(intptr_t{4242}), foreign, foreignEnd);
    if (picture.foreign == Picture::Foreign::UserCallback) {
        list->PushClipRect(foreign, foreignEnd);
        list->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
        list->PopClipRect();
    }
    ImGui::End();
}

class CpuPaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        contextOpen_ = openGlTestContext(context_, error);
        if (!contextOpen_) {
            contextError_ = error;
            return;
        }
        // A window of its own at the frame's size: the driver learns a
        // window's size when it is made current.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(kWidth, kHeight, "cpu paint", nullptr, context_.window);
        if (window_ == nullptr) {
            contextOpen_ = false;
            contextError_ = "no window for the frame";
            return;
        }
        glfwMakeContextCurrent(window_);
    }
    static void TearDownTestSuite() {
        if (window_ != nullptr) glfwDestroyWindow(window_);
        window_ = nullptr;
        closeGlTestContext(context_);
    }

    void SetUp() override {
        ASSERT_TRUE(contextOpen_) << contextError_;
        ui_ = std::make_unique<HeadlessUi>(static_cast<float>(kWidth), static_cast<float>(kHeight));
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
        ImGui_ImplOpenGL3_NewFrame();  // makes the font texture
    }
    void TearDown() override {
        ImGui_ImplOpenGL3_Shutdown();
        ui_.reset();
    }

    void frame(const Picture& picture) {
        for (int i = 0; i < 3; ++i) ui_->frame([&] { drawPicture(picture); });
    }

    // The whole frame drawn by the driver, top row first, 0x00RRGGBB.
    std::vector<uint32_t> drawnByDriver() {
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
                out[static_cast<size_t>(y) * kWidth + x] = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
            }
        return out;
    }

    static AtlasImage atlas() {
        ImFontAtlas& a = *ImGui::GetIO().Fonts;
        return {a.TexID, a.TexPixelsRGBA32, a.TexWidth, a.TexHeight, a.TexUvWhitePixel};
    }

    static GlTestContext context_;
    static GLFWwindow* window_;
    static bool contextOpen_;
    static std::string contextError_;
    std::unique_ptr<HeadlessUi> ui_;
};

GlTestContext CpuPaint::context_;
GLFWwindow* CpuPaint::window_ = nullptr;
bool CpuPaint::contextOpen_ = false;
std::string CpuPaint::contextError_;

struct Difference {
    int pixels = 0;   // pixels that differ at all
    int largest = 0;  // the largest difference in one channel, 0..255
    std::string first;
};

Difference compare(const std::vector<uint32_t>& whole, const DamageRect& r, const std::vector<uint32_t>& part) {
    Difference d;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint32_t a = whole[static_cast<size_t>(y) * kWidth + x];
            const uint32_t b = part[static_cast<size_t>(y - r.y0) * static_cast<size_t>(r.x1 - r.x0) + (x - r.x0)];
            if (a == b) continue;
            ++d.pixels;
            for (int s = 0; s < 24; s += 8)
                d.largest = std::max(d.largest, std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)));
            if (d.first.empty()) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): driver %06x, painted %06x", x, y, a, b);
                d.first = text;
            }
        }
    return d;
}

// Glyphs added for titles in other scripts reach the driver's texture, both
// when they go into the room the atlas keeps (the first titles) and when it
// is built anew (a title with more new characters than that room holds): the
// driver draws each title as the CPU paints it from the atlas's own pixels.
TEST_F(CpuPaint, GlyphsAddedForNewTitlesReachTheDriversTexture) {
    UiFonts fonts;
    fonts.drawing.threads = 0;  // drawn as asked for
    const bool textureMade = ImGui::GetIO().Fonts->TexID != nullptr;
    buildUiFonts(fonts, kUiFontUnits);
    uploadAtlasChange(AtlasChange{true, 0, 0}, textureMade);
    bool rebuilt = false, inPlace = false;
    // More new characters than the room kept holds: the atlas is built again.
    std::string many = "東京 ";
    for (char32_t c = 0x5000; c < 0x5000 + 120; ++c) {
        const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        many.append(bytes, 3);
    }
    for (const std::string title : {std::string("Привет мир — Песня"), std::string("東京の夜 Ελληνικά"), many}) {
        noteUiText(fonts, title.data(), title.data() + title.size());
        const AtlasChange change = addPendingGlyphs(fonts);
        rebuilt = rebuilt || change.rebuilt;
        inPlace = inPlace || (!change.rebuilt && change.dirtyBottom > change.dirtyTop);
        uploadAtlasChange(change, true);
        for (int i = 0; i < 3; ++i)
            ui_->frame([&] { ImGui::GetForegroundDrawList()->AddText(ImVec2(20, 20), IM_COL32(230, 230, 230, 255), title.c_str()); });
        const std::vector<uint32_t> whole = drawnByDriver();
        const DamageRect r{10, 10, 250, 40};
        std::vector<uint32_t> part;
        ASSERT_TRUE(paintOnCpu(*ImGui::GetDrawData(), r, kBackground, atlas(), part)) << title;
        const Difference d = compare(whole, r, part);
        EXPECT_LE(d.largest, 1) << title << ": " << d.first;
        EXPECT_GT(std::count_if(part.begin(), part.end(), [](uint32_t p) { return p != kBackground; }), 100) << title;
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_TRUE(inPlace);
}

// The spectrum at many heights and the shapes at many sub-pixel offsets:
// painted on the CPU, each rectangle matches the driver's whole frame there.
// Where a shape's edge leaves a pixel's colour exactly halfway between two
// 8-bit values, the driver's float arithmetic may round it either way, so a
// difference of one step is allowed in a few pixels; nothing larger.
TEST_F(CpuPaint, MatchesTheDriverAcrossBarHeightsAndSubpixelEdges) {
    const struct {
        const char* name;
        float levels[3];  // repeated across the bars, each bar a little lower than the last
    } cases[] = {{"empty, half and full", {0.0f, 0.5f, 1.0f}},
                 {"uneven", {0.13f, 0.77f, 0.333f}},
                 {"near the ends", {0.02f, 0.98f, 0.5041f}}};
    for (const auto& c : cases) {
        int painted = 0;
        Difference all;
        for (int step = 0; step < 24; ++step) {
            Picture picture;
            for (int i = 0; i < kSpectrumBarCount; ++i)
                picture.levels[i] = c.levels[i % 3] * (1.0f - 0.01f * static_cast<float>(i));
            picture.edge = 0.0417f * static_cast<float>(step);  // halves and quarters among them
            frame(picture);
            const std::vector<uint32_t> whole = drawnByDriver();
            for (const DamageRect& r : {gBars, DamageRect{10, 110, 420, 170}, DamageRect{0, 0, kWidth, kHeight}}) {
                std::vector<uint32_t> part;
                ASSERT_TRUE(paintOnCpu(*ImGui::GetDrawData(), r, kBackground, atlas(), part)) << c.name;
                const Difference d = compare(whole, r, part);
                painted += (r.x1 - r.x0) * (r.y1 - r.y0);
                all.pixels += d.pixels;
                all.largest = std::max(all.largest, d.largest);
                if (all.first.empty()) all.first = d.first;
            }
        }
        EXPECT_LE(all.largest, 1) << c.name << ": " << all.first;
        EXPECT_LT(all.pixels, painted / 10000) << c.name << ": " << all.first;
    }
}

// At a scale other than 1 the UI is drawn with a font rasterised larger and
// every style size scaled, in the same pixels the driver draws: the CPU
// paints those frames too, and matches the driver as at 1.
TEST_F(CpuPaint, MatchesTheDriverAtOtherScales) {
    for (float scale : {2.0f, 1.5f}) {
        setUiScale(scale);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ASSERT_TRUE(ImGui_ImplOpenGL3_CreateFontsTexture());
        int painted = 0;
        Difference all;
        for (int step = 0; step < 6; ++step) {
            Picture picture;
            for (int i = 0; i < kSpectrumBarCount; ++i) picture.levels[i] = 0.05f * static_cast<float>((i * 7 + step) % 20);
            picture.edge = 0.1668f * static_cast<float>(step);  // sixths of a pixel, none on a half
            frame(picture);
            const std::vector<uint32_t> whole = drawnByDriver();
            for (const DamageRect& r : {gBars, DamageRect{0, 0, kWidth, kHeight}}) {
                std::vector<uint32_t> part;
                ASSERT_TRUE(paintOnCpu(*ImGui::GetDrawData(), r, kBackground, atlas(), part)) << scale;
                const Difference d = compare(whole, r, part);
                painted += (r.x1 - r.x0) * (r.y1 - r.y0);
                all.pixels += d.pixels;
                all.largest = std::max(all.largest, d.largest);
                if (all.first.empty()) all.first = d.first;
            }
        }
        EXPECT_LE(all.largest, 1) << "scale " << scale << ": " << all.first;
        EXPECT_LT(all.pixels, painted / 10000) << "scale " << scale << ": " << all.first;
    }
}

// Another texture, or a draw through a user callback, is refused where it
// lies; the rest of the frame is painted.
TEST_F(CpuPaint, RefusesWhatItCannotDrawOnlyWhereItLies) {
    for (const auto foreign : {Picture::Foreign::OtherTexture, Picture::Foreign::UserCallback}) {
        Picture picture;
        picture.foreign = foreign;
        frame(picture);
        std::vector<uint32_t> part;
        EXPECT_FALSE(paintOnCpu(*ImGui::GetDrawData(), kForeignPlace, kBackground, atlas(), part));
        EXPECT_FALSE(paintOnCpu(*ImGui::GetDrawData(), DamageRect{0, 0, kWidth, kHeight}, kBackground, atlas(), part));
        EXPECT_TRUE(paintOnCpu(*ImGui::GetDrawData(), gBars, kBackground, atlas(), part));
    }
}

// Small changes are painted on the CPU; once the picture stops changing one
// GL frame draws what the CPU put, and then nothing is presented. Something
// the CPU cannot paint sends the frame to GL, which also takes back what the
// CPU had put.
TEST_F(CpuPaint, ThePresenterPaintsChangesOnTheCpuAndLeavesAStillPictureToGl) {
    initFramePresenter(window_);
    const UiBackground background{[] {
                                      glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
                                      glClear(GL_COLOR_BUFFER_BIT);
                                  },
                                  {0.2f, 0.2f, 0.2f}};
    Picture picture;
    const struct {
        const char* step;
        float level;  // bar 3's level
        Picture::Foreign foreign;
        PresentOutcome expected;
        bool cpuPixelsAfter;
    } steps[] = {
        {"first frame", 0.2f, Picture::Foreign::Nothing, PresentOutcome::Whole, false},
        {"first frame at its size", 0.2f, Picture::Foreign::Nothing, PresentOutcome::Whole, false},
        {"a bar moves", 0.6f, Picture::Foreign::Nothing, PresentOutcome::PaintedOnCpu, true},
        {"it moves again", 0.3f, Picture::Foreign::Nothing, PresentOutcome::PaintedOnCpu, true},
        {"still: GL draws it", 0.3f, Picture::Foreign::Nothing, PresentOutcome::Partial, false},
        {"still", 0.3f, Picture::Foreign::Nothing, PresentOutcome::Unchanged, false},
        {"a bar moves", 0.9f, Picture::Foreign::Nothing, PresentOutcome::PaintedOnCpu, true},
        {"another texture appears", 0.9f, Picture::Foreign::OtherTexture, PresentOutcome::Partial, false},
    };
    for (const auto& s : steps) {
        picture.levels[3] = s.level;
        picture.foreign = s.foreign;
        frame(picture);
        glViewport(0, 0, kWidth, kHeight);
        EXPECT_EQ(presentUiFrame(background), s.expected) << s.step;
        EXPECT_EQ(framePresenterHasCpuPixels(), s.cpuPixelsAfter) << s.step;
    }
}

}  // namespace
