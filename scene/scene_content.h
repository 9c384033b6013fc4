// The background scene's content: the fog and arrow shader programs and two
// sets of items generated from the window size with the C library's unseeded
// rand(), so every run of a build makes the same sets. Nothing draws or reads
// the sets yet; they are kept for the life of the process. Program thread only.
#pragma once

#include <vector>

// Positions are window screen coordinates of the size given to setupScene.
struct ArrowItem {
    float positionX;  // 0 .. width-1
    float positionY;  // height .. height+49: just below the window
    float velocityX;  // 0.05 .. 0.54
    float velocityY;  // -0.54 .. -0.05
    float size;       // 0.5, 1.5 or 2.5
    float opacity;    // 0.01
    float length;     // 15 .. 24
    bool active;      // false
};

struct FogParticle {
    float positionX;  // 0 .. width-1
    float positionY;  // 0 .. height-1
    float velocityX;  // 2.05 .. 2.54
    float velocityY;  // -1.54 .. -1.05
    float size;       // 0.5 .. 2.4
    float opacity;    // 0.01 .. 0.10
};

inline constexpr int kArrowItemCount = 500;
inline constexpr int kFogParticleCount = 5000;

// OpenGL program names; 0 means none (not loaded, or deleted at clean-up).
extern unsigned fogProgram;
extern unsigned arrowProgram;
extern std::vector<ArrowItem> arrowItems;
extern std::vector<FogParticle> fogParticles;

// One record each, fields drawn from rand() in declaration order. width and
// height must be positive.
ArrowItem generateArrowItem(int width, int height);
FogParticle generateFogParticle(int width, int height);

// Loads both programs from the shader folder (findShaderFolder: "shaders/" in
// the working directory, else beside the binary, else the installed one) and
// fills both sets; stops at the first program that fails to load, after
// logging which one. A size of zero or less leaves the sets empty (there is no
// range to place items in).
void setupScene(int width, int height);
