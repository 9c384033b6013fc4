/*
 * Defines the one window pointer other files share, initially null.
 */
#include "base/main_window.h"

GLFWwindow* mainWindow = nullptr;
