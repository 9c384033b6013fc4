// The panel-visibility and request flags switched by the main menu bar and read
// by the frame driver. All false at start; never saved. Program thread only.
#pragma once

struct UiState {
    bool showAudioLibrary = false;       // View, "Audio Library": the track list under the player
    bool showDebugConsole = false;       // View, "Debug Console": the message log window
    bool addAudioRequested = false;      // File, "Add Audio to Library" or Ctrl+O: one-shot, cleared by the next frame or loop iteration
    bool addFolderRequested = false;     // File, "Add Folder...": one-shot, like addAudioRequested
    bool savePlaylistRequested = false;  // File, "Save Playlist...": one-shot, like addAudioRequested
    bool showSkins = false;              // Options, "Skins": only its own check mark
    bool showPreferences = false;        // Options, "Preferences": only its own check mark
    bool showSendFeedback = false;       // Help, "Send Feedback": only its own check mark
    bool showKeyboardShortcuts = false;  // Help, "Keyboard Shortcuts": the window listing them
    bool showAbout = false;              // Help, "About": the About window
    bool focusFilterRequested = false;   // Ctrl+F: one-shot, the list's filter field takes the keyboard
    // Options, ReplayGain: the dB slider held (its ImGui id, 0 for none) and
    // the value it shows; the player takes the value when it is let go.
    unsigned replayGainSliderId = 0;
    float replayGainSliderDb = 0.0f;
};

// The current context's UiState (ui_context.h).
UiState& uiState();
