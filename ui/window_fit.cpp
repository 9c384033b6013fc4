#include "ui/window_fit.h"

#include <imgui.h>

#include <GLFW/glfw3.h>

#include "base/main_window.h"
#include "ui/ui_scale.h"

int panelsBottom(const UiState& state) {
    return state.showAudioLibrary ? kPlayerBottom + kAudioSelectionHeight : kPlayerBottom;
}

int fittedWindowHeight(const UiState& state) {
    return panelsBottom(state) + (state.showDebugConsole ? kDebugConsoleHeight : 0);
}

WindowPixels fittedWindowPixels(const UiState& state, float scale) {
    return {scaledLength(kWindowWidth, scale), scaledLength(fittedWindowHeight(state), scale)};
}

void fitWindowSize() {
    // Inside a frame, the size it was built for: asking the window would wait
    // for the X server every frame, and so would setting a size it already has.
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    int width = static_cast<int>(size.x);
    int height = static_cast<int>(size.y);
    if (width <= 0 || height <= 0) glfwGetWindowSize(mainWindow, &width, &height);
    const WindowPixels fitted = fittedWindowPixels(uiState(), uiScale());
    if (width != fitted.width || height != fitted.height) glfwSetWindowSize(mainWindow, fitted.width, fitted.height);
}
