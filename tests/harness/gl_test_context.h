// A real OpenGL 3.3 core context for unit tests of GL code: a private Xvfb, a
// hidden GLFW window on it, the context current and GLEW loaded. Sets DISPLAY
// and LIBGL_ALWAYS_SOFTWARE in the test process.
#pragma once

#include <string>

#include "tests/harness/xvfb_session.h"

struct GLFWwindow;

struct GlTestContext {
    XvfbSession xvfb;
    GLFWwindow* window = nullptr;
};

bool openGlTestContext(GlTestContext& context, std::string& error);
// Safe on a context that failed to open.
void closeGlTestContext(GlTestContext& context);
