#include "ui/visualizer_bars.h"

#include <imgui.h>

#include "audio/player_state.h"

void drawSpectrumBars() {
    constexpr float kBarHeight = 25.0f;
    float* levels = playerState().spectrumLevels;
    const float barWidth = ImGui::GetContentRegionAvail().x / kSpectrumBarCount;
    const ImU32 barColour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.0f, 128.0f / 255.0f, 1.0f, 200.0f / 255.0f));

    ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 savedPadding = style.FramePadding;
    const float savedGrab = style.GrabMinSize;
    const ImVec4 savedFrame = style.Colors[ImGuiCol_FrameBg];
    const ImVec4 savedBorder = style.Colors[ImGuiCol_Border];
    const ImVec4 savedSliderGrab = style.Colors[ImGuiCol_SliderGrab];
    style.FramePadding = ImVec2(0, 0);
    style.GrabMinSize = 2.0f;
    style.Colors[ImGuiCol_FrameBg] = ImVec4(0, 0, 0, 0);
    style.Colors[ImGuiCol_Border] = ImVec4(0, 0, 0, 0);
    style.Colors[ImGuiCol_SliderGrab] = ImVec4(1, 1, 1, 1);

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    for (int i = 0; i < kSpectrumBarCount; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushID(i);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        drawList->AddRectFilled(ImVec2(pos.x, pos.y + kBarHeight - levels[i] * kBarHeight),
                                ImVec2(pos.x + barWidth, pos.y + kBarHeight), barColour);
        ImGui::VSliderFloat("", ImVec2(barWidth, kBarHeight), &levels[i], 0.0f, 1.0f, "");
        ImGui::PopID();
    }

    style.FramePadding = savedPadding;
    style.GrabMinSize = savedGrab;
    style.Colors[ImGuiCol_FrameBg] = savedFrame;
    style.Colors[ImGuiCol_Border] = savedBorder;
    style.Colors[ImGuiCol_SliderGrab] = savedSliderGrab;
}
