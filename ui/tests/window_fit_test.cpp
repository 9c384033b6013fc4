/*
 * Checks the height fittedWindowHeight gives a UiState for each on/off combination of the audio
 * library and the debug console.
 */
#include <gtest/gtest.h>

#include "ui/window_fit.h"

namespace {

TEST(WindowFit, HeightFollowsTheShownPanels) {
    const struct {
        bool audioLibrary;
        bool debugConsole;
        // Expected total: the library adds 200 to the bare 227, and the console adds its full
        // height to either, so both open give 227 + 200 + kDebugConsoleHeight.
        int height;
    } cases[] = {
        {false, false, 227},
        {true, false, 427},
        {false, true, 227 + kDebugConsoleHeight},
        {true, true, 427 + kDebugConsoleHeight},
    };
    for (const auto& c : cases) {
        UiState state;
        state.showAudioLibrary = c.audioLibrary;
        state.showDebugConsole = c.debugConsole;
        // Flags that open no panel in the window change nothing.
        state.showAbout = true;
        state.showSkins = true;
        state.showPreferences = true;
        state.showSendFeedback = true;
        state.addAudioRequested = true;
        EXPECT_EQ(fittedWindowHeight(state), c.height)
            << "library " << c.audioLibrary << ", console " << c.debugConsole;
    }
}

}  // namespace
