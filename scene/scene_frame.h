// The scene under the UI: a cleared background, and the fog program checked
// every frame, logging every problem (one line each, every frame it
// persists). Draws no geometry. Needs the window's context current. Program
// thread only.
#pragma once

#include <string>

// The window's background once the first frame is past.
inline constexpr float kSceneClearColour[3] = {0.2f, 0.2f, 0.2f};

// Depth test on, clear, then set the grey clear colour (after the clear, so
// the first frame is cleared with OpenGL's initial black).
void clearScene();

// Validates program, drains GL errors and looks up its "view" uniform.
void checkSceneProgram(unsigned program);

// Logs prefix + " OpenGL error: " + code for every pending OpenGL error.
void reportGlErrors(const std::string& prefix);

// Deletes the fog and arrow programs that exist and sets their names to 0.
void cleanupScene();
