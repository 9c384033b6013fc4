/*
 * Holds the window pointer, null at first; runFrameLoop() needs it set beforehand.
 */
#include "app/main_window.h"

GLFWwindow* mainWindow = nullptr;
