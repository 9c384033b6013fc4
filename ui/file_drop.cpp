#include "ui/file_drop.h"

#include <filesystem>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "audio/player_controller.h"

namespace {

// Filled by GLFW's drop callback during event polling, drained by the UI frame;
// both run on the program's thread.
std::vector<std::string> gDroppedPaths;
GLFWdropfun gEarlierDropCallback = nullptr;  // chained, so the frame pacer sees drops too

void onDrop(GLFWwindow* window, int count, const char** paths) {
    queueDroppedFiles(count, paths);
    if (gEarlierDropCallback)
        gEarlierDropCallback(window, count, paths);
}

}  // namespace

void queueDroppedFiles(int count, const char** paths) {
    // Like the file dialog, which only returns existing files: a dropped
    // folder or a vanished path adds nothing.
    for (int i = 0; i < count; ++i) {
        std::error_code failure;
        if (std::filesystem::is_regular_file(paths[i], failure))
            gDroppedPaths.emplace_back(paths[i]);
    }
}

void installFileDropHandler(GLFWwindow* window) { gEarlierDropCallback = glfwSetDropCallback(window, onDrop); }

void addDroppedFiles() {
    if (gDroppedPaths.empty())
        return;
    std::vector<std::string> paths;
    paths.swap(gDroppedPaths);
    playerAddFiles(paths);
}
