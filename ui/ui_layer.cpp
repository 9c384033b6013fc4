#include "ui/ui_layer.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "base/main_window.h"
#include "base/message_log.h"
#include "audio/track_files.h"
#include "ui/about_window.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/debug_console.h"
#include "ui/file_drop.h"
#include "ui/main_menu_bar.h"
#include "ui/ui_state.h"
#include "ui/window_fit.h"

namespace {

void applyStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_WindowBg] = ImVec4(0.10f, 0.14f, 0.16f, 0.50f);
    colors[ImGuiCol_TitleBg] = ImVec4(0.00f, 0.05f, 0.08f, 1.00f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.00f, 0.08f, 0.12f, 1.00f);
    colors[ImGuiCol_Border] = ImVec4(0.44f, 0.44f, 0.50f, 0.50f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.15f, 0.18f, 0.22f, 1.00f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.20f, 0.25f, 0.29f, 1.00f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.30f, 0.35f, 0.39f, 1.00f);
    colors[ImGuiCol_Button] = ImVec4(0.20f, 0.23f, 0.26f, 1.00f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.30f, 0.35f, 0.39f, 1.00f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.15f, 0.18f, 0.22f, 1.00f);
    colors[ImGuiCol_Header] = ImVec4(0.20f, 0.23f, 0.26f, 1.00f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.25f, 0.29f, 0.33f, 1.00f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.30f, 0.35f, 0.39f, 1.00f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.00f, 0.50f, 0.75f, 1.00f);
    style.WindowRounding = 0.0f;
    style.FrameRounding = 2.0f;
    style.ScrollbarSize = 15.0f;
    style.ScrollbarRounding = 2.0f;
}

}  // namespace

void initUi() {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(mainWindow, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    applyStyle();
    installFileDropHandler(mainWindow);
    logMessage("UI initialized");
}

void drawUiFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    drawMainMenuBar();
    drawAudioPlayerWindow();
    if (uiState().showAudioLibrary) drawAudioSelectionWindow();
    if (uiState().showDebugConsole) {
        ImGui::SetNextWindowPos(ImVec2(kDebugConsoleFirstX, kDebugConsoleFirstY), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(kDebugConsoleWidth, kDebugConsoleHeight), ImGuiCond_Always);
        drawDebugConsole();
    }
    if (uiState().addAudioRequested) {
        addAudioFile();
        uiState().addAudioRequested = false;
    }
    addDroppedFiles();
    if (uiState().showAbout) drawAboutWindow();
    fitWindowHeight();

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void shutdownUi() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}
