// The placement file's use by the program: the main window's position.
#include <GLFW/glfw3.h>

#include "app/window_placement.h"
#include "base/main_window.h"

bool loadWindowPlacement(int32_t& x, int32_t& y) {
    return loadWindowPlacementFrom(kWindowPlacementFile, x, y);
}

void saveWindowPlacement() {
    int x = 0;
    int y = 0;
    glfwGetWindowPos(mainWindow, &x, &y);
    appendWindowPlacement(kWindowPlacementFile, x, y);
}
