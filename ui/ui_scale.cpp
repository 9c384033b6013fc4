#include "ui/ui_scale.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/ui_context.h"
#include "ui/ui_fonts.h"
#include "ui/ui_style.h"

float uiScaleFor(float xScale, float yScale) {
    const float scale = std::max(xScale, yScale);
    // GLFW answers 0 when it could not tell.
    if (std::isnan(scale) || scale <= 0.0f) return 1.0f;
    return std::clamp(scale, kSmallestUiScale, kLargestUiScale);
}

int scaledLength(int units, float scale) {
    return static_cast<int>(std::lround(static_cast<double>(units) * static_cast<double>(scale)));
}

float uiScale() { return uiContext().scale; }

float uiPixels(float units) { return units * uiContext().scale; }

void setUiScale(float scale) {
    uiContext().scale = scale;
    // ScaleAllSizes multiplies what is there, so the style starts from its
    // unscaled values each time.
    ImGui::GetStyle() = ImGuiStyle();
    applyUiStyle();
    ImGui::GetStyle().ScaleAllSizes(scale);
    buildUiFonts(kUiFontUnits * scale);
    // Widths measured in the old font's pixels.
    uiContext().consoleRows.measuredRows = 0;
    uiContext().consoleRows.widestRow = 0.0f;
}
