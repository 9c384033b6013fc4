#include "ui/audio_selection_window.h"

#include <imgui.h>

#include "audio/player_intents.h"
#include "ui/panel_layout.h"
#include "ui/ui_scale.h"
#include "ui/ui_state.h"

namespace {

void drawTrackRow(const PlayerState& player, int row) {
    const TrackRecord& track = player.tracks[static_cast<size_t>(row)];
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // The row index is the widget's identity and the title is drawn as plain
    // text beside it, never as a label: rows with equal titles each stay
    // clickable, and a "##" in a file name shows as it is.
    const ImVec2 textPos = ImGui::GetCursorScreenPos();
    ImGui::PushID(row);
    const bool pressed =
        ImGui::Selectable("##track", player.currentIndex == row, ImGuiSelectableFlags_AllowDoubleClick);
    ImGui::PopID();
    // A file that was not there when it was listed: greyed, and why on hover.
    const bool missing = !track.missingReason.empty();
    if (missing && ImGui::IsItemHovered()) ImGui::SetTooltip("Not there: %s", track.missingReason.c_str());
    const ImU32 textColour = ImGui::GetColorU32(missing ? ImGuiCol_TextDisabled : ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(textPos, textColour, track.title.c_str(),
                                        track.title.c_str() + track.title.size());
    if (pressed) {
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            playerPlayRow(row);
        else
            playerChooseRow(row);
    }
    ImGui::TableSetColumnIndex(1);
    if (missing) ImGui::TextDisabled("%s", track.durationText.c_str());
    else ImGui::TextUnformatted(track.durationText.c_str());
}

// While an add brings rows in: how far it is, and a way to stop it (the
// button, or Escape).
void drawAddProgress(const PlayerState& player) {
    if (!player.adding.running) return;
    ImGui::TextUnformatted(addProgressText(player.adding).c_str());
    ImGui::SameLine();
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (ImGui::SmallButton("Cancel") || escape) playerCancelAdding();
}

}  // namespace

void drawAudioSelectionWindow() {
    const PlayerState& player = playerState();
    ImGui::SetNextWindowPos(ImVec2(0, uiPixels(kPlayerBottom)), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(uiPixels(kWindowWidth), uiPixels(kAudioSelectionHeight)), ImGuiCond_Always);
    ImGui::Begin("Audio Selection", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);

    drawAddProgress(player);
    const ImGuiTableFlags tableFlags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
    if (ImGui::BeginTable("AudioListTable", 2, tableFlags, ImVec2(0, 0), 0.0f)) {
        ImGui::TableSetupColumn("Title", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, uiPixels(50.0f));
        ImGui::TableHeadersRow();
        // Only the rows in view are submitted, so a long list costs no more per
        // frame than a short one.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(player.tracks.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
                drawTrackRow(player, row);
        }
        ImGui::EndTable();
    }

    if (ImGui::Button("+"))
        uiState().addAudioRequested = true;
    ImGui::SameLine();
    if (ImGui::Button("-"))
        playerRemoveChosenRow();
    ImGui::End();
}
