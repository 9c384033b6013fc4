// Keyboard shortcuts: keys that call the same player intents as the buttons,
// so a key logs what its button logs. They act whenever no text field has the
// keyboard, and are listed by Help, "Keyboard Shortcuts".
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
};

struct KeyShortcut {
    int key;                  // GLFW key code; letters by their layout letter
    bool ctrl;                // Ctrl held; Shift, Alt and Super never are
    ShortcutAction action;
    bool repeats;             // fires again, at Dear ImGui's key-repeat rate, while held
    const char* keyLabel;     // as the Keyboard Shortcuts window lists it
    const char* actionLabel;  // "" for a second key of the row above (keypad Enter)
};

inline constexpr uint32_t kSeekStepMs = 5000;
inline constexpr int kVolumeStepPercent = 5;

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

// Where a 5-second step from positionMs lands, within 0..lengthMs.
uint32_t seekStepTargetMs(uint32_t positionMs, uint32_t lengthMs, bool forward);

// The volume one step up or down from `volume`, on whole percents so that
// repeated steps land on 0 and 1 exactly; not clamped (the controller clamps).
float volumeStep(float volume, bool up);

// Runs a shortcut's intent on the player (or, for AddFiles, asks the frame
// driver for the file chooser).
void runShortcutAction(ShortcutAction action);

// Reads Dear ImGui's key state of the current frame (between NewFrame and
// Render) and runs every shortcut pressed, unless a text field has the
// keyboard or Shift, Alt or Super is held.
void handleKeyboardShortcuts(KeyLayoutName layoutName);

// glfwGetKeyName for the current layout; needs GLFW to be initialised.
const char* glfwLayoutKeyName(int key);

// Drawn while uiState().showKeyboardShortcuts is set; Close clears it.
void drawKeyboardShortcutsWindow();
