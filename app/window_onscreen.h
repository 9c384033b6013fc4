// Keeping a remembered window position on screen: a position saved on a
// monitor since unplugged, or moved past the edge, would otherwise open a
// window nobody can reach. Pure rules, free of GLFW; main.cpp feeds them the
// monitors' work areas.
#pragma once

#include <cstdint>
#include <vector>

// A rectangle in screen pixels: a monitor's work area, or the window.
struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// How much of the window's top strip (the menu bar the window is dragged by)
// must lie inside one work area for a saved position to be used as it is.
inline constexpr int32_t kUsableStripWidth = 100;
inline constexpr int32_t kUsableStripHeight = 40;

// `window` at its saved position, or moved onto the nearest work area when
// less than a usable strip (kUsableStripWidth by kUsableStripHeight, or the
// whole window when it is smaller) of its top lies inside any work area.
// Moved, it lies wholly inside that area where it fits, else at its top left.
// With no work areas known the position is kept.
ScreenRect keepWindowOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& workAreas);
