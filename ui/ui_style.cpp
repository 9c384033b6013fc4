/*
 * Writes the program's colours and unscaled sizes over the current ImGui context's style.
 * setUiScale() resets that style to ImGui's defaults, calls this, then multiplies the sizes with
 * ScaleAllSizes, so a colour or size not set here keeps ImGui's default. A current ImGui context
 * must exist.
 */
#include "ui/ui_style.h"

#include <imgui.h>

// The player's look (dark grey panels, black borders, grey buttons and
// sliders) on top of the blue-grey headers and hover colours of the rest.
void applyUiStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.30f, 0.35f, 0.39f, 1.00f);
    colors[ImGuiCol_Header] = ImVec4(0.20f, 0.23f, 0.26f, 1.00f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.25f, 0.29f, 0.33f, 1.00f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.30f, 0.35f, 0.39f, 1.00f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.12f, 0.12f, 0.12f, 1.0f);
    colors[ImGuiCol_Border] = ImVec4(0.0f, 0.0f, 0.0f, 1.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.25f, 0.25f, 0.25f, 1.0f);
    colors[ImGuiCol_TitleBg] = ImVec4(0.15f, 0.15f, 0.15f, 1.0f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.9f, 0.9f, 0.9f, 1.0f);
    colors[ImGuiCol_SliderGrab] = ImVec4(0.4f, 0.4f, 0.4f, 1.0f);
    colors[ImGuiCol_SliderGrabActive] = ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.35f, 0.35f, 0.35f, 1.0f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.45f, 0.45f, 0.45f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.55f, 0.55f, 0.55f, 1.0f);
    // Sizes from here on are in window units: scaling them here as well would apply the scale
    // twice. A framed widget's height is the font's plus twice the vertical padding, 13 + 2 × 4 =
    // 21 units.
    style.WindowPadding = ImVec2(8, 8);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 1.0f;
    style.FramePadding = ImVec2(6, 4);
    style.FrameRounding = 2.0f;
    // The frame border is drawn in ImGuiCol_Border, so a widget that wants none must hide that
    // colour, as the spectrum does.
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8, 4);
    style.GrabMinSize = 8.0f;
    style.GrabRounding = 1.0f;
    style.ScrollbarSize = 15.0f;
    style.ScrollbarRounding = 2.0f;
}
