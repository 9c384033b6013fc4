// Turns a vertex and a fragment GLSL file into a linked OpenGL program. Needs
// a current OpenGL 3.3 core context with its functions loaded. Failures are
// logged and give 0; nothing here stops the program.
#pragma once

#include <string>

// The whole file, or "" (after logging) when it cannot be opened.
std::string readShaderFile(const std::string& path);

// A compiled shader object of the given stage (GL_VERTEX_SHADER or
// GL_FRAGMENT_SHADER), or 0 after logging the compile log.
unsigned compileShader(const char* source, unsigned stage);

// The linked program, or 0 when a file is missing or empty, a stage does not
// compile or the program does not link.
unsigned loadShaderProgram(const std::string& vertexPath, const std::string& fragmentPath);
