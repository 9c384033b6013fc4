/*
 * Reads two source files, compiles a shader from each and links them into a program, with 0 or an
 * empty string passed up as the sign of failure. loadShaderProgram runs the steps and the helpers
 * log their own failures, so a caller sees only the 0 and the reason is in the log. A shader or
 * program that fails is deleted before 0 is returned.
 */
#include "scene/shader_loader.h"

#include <GL/glew.h>

#include <fstream>
#include <sstream>

#include "base/message_log.h"

namespace {

// The driver fills at most 511 characters and a terminator.
constexpr GLsizei kInfoLogSize = 512;

// Accepts 0 for a stage that did not compile, so the same call serves the failed path and the
// finished one.
void deleteShaders(GLuint vertexShader, GLuint fragmentShader) {
    if (vertexShader != 0) glDeleteShader(vertexShader);
    if (fragmentShader != 0) glDeleteShader(fragmentShader);
}

}  // namespace

std::string readShaderFile(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) {
        logMessage("Failed to open shader file: " + path);
        return "";
    }
    std::stringstream text;
    text << file.rdbuf();
    // An empty file gives "" just as an unopened one does; loadShaderProgram rejects both with the
    // same test.
    return text.str();
}

unsigned compileShader(const char* source, unsigned stage) {
    const GLuint shader = glCreateShader(stage);
    // With no lengths given, OpenGL reads the source up to its first zero byte.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // Starts at 0 so that a query that fails counts as a failed compile.
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 0) return shader;

    char infoLog[kInfoLogSize] = {};
    glGetShaderInfoLog(shader, kInfoLogSize, nullptr, infoLog);
    logMessage(std::string("Shader compilation failed: ") + infoLog);
    glDeleteShader(shader);
    return 0;
}

unsigned loadShaderProgram(const std::string& vertexPath, const std::string& fragmentPath) {
    // Both files are read before either is looked at, so two missing files
    // give two lines.
    const std::string vertexSource = readShaderFile(vertexPath);
    const std::string fragmentSource = readShaderFile(fragmentPath);
    if (vertexSource.empty() || fragmentSource.empty()) {
        logMessage("Shader source is empty, could not load shaders.");
        return 0;
    }

    // Both stages always compile, so both compile logs show up.
    const GLuint vertexShader = compileShader(vertexSource.c_str(), GL_VERTEX_SHADER);
    const GLuint fragmentShader = compileShader(fragmentSource.c_str(), GL_FRAGMENT_SHADER);
    if (vertexShader == 0 || fragmentShader == 0) {
        deleteShaders(vertexShader, fragmentShader);
        return 0;
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // Still attached, the shaders are freed together with the program.
    deleteShaders(vertexShader, fragmentShader);
    if (status != 0) return program;

    char infoLog[kInfoLogSize] = {};
    // Has to be read before the delete, which discards the log with the program.
    glGetProgramInfoLog(program, kInfoLogSize, nullptr, infoLog);
    logMessage(std::string("Shader linking failed: ") + infoLog);
    glDeleteProgram(program);
    return 0;
}
