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
    // Like the file dialog, which only returns existing files: a dropped
    // folder or a vanished path adds nothing.
    for (int i = 0; i < count; ++i) {
        std::error_code failure;
        if (std::filesystem::is_regular_file(paths[i], failure))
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
    playerAddFiles(paths);
}
