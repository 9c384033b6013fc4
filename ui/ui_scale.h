// The window's content scale (the desktop's dots per inch over 96; 2 at
// "Xft.dpi: 192") and what it scales. The layout is written in window units
// (panel_layout.h): one unit is one pixel at a scale of 1 and `scale` pixels
// otherwise. Dear ImGui draws in pixels, so every size handed to it goes
// through uiPixels(); its style is scaled by ImGuiStyle::ScaleAllSizes and
// its font is rasterised at kUiFontUnits × scale pixels, so text stays crisp.
// Program thread only.
#pragma once

// The default font's size in window units: Dear ImGui's own 13 pixels.
inline constexpr float kUiFontUnits = 13.0f;

// Scales below or above these are held to them: a window server that reports
// nonsense (0.1, 50) still gets a usable window.
inline constexpr float kSmallestUiScale = 0.5f;
inline constexpr float kLargestUiScale = 4.0f;

// The scale the UI uses for what GLFW reports: the larger of the two axes
// (they are equal on every desktop we know), held to the range above; 1 for
// 0, a negative value or one that is not a number (no answer).
float uiScaleFor(float xScale, float yScale);

// A length of `units` window units in whole pixels at `scale`, rounded to
// the nearest (500 units are 625 pixels at 1.25, 227 are 284).
int scaledLength(int units, float scale);

// The current context's scale (ui_context.h); 1 until setUiScale.
float uiScale();

// `units` window units in pixels at the current scale, for Dear ImGui.
float uiPixels(float units);

// Lays the current Dear ImGui context out for `scale`: the style set afresh
// and scaled, the font atlas rebuilt at the scale's size, and the scale
// stored for uiPixels(). Outside a frame: a frame holds the old atlas. The
// renderer's copy of the atlas is stale afterwards (see ui_layer.h).
void setUiScale(float scale);
