#include "ui/line_slider.h"

#include <imgui.h>

bool lineSlider(const char* id, float* value, float width, float grabWidth) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x, pos.y + 9),
                                              ImVec2(pos.x + *value * 0.95f * width, pos.y + 11),
                                              IM_COL32(100, 200, 250, 255));
    ImGui::SetCursorScreenPos(pos);
    ImGui::SetNextItemWidth(width);

    ImGuiStyle& style = ImGui::GetStyle();
    const float savedGrab = style.GrabMinSize;
    const float savedRounding = style.FrameRounding;
    const ImVec4 savedFrame = style.Colors[ImGuiCol_FrameBg];
    style.GrabMinSize = grabWidth;
    style.FrameRounding = 0.0f;
    style.Colors[ImGuiCol_FrameBg] = ImVec4(0, 0, 0, 0);
    const bool changed = ImGui::SliderFloat(id, value, 0.0f, 1.0f, "");
    style.GrabMinSize = savedGrab;
    style.FrameRounding = savedRounding;
    style.Colors[ImGuiCol_FrameBg] = savedFrame;
    return changed;
}
