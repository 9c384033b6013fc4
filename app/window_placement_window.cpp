// The placement file's use by the program: the main window's position.
#include <GLFW/glfw3.h>

#include <optional>

#include "app/window_placement.h"
#include "base/main_window.h"
#include "platform/display_loss.h"

namespace {

struct Place {
    int x = 0;
    int y = 0;
};

// Program thread only: where the window was when the program last knew.
std::optional<Place> gKnownPlace;
GLFWwindowposfun gEarlierPosition = nullptr;

void onWindowPos(GLFWwindow* window, int x, int y) {
    if (gEarlierPosition != nullptr) gEarlierPosition(window, x, y);
    // With the display gone GLFW cannot turn a place into screen
    // coordinates, and reports it as it came.
    if (window == mainWindow && !displayLost()) gKnownPlace = Place{x, y};
}

}  // namespace

bool loadWindowPlacement(int32_t& x, int32_t& y) {
    return loadWindowPlacementFrom(kWindowPlacementFile, x, y);
}

void followWindowPlacement() {
    Place place;
    glfwGetWindowPos(mainWindow, &place.x, &place.y);
    if (!displayLost()) gKnownPlace = place;
    gEarlierPosition = glfwSetWindowPosCallback(mainWindow, onWindowPos);
}

void saveWindowPlacement() {
    std::optional<Place> place;
    if (!displayLost()) {
        Place read;
        glfwGetWindowPos(mainWindow, &read.x, &read.y);
        // GLFW does not say whether the read worked; a read that found the
        // server gone left whatever was in memory.
        if (!displayLost()) place = read;
    }
    if (!place) place = gKnownPlace;
    if (place) appendWindowPlacement(kWindowPlacementFile, place->x, place->y);
}
