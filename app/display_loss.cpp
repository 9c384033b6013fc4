/*
 * Puts GLFW's X11 connection, if it has one, under watchForDisplayLoss.
 */
#include "app/display_loss.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

void watchGlfwDisplayForLoss() {
    if (Display* display = glfwGetX11Display()) watchForDisplayLoss(display);
}
