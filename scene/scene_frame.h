// The first drawing step of every frame: clear the window and check the fog
// program, logging every problem (one line each, every frame it persists).
// Draws no geometry. Needs the window's context current. Program thread only.
#pragma once

#include <string>

// Depth test on, clear, set the grey clear colour (after the clear, so the
// first frame is cleared with OpenGL's initial black), then validate program,
// drain GL errors and look up its "view" uniform.
void renderScene(unsigned program);

// Logs prefix + " OpenGL error: " + code for every pending OpenGL error.
void reportGlErrors(const std::string& prefix);

// Deletes the fog and arrow programs that exist and sets their names to 0.
void cleanupScene();
