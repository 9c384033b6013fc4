#include "ui/keyboard_shortcuts.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/player_intents.h"
#include "ui/ui_context.h"
#include "ui/ui_scale.h"
#include "ui/ui_state.h"

namespace {

constexpr KeyShortcut kShortcuts[] = {
    {GLFW_KEY_SPACE, false, ShortcutAction::PlayPause, false, "Space", "Play / pause"},
    {GLFW_KEY_N, false, ShortcutAction::Next, false, "N", "Next track"},
    {GLFW_KEY_P, false, ShortcutAction::Previous, false, "P", "Previous track"},
    {GLFW_KEY_LEFT, false, ShortcutAction::SeekBack, true, "Left", "Back 5 s"},
    {GLFW_KEY_RIGHT, false, ShortcutAction::SeekForward, true, "Right", "Forward 5 s"},
    {GLFW_KEY_UP, false, ShortcutAction::VolumeUp, true, "Up", "Volume +5 %"},
    {GLFW_KEY_DOWN, false, ShortcutAction::VolumeDown, true, "Down", "Volume -5 %"},
    {GLFW_KEY_M, false, ShortcutAction::ToggleMute, false, "M", "Mute / unmute"},
    {GLFW_KEY_O, true, ShortcutAction::AddFiles, false, "Ctrl+O", "Add files"},
    {GLFW_KEY_DELETE, false, ShortcutAction::RemoveChosenRow, false, "Delete", "Remove the chosen file"},
    {GLFW_KEY_ENTER, false, ShortcutAction::PlayChosenRow, false, "Enter", "Play the chosen row"},
    {GLFW_KEY_KP_ENTER, false, ShortcutAction::PlayChosenRow, false, "Enter", ""},
    {GLFW_KEY_F, true, ShortcutAction::FocusFilter, false, "Ctrl+F", "Filter the list"},
    {GLFW_KEY_ESCAPE, false, ShortcutAction::ClearFilterOrStopAdding, false, "Escape", "Clear the filter, or stop adding"},
};

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (GLFWkeyfun earlier = uiContext().earlierKeyCallback) earlier(window, key, scancode, action, mods);
    queueShortcutKey(key, action, mods, glfwLayoutKeyName);
}

// Where the window first opens: high enough that it fits the 227-pixel
// window the player alone leaves.
constexpr float kWindowLeft = 16.0f;
constexpr float kWindowTop = 34.0f;
constexpr float kCellPaddingX = 6.0f;  // between a key and its action
constexpr float kPairGap = 12.0f;      // between the two pairs of a row

bool isPrintableGlfwKey(int key) { return key >= GLFW_KEY_APOSTROPHE && key <= GLFW_KEY_WORLD_2; }

// Runs a shortcut's intent on the player (or, for AddFiles, asks the frame
// driver for the file chooser).
void runShortcutAction(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::PlayPause: playerPlayPause(); break;
    case ShortcutAction::Next: playerNext(); break;
    case ShortcutAction::Previous: playerPrevious(); break;
    case ShortcutAction::SeekBack: playerSeekBy(-int64_t{kSeekStepMs}); break;
    case ShortcutAction::SeekForward: playerSeekBy(kSeekStepMs); break;
    case ShortcutAction::VolumeUp: playerStepVolume(true); break;
    case ShortcutAction::VolumeDown: playerStepVolume(false); break;
    case ShortcutAction::ToggleMute: playerToggleMute(); break;
    case ShortcutAction::AddFiles: uiState().addAudioRequested = true; break;
    case ShortcutAction::RemoveChosenRow: playerRemoveChosenRow(); break;
    case ShortcutAction::PlayChosenRow: playerPlayChosenRow(); break;
    case ShortcutAction::FocusFilter:
        uiState().showAudioLibrary = true;
        uiState().focusFilterRequested = true;
        break;
    case ShortcutAction::ClearFilterOrStopAdding:
        // Escape backs out one step at a time: an Escape that closes a menu
        // or popup is for that alone; then it clears the filter; only with
        // no filter left does it stop an add that is running, and only where
        // the add's progress and Cancel button are in view.
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) break;
        if (!playerState().filterText.empty()) playerSetFilter("");
        else if (playerState().adding.running && uiState().showAudioLibrary) playerCancelAdding();
        break;
    }
}

void drawShortcutCells(const KeyShortcut& shortcut) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(shortcut.keyLabel);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(shortcut.actionLabel);
}

}  // namespace

std::span<const KeyShortcut> keyShortcuts() { return kShortcuts; }

const KeyShortcut* findShortcut(int key, bool ctrl) {
    const auto found = std::find_if(std::begin(kShortcuts), std::end(kShortcuts), [&](const KeyShortcut& s) {
        return s.key == key && s.ctrl == ctrl;
    });
    return found == std::end(kShortcuts) ? nullptr : found;
}

int shortcutKeyFor(int key, KeyLayoutName layoutName) {
    if (layoutName == nullptr || !isPrintableGlfwKey(key)) return key;
    const char* name = layoutName(key);
    // One visible ASCII character: GLFW's code for a printable key is that
    // character, upper-cased for letters. Anything else (no name, a letter of
    // another script, a dead key's accent) keeps the key's US place.
    if (name == nullptr || name[0] <= ' ' || name[0] > '~' || name[1] != '\0') return key;
    const char c = name[0];
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

void installKeyboardShortcutHandler(GLFWwindow* window) {
    uiContext().earlierKeyCallback = glfwSetKeyCallback(window, onKey);
}

void queueShortcutKey(int key, int action, int mods, KeyLayoutName layoutName) {
    if (action == GLFW_RELEASE || (mods & (GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0) return;
    const KeyShortcut* shortcut = findShortcut(shortcutKeyFor(key, layoutName), (mods & GLFW_MOD_CONTROL) != 0);
    if (shortcut == nullptr || (action == GLFW_REPEAT && !shortcut->repeats)) return;
    UiContext& ui = uiContext();
    if (ui.pendingShortcutCount < kPendingShortcutCapacity)
        ui.pendingShortcuts[ui.pendingShortcutCount++] = shortcut->action;
}

void handleKeyboardShortcuts() {
    UiContext& ui = uiContext();
    const size_t count = ui.pendingShortcutCount;
    ui.pendingShortcutCount = 0;
    // Keys typed into a field (a Ctrl+clicked slider's number) are text.
    if (ImGui::GetIO().WantTextInput) return;
    // Copied first: an action may add keys of its own (none does today).
    ShortcutAction actions[kPendingShortcutCapacity];
    std::copy_n(ui.pendingShortcuts, count, actions);
    for (size_t i = 0; i < count; ++i) runShortcutAction(actions[i]);
}

const char* glfwLayoutKeyName(int key) { return glfwGetKeyName(key, 0); }

void drawKeyboardShortcutsWindow() {
    ImGui::SetNextWindowPos(ImVec2(uiPixels(kWindowLeft), uiPixels(kWindowTop)), ImGuiCond_FirstUseEver);
    ImGui::Begin("Keyboard Shortcuts", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // Two key-and-action pairs a row, read down the first pair and then the
    // second, so the list stays short enough for the player-only window.
    const KeyShortcut* listed[std::size(kShortcuts)];
    size_t count = 0;
    for (const KeyShortcut& s : kShortcuts)
        if (s.actionLabel[0] != '\0') listed[count++] = &s;
    const size_t rows = (count + 1) / 2;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(uiPixels(kCellPaddingX), ImGui::GetStyle().CellPadding.y));
    if (ImGui::BeginTable("##shortcuts", 5, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("key");
        ImGui::TableSetupColumn("action");
        ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, uiPixels(kPairGap));
        ImGui::TableSetupColumn("key");
        ImGui::TableSetupColumn("action");
        for (size_t row = 0; row < rows; ++row) {
            ImGui::TableNextRow();
            drawShortcutCells(*listed[row]);
            ImGui::TableNextColumn();
            if (row + rows < count) drawShortcutCells(*listed[row + rows]);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (ImGui::Button("Close")) uiState().showKeyboardShortcuts = false;
    ImGui::End();
}
