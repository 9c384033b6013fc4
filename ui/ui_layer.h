// The Dear ImGui layer: set up once after the GL context is current, one UI
// frame per loop iteration drawn over the scene, torn down before GLFW ends.
// No "imgui.ini" is ever read or written. Program thread only.
#pragma once

// Creates the context on mainWindow with the GLFW and OpenGL 3 back-ends and
// the program's style; logs "UI initialized".
void initUi();

// Builds and renders every window of this frame, in a fixed order.
void drawUiFrame();

void shutdownUi();
