/*
 * Clears the background, checks a program and frees the scene's programs through direct OpenGL
 * calls. checkSceneProgram passes its errors through reportGlErrors, which drains whatever is
 * pending, so errors raised by earlier calls are logged under its prefix too.
 */
#include "scene/scene_frame.h"

#include <GL/glew.h>

#include "base/message_log.h"
#include "scene/scene_content.h"

void clearScene() {
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(kSceneClearColour[0], kSceneClearColour[1], kSceneClearColour[2], 1.0f);
}

void checkSceneProgram(unsigned program) {
    glValidateProgram(program);
    // Stays 0 when the query itself fails, as it does for name 0, so that is logged as not valid.
    GLint status = 0;
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == 0) logMessage("Shader program not valid");
    reportGlErrors("OpenGL error after validating shader program: ");

    if (glGetUniformLocation(program, "view") == -1) logMessage("View matrix uniform not found.");
}

void reportGlErrors(const std::string& prefix) {
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        logMessage(prefix + " OpenGL error: " + std::to_string(code));
    }
}

void cleanupScene() {
    logMessage("Cleaning up scene resources.");
    if (fogProgram != 0) {
        glDeleteProgram(fogProgram);
        // Zeroing the name makes a second clean-up skip the delete.
        fogProgram = 0;
    }
    if (arrowProgram != 0) {
        glDeleteProgram(arrowProgram);
        arrowProgram = 0;
    }
    logMessage("Scene resources cleaned up successfully.");
}
