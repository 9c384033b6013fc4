#include "ui/ui_layer.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <GLFW/glfw3.h>

#include <algorithm>

#include "audio/player_intents.h"
#include "base/main_window.h"
#include "base/message_log.h"
#include "platform/file_chooser.h"
#include "ui/about_window.h"
#include "ui/audio_player_window.h"
#include "ui/audio_selection_window.h"
#include "ui/debug_console.h"
#include "ui/file_drop.h"
#include "ui/frame_presenter.h"
#include "ui/keyboard_shortcuts.h"
#include "ui/main_menu_bar.h"
#include "ui/ui_context.h"
#include "ui/ui_state.h"
#include "ui/ui_style.h"
#include "ui/window_fit.h"

namespace {

// The File menu's, the "+" button's and Ctrl+O's request: shows the chooser,
// or brings the open one to the front. Its answer comes back later, through
// applyAudioFileChooserAnswer().
void addChosenAudioFile() { openAudioFileChooser(); }

}  // namespace

void applyAudioFileChooserAnswer() {
    if (!audioFileChooserOpen()) return;
    const AudioFileChoice choice = pollAudioFileChooser();
    if (choice.finished && !choice.path.empty()) playerAddFiles({choice.path});
}

void initUi() {
    createUiContext();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(mainWindow, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    applyUiStyle();
    installFileDropHandler(mainWindow);
    installKeyboardShortcutHandler(mainWindow);
    initFramePresenter(mainWindow);
    logMessage("UI initialized");
}

void buildUiFrame(bool inputQuiet) {
    ImGui_ImplOpenGL3_NewFrame();
    // The GLFW back-end asks the X server for the window's size, focus and
    // cursor every frame, four round trips. With no input event for a while
    // none of them can have changed (a resize, a focus change, a move of the
    // pointer are all events), so what it set last frame still holds.
    if (!inputQuiet) ImGui_ImplGlfw_NewFrame();
    // A window whose size cannot be read (its display has just gone) reads
    // as negative; an empty frame then, and the loop ends at its next check.
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.DisplaySize.x >= 0.0f && io.DisplaySize.y >= 0.0f)) io.DisplaySize = ImVec2(0.0f, 0.0f);
    // Time since the last UI frame, whichever way it was set up: ImGui's
    // clock (hover fades, double-click timing) stays true to the wall clock.
    double& lastFrameSeconds = uiContext().lastFrameSeconds;
    const double nowSeconds = glfwGetTime();
    ImGui::GetIO().DeltaTime =
        lastFrameSeconds > 0.0 ? static_cast<float>(std::max(nowSeconds - lastFrameSeconds, 1e-6)) : 1.0f / 60.0f;
    lastFrameSeconds = nowSeconds;
    ImGui::NewFrame();

    // Before the windows, so what a key changed is drawn in this frame.
    handleKeyboardShortcuts();
    drawMainMenuBar();
    drawAudioPlayerWindow();
    if (uiState().showAudioLibrary) drawAudioSelectionWindow();
    if (uiState().showDebugConsole) {
        // In the space the window grows for it, below the panels.
        ImGui::SetNextWindowPos(ImVec2(0, static_cast<float>(panelsBottom(uiState()))), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(kWindowWidth, kDebugConsoleHeight), ImGuiCond_Always);
        drawDebugConsole();
    }
    if (uiState().addAudioRequested) {
        uiState().addAudioRequested = false;
        addChosenAudioFile();
    }
    addDroppedFiles();
    if (uiState().showKeyboardShortcuts) drawKeyboardShortcutsWindow();
    if (uiState().showAbout) drawAboutWindow();
    fitWindowHeight();

    ImGui::Render();
}

void shutdownUi() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    destroyUiContext();
}
