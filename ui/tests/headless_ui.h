// A Dear ImGui context without a window or renderer, for driving the player's
// panels frame by frame with a simulated mouse and keyboard. Keys go in as
// GLFW and its Dear ImGui back-end feed them: io.KeysDown by GLFW key code,
// the modifier flags from the modifier keys, the character a key types queued
// as text, and each key event passed to `keyEvent` as to a key callback.
#pragma once

#include <functional>

#include <GLFW/glfw3.h>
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
        // As the GLFW back-end maps it, for the keys a field reads itself.
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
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

    // Holds or lets go of a key (a GLFW key code).
    void keyDown(int key, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = down;
        io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
        io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
        io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
        io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
        sendKeyEvent(key, down ? GLFW_PRESS : GLFW_RELEASE);
    }

    // The auto-repeat of a held key: an event, no change of state.
    void keyRepeat(int key) { sendKeyEvent(key, GLFW_REPEAT); }

    // Press and release, one frame each. `typed` is the character the key
    // types, if any (GLFW sends none while Ctrl is held).
    void pressKey(int key, const std::function<void()>& draw, char typed = 0) {
        keyDown(key, true);
        if (typed != 0) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(typed));
        frame(draw);
        keyDown(key, false);
        frame(draw);
    }

    std::function<void(int key, int action, int mods)> keyEvent;

    double time = 0.0;

private:
    // GLFW's modifier bits as they stand, as GLFW reports them with an event.
    void sendKeyEvent(int key, int action) {
        if (!keyEvent) return;
        const ImGuiIO& io = ImGui::GetIO();
        const int mods = (io.KeyCtrl ? GLFW_MOD_CONTROL : 0) | (io.KeyShift ? GLFW_MOD_SHIFT : 0) |
                         (io.KeyAlt ? GLFW_MOD_ALT : 0) | (io.KeySuper ? GLFW_MOD_SUPER : 0);
        keyEvent(key, action, mods);
    }
};
