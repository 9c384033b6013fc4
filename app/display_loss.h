// GLFW's connection to the display watched for loss; the watch itself, and
// displayLost(), are platform/display_loss.h, shared with the file chooser.
#pragma once

#include "platform/display_loss.h"

// Watches GLFW's connection; after glfwInit.
void watchGlfwDisplayForLoss();
