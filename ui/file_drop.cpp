#include "ui/file_drop.h"

#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "audio/track_files.h"

namespace {

// Filled by GLFW's drop callback during event polling, drained by the UI frame;
// both run on the program's thread.
std::vector<std::string> gDroppedPaths;

void onDrop(GLFWwindow*, int count, const char** paths) { queueDroppedFiles(count, paths); }

}  // namespace

void queueDroppedFiles(int count, const char** paths) {
    for (int i = 0; i < count; ++i)
        gDroppedPaths.emplace_back(paths[i]);
}

void installFileDropHandler(GLFWwindow* window) { glfwSetDropCallback(window, onDrop); }

void addDroppedFiles() {
    if (gDroppedPaths.empty())
        return;
    std::vector<std::string> paths;
    paths.swap(gDroppedPaths);
    for (const std::string& path : paths)
        addTrack(path);
}
