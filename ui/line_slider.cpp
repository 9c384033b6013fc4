/*
 * Draws the value as a filled line, then lays a Dear ImGui slider over the same spot to edit it,
 * so a drag shows in the line from the next frame.
 */
#include "ui/line_slider.h"

#include <imgui.h>

#include "ui/ui_scale.h"

bool lineSlider(const char* id, float* value, float width, float grabWidth) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + uiPixels(9)),
                                              ImVec2(pos.x + *value * 0.95f * width, pos.y + uiPixels(11)),
                                              IM_COL32(100, 200, 250, 255));
    ImGui::SetCursorScreenPos(pos);
    ImGui::SetNextItemWidth(width);

    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grabWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    // An opaque frame would cover the line, which is drawn first.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    // A value typed after Ctrl+click is held to the range like a dragged one.
    const bool changed = ImGui::SliderFloat(id, value, 0.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return changed;
}
