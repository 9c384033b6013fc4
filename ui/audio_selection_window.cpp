#include "ui/audio_selection_window.h"

#include <imgui.h>

#include "audio/playback.h"
#include "audio/player_state.h"
#include "audio/track_files.h"

namespace {

void drawTrackRow(int row) {
    PlayerState& player = playerState();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // The row index is the widget's identity, so rows with equal titles (or
    // titles holding "##") each stay clickable on their own.
    ImGui::PushID(row);
    const bool pressed = ImGui::Selectable(player.trackTitles[row].c_str(), player.currentIndex == row,
                                           ImGuiSelectableFlags_AllowDoubleClick);
    ImGui::PopID();
    if (pressed) {
        chooseRow(row);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            playSelected();
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%s", player.trackDurations[row].c_str());
}

}  // namespace

void drawAudioSelectionWindow() {
    ImGui::SetNextWindowPos(ImVec2(0, 227), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 200), ImGuiCond_Always);
    ImGui::Begin("Audio Selection", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);

    const ImGuiTableFlags tableFlags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
    if (ImGui::BeginTable("AudioListTable", 2, tableFlags, ImVec2(0, 0), 0.0f)) {
        ImGui::TableSetupColumn("Title", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, 50.0f);
        ImGui::TableHeadersRow();
        // Only the rows in view are submitted, so a long list costs no more per
        // frame than a short one.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(playerState().trackIds.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
                drawTrackRow(row);
        }
        ImGui::EndTable();
    }

    if (ImGui::Button("+"))
        addAudioFile();
    ImGui::SameLine();
    if (ImGui::Button("-") && playerState().isExternal)
        removeSelectedAddedTrack();
    ImGui::End();
}
