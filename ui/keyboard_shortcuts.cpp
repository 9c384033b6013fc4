#include "ui/keyboard_shortcuts.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/player_controller.h"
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
    {GLFW_KEY_DELETE, false, ShortcutAction::RemoveChosenRow, false, "Delete", "Remove the chosen row"},
    {GLFW_KEY_ENTER, false, ShortcutAction::PlayChosenRow, false, "Enter", "Play the chosen row"},
    {GLFW_KEY_KP_ENTER, false, ShortcutAction::PlayChosenRow, false, "Enter", ""},
};

// Where the window first opens: high enough that it fits the 227-pixel
// window the player alone leaves.
constexpr float kWindowLeft = 16.0f;
constexpr float kWindowTop = 34.0f;

bool isPrintableGlfwKey(int key) { return key >= GLFW_KEY_APOSTROPHE && key <= GLFW_KEY_WORLD_2; }

void seekByStep(bool forward) {
    const PlayerState& player = playerState();
    // Without a track played in this run there is no seek bar to move.
    if (!player.seekBarShown) return;
    playerSeekMs(seekStepTargetMs(player.positionMs, player.lengthMs, forward));
}

void playChosenRow() {
    const int32_t row = playerState().currentIndex;
    if (row >= 0)
        playerPlayRow(row);
    else
        playerPlay();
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

uint32_t seekStepTargetMs(uint32_t positionMs, uint32_t lengthMs, bool forward) {
    const uint32_t position = std::min(positionMs, lengthMs);
    if (forward) return lengthMs - position < kSeekStepMs ? lengthMs : position + kSeekStepMs;
    return position < kSeekStepMs ? 0 : position - kSeekStepMs;
}

float volumeStep(float volume, bool up) {
    const float percent = std::round(volume * 100.0f) + static_cast<float>(up ? kVolumeStepPercent : -kVolumeStepPercent);
    return percent / 100.0f;
}

void runShortcutAction(ShortcutAction action) {
    switch (action) {
    case ShortcutAction::PlayPause: playerPlayPause(); break;
    case ShortcutAction::Next: playerNext(); break;
    case ShortcutAction::Previous: playerPrevious(); break;
    case ShortcutAction::SeekBack: seekByStep(false); break;
    case ShortcutAction::SeekForward: seekByStep(true); break;
    case ShortcutAction::VolumeUp: playerSetVolume(volumeStep(playerState().volume, true)); break;
    case ShortcutAction::VolumeDown: playerSetVolume(volumeStep(playerState().volume, false)); break;
    case ShortcutAction::ToggleMute: playerToggleMute(); break;
    case ShortcutAction::AddFiles: uiState().addAudioRequested = true; break;
    case ShortcutAction::RemoveChosenRow: playerRemoveChosenRow(); break;
    case ShortcutAction::PlayChosenRow: playChosenRow(); break;
    }
}

void handleKeyboardShortcuts(KeyLayoutName layoutName) {
    const ImGuiIO& io = ImGui::GetIO();
    // Keys typed into a field (a Ctrl+clicked slider's number) are text; with
    // Shift, Alt or Super held they are someone else's shortcut.
    if (io.WantTextInput || io.KeyShift || io.KeyAlt || io.KeySuper) return;
    for (int key = 0; key < static_cast<int>(std::size(io.KeysDown)); ++key) {
        if (!io.KeysDown[key]) continue;
        const KeyShortcut* shortcut = findShortcut(shortcutKeyFor(key, layoutName), io.KeyCtrl);
        if (shortcut != nullptr && ImGui::IsKeyPressed(key, shortcut->repeats)) runShortcutAction(shortcut->action);
    }
}

const char* glfwLayoutKeyName(int key) { return glfwGetKeyName(key, 0); }

void drawKeyboardShortcutsWindow() {
    ImGui::SetNextWindowPos(ImVec2(kWindowLeft, kWindowTop), ImGuiCond_FirstUseEver);
    ImGui::Begin("Keyboard Shortcuts", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // Two key-and-action pairs a row, read down the first pair and then the
    // second, so the list stays short enough for the player-only window.
    const KeyShortcut* listed[std::size(kShortcuts)];
    size_t count = 0;
    for (const KeyShortcut& s : kShortcuts)
        if (s.actionLabel[0] != '\0') listed[count++] = &s;
    const size_t rows = (count + 1) / 2;
    if (ImGui::BeginTable("##shortcuts", 4, ImGuiTableFlags_SizingFixedFit)) {
        for (size_t row = 0; row < rows; ++row) {
            ImGui::TableNextRow();
            drawShortcutCells(*listed[row]);
            if (row + rows < count) drawShortcutCells(*listed[row + rows]);
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Close")) uiState().showKeyboardShortcuts = false;
    ImGui::End();
}
