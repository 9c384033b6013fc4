/*
 * Draws the menu bar each frame and turns a chosen item into a flipped UiState flag or a call to a
 * player intent. Check marks are read from the same state, so they follow changes made elsewhere
 * too. A ReplayGain slider being dragged keeps its value in UiState between frames.
 * drawCloseButton leaves a style pushed that drawMainMenuBar pops, so those two have to change
 * together.
 */
#include "ui/main_menu_bar.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "audio/player_intents.h"
#include "base/main_window.h"
#include "ui/ui_scale.h"
#include "ui/ui_state.h"
#include "ui/window_fit.h"

namespace {

// A plain item with a check mark while its flag is set; choosing it flips the flag.
void toggleItem(const char* label, bool& flag) {
    if (ImGui::MenuItem(label, nullptr, flag)) flag = !flag;
}

// A dB slider of the ReplayGain menu showing `db`. While it is held it shows
// the value dragged to; `commit` gets that value once, when it is let go, so
// a drag is one change (and one log line), not one per frame.
void replayGainSlider(UiState& state, const char* label, float db, void (*commit)(float)) {
    const ImGuiID id = ImGui::GetID(label);
    // An id of 0 means no slider is held. With a setting of 0 dB dragged to -3, the next frame
    // starts from the kept -3; starting from db would snap the slider back, as the setting is
    // unchanged until commit.
    float value = state.replayGainSliderId == id ? state.replayGainSliderDb : db;
    ImGui::SetNextItemWidth(uiPixels(140.0f));
    ImGui::SliderFloat(label, &value, kReplayGainMinDb, kReplayGainMaxDb, "%+.1f dB", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemActive()) {
        state.replayGainSliderId = id;
        state.replayGainSliderDb = value;
    } else if (state.replayGainSliderId == id) {
        // Only the id is cleared: value was read before this and still holds the last dragged
        // number for the commit below.
        state.replayGainSliderId = 0;
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) commit(value);
}

void drawReplayGainMenu(UiState& state) {
    if (!ImGui::BeginMenu("ReplayGain")) return;
    const ReplayGainSettings& settings = playerState().replayGain;
    constexpr struct {
        const char* label;
        ReplayGainMode mode;
    } kModes[] = {{"Off", ReplayGainMode::Off},
                  {"Track", ReplayGainMode::Track},
                  {"Album", ReplayGainMode::Album},
                  {"Auto", ReplayGainMode::Auto}};
    // The check mark comes from comparing modes, so just the current one carries it.
    for (const auto& item : kModes)
        if (ImGui::MenuItem(item.label, nullptr, settings.mode == item.mode)) playerSetReplayGainMode(item.mode);
    ImGui::Separator();
    replayGainSlider(state, "Preamp", settings.preampDb, playerSetReplayGainPreamp);
    replayGainSlider(state, "Untagged", settings.untaggedDb, playerSetReplayGainUntagged);
    ImGui::Separator();
    if (ImGui::MenuItem("Prevent Clipping", nullptr, settings.preventClipping))
        playerSetReplayGainClipping(!settings.preventClipping);
    ImGui::EndMenu();
}

void drawMenus(UiState& state) {
    if (ImGui::BeginMenu("File")) {
        toggleItem("Add Audio to Library", state.addAudioRequested);
        toggleItem("Add Folder...", state.addFolderRequested);
        toggleItem("Save Playlist...", state.savePlaylistRequested);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Options")) {
        toggleItem("Skins", state.showSkins);
        toggleItem("Preferences", state.showPreferences);
        ImGui::Separator();
        // These three settings are the player's, so a choice calls its intent instead of flipping
        // a bool as toggleItem does.
        if (ImGui::MenuItem("Shuffle", nullptr, playerState().shuffle)) playerToggleShuffle();
        if (ImGui::MenuItem("Play On", nullptr, playerState().playOn)) playerTogglePlayOn();
        if (ImGui::MenuItem("Resume at Start", nullptr, playerState().resumeAtStart)) playerToggleResumeAtStart();
        drawReplayGainMenu(state);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        toggleItem("Audio Library", state.showAudioLibrary);
        toggleItem("Debug Console", state.showDebugConsole);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        toggleItem("Send Feedback", state.showSendFeedback);
        toggleItem("Keyboard Shortcuts", state.showKeyboardShortcuts);
        toggleItem("About", state.showAbout);
        ImGui::EndMenu();
    }
}

void drawCloseButton() {
    // In a bar 500 wide at scale 1 the button spans 465 to 485.
    ImGui::SameLine(ImGui::GetWindowWidth() - uiPixels(35.0f));
    // Comes after SameLine, which sets the cursor's height as well as its x.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + uiPixels(3.0f));
    // Still pushed on return; drawMainMenuBar pops it with its own two.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    // Only sets GLFW's close flag; the window is not destroyed here.
    if (ImGui::Button("X", ImVec2(uiPixels(20.0f), uiPixels(20.0f)))) glfwSetWindowShouldClose(mainWindow, GLFW_TRUE);
}

}  // namespace

void drawMainMenuBar() {
    // A 7-unit vertical padding makes the bar 27 high with the 13-unit font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, uiPixels(7.0f)));
    // Dear ImGui's default minimum height of 32 pixels is more than the bar's 27.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    if (ImGui::BeginMainMenuBar()) {
        drawMenus(uiState());
        drawCloseButton();
        ImGui::PopStyleVar(3);
        ImGui::EndMainMenuBar();
    } else {
        // drawCloseButton did not run here, so there are two styles to pop, not three.
        ImGui::PopStyleVar(2);
    }
    fitWindowSize();
}
