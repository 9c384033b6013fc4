#include "ui/about_window.h"

#include <imgui.h>

#include <string>

#include "base/tessra_version.h"
#include "ui/ui_state.h"

void drawAboutWindow() {
    // No position or size: Dear ImGui's default place for a new window, sized
    // to its content, then wherever the user drags it for the rest of the run.
    ImGui::Begin("About", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::TextUnformatted("Tessra");
    ImGui::TextUnformatted((std::string("Version: ") + kTessraVersion).c_str());
    ImGui::TextUnformatted((std::string("Author: ") + kAuthorName).c_str());
    if (ImGui::Button("Close")) uiState().showAbout = false;
    ImGui::End();
}
