// A Dear ImGui context without a window or renderer, for driving the player's
// panels frame by frame with a simulated mouse.
#pragma once

#include <functional>

#include <imgui.h>

#include "ui/ui_style.h"

class HeadlessUi {
public:
    explicit HeadlessUi(float width = 500, float height = 427) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        applyUiStyle();
    }
    ~HeadlessUi() { ImGui::DestroyContext(); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // Builds one frame with `draw` between NewFrame and Render.
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        time += ImGui::GetIO().DeltaTime;
    }

    void mouseAt(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void mouseDown(bool down) { ImGui::GetIO().MouseDown[0] = down; }

    // Press and release at (x, y), one frame each, after a frame of hovering.
    void click(float x, float y, const std::function<void()>& draw) {
        mouseAt(x, y);
        frame(draw);
        mouseDown(true);
        frame(draw);
        mouseDown(false);
        frame(draw);
    }

    double time = 0.0;
};
