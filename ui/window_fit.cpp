#include "ui/window_fit.h"

#include <GLFW/glfw3.h>

#include "base/main_window.h"
#include "ui/debug_console.h"

int fittedWindowHeight(const UiState& state) {
    int height = kPlayerBottom;
    if (state.showAudioLibrary) height += kAudioSelectionHeight;
    if (state.showDebugConsole) height += static_cast<int>(kDebugConsoleHeight);
    return height;
}

void fitWindowHeight() {
    int width = 0;
    int height = 0;
    glfwGetWindowSize(mainWindow, &width, &height);
    glfwSetWindowSize(mainWindow, width, fittedWindowHeight(uiState()));
}
