/*
 * Turns GLFW's window callbacks into two counters and an iconified flag that the rest of the
 * program polls. Every callback raises gActivityCount, whatever the event carried; readers keep
 * the last value they saw and compare. The globals have no lock, so they must be read on the
 * thread that processes GLFW's events.
 */
#include "app/input_activity.h"

#include <GLFW/glfw3.h>

namespace {

uint64_t gActivityCount = 0;
uint64_t gExposeCount = 0;
bool gIconified = false;  // as the window manager last reported

void noteEvent() { ++gActivityCount; }

void onCursorPos(GLFWwindow*, double, double) { noteEvent(); }
void onMouseButton(GLFWwindow*, int, int, int) { noteEvent(); }
void onScroll(GLFWwindow*, double, double) { noteEvent(); }
void onKey(GLFWwindow*, int, int, int, int) { noteEvent(); }
void onChar(GLFWwindow*, unsigned int) { noteEvent(); }
void onCursorEnter(GLFWwindow*, int) { noteEvent(); }
void onFocus(GLFWwindow*, int) { noteEvent(); }
void onSize(GLFWwindow*, int, int) { noteEvent(); }
// An expose: the window's contents must be drawn again.
void onRefresh(GLFWwindow*) {
    // Counted in both, so an expose also shows up as activity to a loop that watches only that
    // counter.
    ++gExposeCount;
    noteEvent();
}
// Files dropped on the window are added by the next drawn frame.
void onDrop(GLFWwindow*, int, const char**) { noteEvent(); }
void onIconify(GLFWwindow*, int iconified) {
    gIconified = iconified == GLFW_TRUE;
    noteEvent();
}

}  // namespace

void installInputActivityCallbacks(GLFWwindow* window) {
    // Each setter replaces the callback in place, and the previous one it returns is not kept, so
    // callbacks installed earlier would stop being called.
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetScrollCallback(window, onScroll);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetCursorEnterCallback(window, onCursorEnter);
    glfwSetWindowFocusCallback(window, onFocus);
    glfwSetWindowSizeCallback(window, onSize);
    glfwSetWindowRefreshCallback(window, onRefresh);
    glfwSetDropCallback(window, onDrop);
    glfwSetWindowIconifyCallback(window, onIconify);
}

bool windowIconified() { return gIconified; }

uint64_t inputActivityCount() { return gActivityCount; }

uint64_t windowExposeCount() { return gExposeCount; }
