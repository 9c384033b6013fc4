#include "ui/file_drop.h"

#include <filesystem>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "audio/player_intents.h"
#include "ui/ui_context.h"

namespace {

void onDrop(GLFWwindow* window, int count, const char** paths) {
    queueDroppedFiles(count, paths);
    if (GLFWdropfun earlier = uiContext().earlierDropCallback) earlier(window, count, paths);
}

}  // namespace

void queueDroppedFiles(int count, const char** paths) {
    // Like the file dialog, which only returns what exists: a vanished path,
    // or a device, adds nothing. A folder is walked and a playlist read later,
    // on the player's worker.
    for (int i = 0; i < count; ++i) {
        std::error_code failure;
        const auto status = std::filesystem::status(paths[i], failure);
        if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))
            uiContext().droppedPaths.emplace_back(paths[i]);
    }
}

void installFileDropHandler(GLFWwindow* window) {
    uiContext().earlierDropCallback = glfwSetDropCallback(window, onDrop);
}

void addDroppedFiles() {
    std::vector<std::string>& dropped = uiContext().droppedPaths;
    if (dropped.empty())
        return;
    std::vector<std::string> paths;
    paths.swap(dropped);
    playerAddPaths(paths);
}
