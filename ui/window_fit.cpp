#include "ui/window_fit.h"

#include <GLFW/glfw3.h>

#include "base/main_window.h"

int panelsBottom(const UiState& state) {
    return state.showAudioLibrary ? kPlayerBottom + kAudioSelectionHeight : kPlayerBottom;
}

int fittedWindowHeight(const UiState& state) {
    return panelsBottom(state) + (state.showDebugConsole ? kDebugConsoleHeight : 0);
}

void fitWindowHeight() {
    int width = 0;
    int height = 0;
    glfwGetWindowSize(mainWindow, &width, &height);
    glfwSetWindowSize(mainWindow, width, fittedWindowHeight(uiState()));
}
