/*
 * Starts a virtual X display, opens a hidden GLFW window on it with an OpenGL 3.3 core context,
 * and loads the GL functions through GLEW. Each step needs the one before; once the display runs,
 * a failure sets the error text and closes everything again.
 */
#include "tests/harness/gl_test_context.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

bool openGlTestContext(GlTestContext& context, std::string& error) {
    if (!startXvfb(context.xvfb, error)) return false;
    setenv("DISPLAY", context.xvfb.displayName.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (!glfwInit()) {
        error = "glfwInit failed";
        closeGlTestContext(context);
        return false;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    context.window = glfwCreateWindow(64, 64, "gl test", nullptr, nullptr);
    if (context.window == nullptr) {
        error = "no OpenGL 3.3 core context";
        closeGlTestContext(context);
        return false;
    }
    glfwMakeContextCurrent(context.window);
    if (glewInit() != GLEW_OK) {
        error = "glewInit failed";
        closeGlTestContext(context);
        return false;
    }
    // glewInit can leave an error flag set on a core context; draining it lets tests start from
    // GL_NO_ERROR.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

void closeGlTestContext(GlTestContext& context) {
    if (context.window != nullptr) {
        glfwDestroyWindow(context.window);
        context.window = nullptr;
    }
    glfwTerminate();
    stopXvfb(context.xvfb);
}
