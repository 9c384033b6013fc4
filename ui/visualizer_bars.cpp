/*
 * Lays the bars edge to edge across the width left in the current window, each a filled rectangle
 * with a see-through slider over it.
 */
#include "ui/visualizer_bars.h"

#include <imgui.h>

#include "ui/panel_layout.h"
#include "ui/ui_scale.h"

void drawSpectrumBars(const float levels[kSpectrumBarCount]) {
    const float barWidth = ImGui::GetContentRegionAvail().x / kSpectrumBarCount;
    const ImU32 barColour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.0f, 128.0f / 255.0f, 1.0f, 200.0f / 255.0f));

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    // Pushed values miss ScaleAllSizes, so this one is scaled here.
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, uiPixels(2.0f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(1, 1, 1, 1));

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float barHeight = uiPixels(kSpectrumBarHeight);
    for (int i = 0; i < kSpectrumBarCount; ++i) {
        // No gap between bars: the widths already add up to the whole row.
        if (i > 0)
            ImGui::SameLine(0.0f, 0.0f);
        // The sliders share one label; the index keeps their ids apart.
        ImGui::PushID(i);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        // The slider writes to this copy when dragged.
        float level = levels[i];
        // Screen y grows downwards: level 0.25 fills the bottom quarter.
        drawList->AddRectFilled(ImVec2(pos.x, pos.y + barHeight - level * barHeight),
                                ImVec2(pos.x + barWidth, pos.y + barHeight), barColour);
        ImGui::VSliderFloat("", ImVec2(barWidth, barHeight), &level, 0.0f, 1.0f, "",
                            ImGuiSliderFlags_AlwaysClamp);
        ImGui::PopID();
    }

    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
}
