// Keyboard shortcuts: keys that call the same player intents as the buttons,
// so a key logs what its button logs. They act whenever no text field has the
// keyboard, and are listed by Help, "Keyboard Shortcuts".
//
// Presses are taken from GLFW's key events, not from Dear ImGui's keys-down
// state: that state is read once a frame, so a key pressed and let go within
// one frame (a quick tap while a frame renders, a tool that sends both at
// once) would never be seen. The window's key callback queues each press and
// each auto-repeat of a shortcut; the next UI frame runs them in order.
//
// Keys are GLFW key codes, which name a key by its place on a US keyboard.
// A letter shortcut follows the letter the current layout puts on the key
// (on AZERTY the key marked M arrives as GLFW_KEY_SEMICOLON and still mutes);
// a key whose layout gives no Latin character (Cyrillic, Greek) keeps its
// US letter, so the shortcuts work on every layout.
// Program thread only.
#pragma once

#include <cstdint>
#include <span>

struct GLFWwindow;

enum class ShortcutAction {
    PlayPause,
    Next,
    Previous,
    SeekBack,
    SeekForward,
    VolumeUp,
    VolumeDown,
    ToggleMute,
    AddFiles,
    RemoveChosenRow,
    PlayChosenRow,
    FocusFilter,
    ClearFilterOrStopAdding,
};

struct KeyShortcut {
    int key;                  // GLFW key code; letters by their layout letter
    bool ctrl;                // Ctrl held; Shift, Alt and Super never are
    ShortcutAction action;
    bool repeats;             // fires again on the desktop's key auto-repeat while held
    const char* keyLabel;     // as the Keyboard Shortcuts window lists it
    const char* actionLabel;  // "" for a second key of the row above (keypad Enter)
};

inline constexpr uint32_t kSeekStepMs = 5000;

// Every shortcut, in the order the window lists them.
std::span<const KeyShortcut> keyShortcuts();

// The shortcut for a key with Ctrl held or not; nullptr when there is none.
const KeyShortcut* findShortcut(int key, bool ctrl);

// The name a keyboard layout gives a key (glfwGetKeyName in the program):
// UTF-8 text, or nullptr for a key that types nothing.
using KeyLayoutName = const char* (*)(int key);

// The key a shortcut is looked up by when `key` is pressed: the upper-case
// ASCII character the layout names a printable key with, else `key` itself.
// A null layoutName leaves every key as GLFW reports it.
int shortcutKeyFor(int key, KeyLayoutName layoutName);

// Starts taking key events from `window`, chained to the key callback set
// before (Dear ImGui's back-end), so it sees every key too.
void installKeyboardShortcutHandler(GLFWwindow* window);

// What the window's key callback does with one event (GLFW's key, action and
// modifier bits): a press of a shortcut, or an auto-repeat of one that
// repeats, is queued; with Shift, Alt or Super held it is no shortcut.
void queueShortcutKey(int key, int action, int mods, KeyLayoutName layoutName);

// Runs the shortcuts queued since the last call, in order; drops them when a
// text field has the keyboard (Dear ImGui's io.WantTextInput, as the last
// frame left it): in the list's filter field Escape is the field's own (it
// clears the filter there too, see audio_selection_window.cpp). Called at the top of each loop iteration, drawn or not, and
// in each UI frame for the keys its event poll brought.
void handleKeyboardShortcuts();

// glfwGetKeyName for the current layout; needs GLFW to be initialised.
const char* glfwLayoutKeyName(int key);

// Drawn while uiState().showKeyboardShortcuts is set; Close clears it.
void drawKeyboardShortcutsWindow();
