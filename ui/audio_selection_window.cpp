#include "ui/audio_selection_window.h"

#include <cfloat>
#include <cstring>

#include <imgui.h>

#include "audio/player_intents.h"
#include "ui/panel_layout.h"
#include "ui/ui_context.h"
#include "ui/ui_scale.h"
#include "ui/ui_fonts.h"
#include "ui/ui_state.h"

namespace {

// A dragged row names itself by key: its index may change before the drop.
constexpr const char* kRowPayload = "TESSRA_ROW_KEY";

// The table's columns. Title and Time show; Artist, Album and File can be
// shown from the header's right-click menu. A click on a header sorts by it:
// ascending, descending, then back to the unsorted list.
struct ListColumn {
    const char* label;
    TrackSortField field;
    bool shownAtFirst;
};
constexpr ListColumn kColumns[] = {
    {"Title", TrackSortField::Title, true},
    {"Artist", TrackSortField::Artist, false},
    {"Album", TrackSortField::Album, false},
    {"File", TrackSortField::FileName, false},
    {"Time", TrackSortField::Length, true},
};
constexpr int kColumnCount = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);
constexpr float kTimeColumnWidth = 50.0f;

// The first frame's columns show what a remembered sort says; later frames
// leave the sort to the table (the flags would change which way a header
// click turns next).
void setupColumns(const PlayerState& player) {
    const bool first = !uiContext().listTableMade;
    uiContext().listTableMade = true;
    for (const ListColumn& column : kColumns) {
        const bool time = column.field == TrackSortField::Length;
        ImGuiTableColumnFlags flags = time ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
        if (first && player.sort.field == column.field) {
            flags |= ImGuiTableColumnFlags_DefaultSort;
            if (player.sort.descending) flags |= ImGuiTableColumnFlags_PreferSortDescending;
        } else if (!column.shownAtFirst) {
            flags |= ImGuiTableColumnFlags_DefaultHide;
        }
        const float width = time ? uiPixels(kTimeColumnWidth) : 0.0f;
        ImGui::TableSetupColumn(column.label, flags, width, static_cast<ImGuiID>(column.field));
    }
}

// A click on a header asks the player to sort; the table's own record of the
// sort then matches the player's.
void followHeaderClicks(const PlayerState& player) {
    ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
    if (specs == nullptr || !specs->SpecsDirty) return;
    TrackSort wanted;
    if (specs->SpecsCount > 0) {
        wanted.field = static_cast<TrackSortField>(specs->Specs[0].ColumnUserID);
        wanted.descending = specs->Specs[0].SortDirection == ImGuiSortDirection_Descending;
    }
    if (!(wanted == player.sort)) playerSortRows(wanted);
    specs->SpecsDirty = false;
}

// Where the row with `key` is now; -1 when it has gone. Once a drop.
int32_t rowIndexOfKey(const PlayerState& player, uint64_t key) {
    for (size_t i = 0; i < player.tracks.size(); ++i)
        if (player.tracks[i].key == key) return static_cast<int32_t>(i);
    return -1;
}

// Rows are dragged onto another row's place, in the unsorted list only (a
// sorted list's order is the sort's). Built-in rows stay where they are.
void dragAndDropRow(const PlayerState& player, const TrackRecord& track, int32_t row) {
    if (player.sort.field != TrackSortField::AsAdded) return;
    if (!track.builtIn && ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(kRowPayload, &track.key, sizeof track.key);
        ImGui::TextUnformatted(track.title.c_str(), track.title.c_str() + track.title.size());
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kRowPayload)) {
            uint64_t key = 0;
            std::memcpy(&key, payload->Data, sizeof key);
            const int32_t from = rowIndexOfKey(player, key);
            if (from >= 0) playerMoveRow(from, row);
        }
        ImGui::EndDragDropTarget();
    }
}

void textCell(int column, const std::string& text) {
    noteUiText(text);
    if (ImGui::TableSetColumnIndex(column)) ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

// An added file's name: the end of its path, "" for a built-in track.
const char* fileNameOf(const TrackRecord& track) {
    if (track.builtIn) return "";
    const size_t slash = track.id.find_last_of('/');
    return track.id.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void drawTrackRow(const PlayerState& player, int32_t row) {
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
    dragAndDropRow(player, track, row);
    // A file that was not there when it was listed: greyed, and why on hover.
    const bool missing = !track.missingReason.empty();
    if (missing && ImGui::IsItemHovered()) ImGui::SetTooltip("Not there: %s", track.missingReason.c_str());
    noteUiText(track.title);
    const ImU32 textColour = ImGui::GetColorU32(missing ? ImGuiCol_TextDisabled : ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(textPos, textColour, track.title.c_str(),
                                        track.title.c_str() + track.title.size());
    if (pressed) {
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            playerPlayRow(row);
        else
            playerChooseRow(row);
    }
    textCell(1, track.artist);
    textCell(2, track.album);
    if (ImGui::TableSetColumnIndex(3)) ImGui::TextUnformatted(fileNameOf(track));
    if (missing) {
        if (ImGui::TableSetColumnIndex(4)) ImGui::TextDisabled("%s", track.durationText.c_str());
    } else {
        textCell(4, track.durationText);
    }
}

// While an add brings rows in: how far it is, and a way to stop it (the
// button, or Escape once the filter is clear: see the keyboard shortcuts).
void drawAddProgress(const PlayerState& player) {
    if (!player.adding.running) return;
    ImGui::TextUnformatted(addProgressText(player.adding).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Cancel")) playerCancelAdding();
}

// "+", "-" and the filter field, under the list whatever its length.
void drawFooter(const PlayerState& player) {
    if (ImGui::Button("+"))
        uiState().addAudioRequested = true;
    ImGui::SameLine();
    if (ImGui::Button("-"))
        playerRemoveChosenRow();
    ImGui::SameLine();

    char* edit = uiContext().filterEdit;
    const size_t capacity = sizeof uiContext().filterEdit;
    // The field shows the player's filter (a remembered one, or one cleared
    // by Escape elsewhere) unless it is being typed into.
    if (!uiContext().filterFieldActive && player.filterText != edit) {
        std::strncpy(edit, player.filterText.c_str(), capacity - 1);
        edit[capacity - 1] = '\0';
    }
    if (uiState().focusFilterRequested) {
        uiState().focusFilterRequested = false;
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("##filter", "Filter (Ctrl+F)", edit, capacity))
        playerSetFilter(edit);
    uiContext().filterFieldActive = ImGui::IsItemActive();
    // Escape in the field: Dear ImGui puts back the text it had when the
    // field took the keyboard; here it clears the filter instead.
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        edit[0] = '\0';
        playerSetFilter("");
    }
}

}  // namespace

void drawAudioSelectionWindow() {
    const PlayerState& player = playerState();
    ImGui::SetNextWindowPos(ImVec2(0, uiPixels(kPlayerBottom)), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(uiPixels(kWindowWidth), uiPixels(kAudioSelectionHeight)), ImGuiCond_Always);
    ImGui::Begin("Audio Selection", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);

    drawAddProgress(player);
    // The rows scroll inside the table, so the footer stays in view. A
    // header click sorts (and a third one undoes it); columns can be shown
    // or hidden from the header's right-click menu.
    const ImGuiTableFlags tableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                       ImGuiTableFlags_ScrollY | ImGuiTableFlags_Sortable |
                                       ImGuiTableFlags_SortTristate | ImGuiTableFlags_Hideable;
    const float footerHeight = ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginTable("AudioListTable", kColumnCount, tableFlags, ImVec2(0, -footerHeight), 0.0f)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        setupColumns(player);
        ImGui::TableHeadersRow();
        followHeaderClicks(player);
        // Only the rows in view are submitted, so a long list costs no more per
        // frame than a short one.
        ImGuiListClipper clipper;
        clipper.Begin(shownRowCount(player));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawTrackRow(player, shownRowAt(player, i));
        }
        ImGui::EndTable();
    }
    drawFooter(playerState());
    ImGui::End();
}
