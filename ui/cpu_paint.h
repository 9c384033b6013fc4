// Paints one rectangle of a UI frame on the CPU as Mesa's software
// rasteriser draws it through the Dear ImGui GL back-end. A frame that
// changes only a little (the spectrum, the seek line, the time) can then be
// put on screen without a GL frame, which on a software renderer costs
// several times the rest of the frame together.
//
// How it follows the driver (checked against it in the tests):
//   - each command is clipped as the back-end sets its scissor: the clip cut
//     to the rectangle, its corner and its size each truncated to whole pixels;
//   - vertices are snapped to 1/256 pixel; a pixel is covered when its centre
//     is inside, and a centre on an edge is inside when the edge is the
//     triangle's left edge or its level bottom edge (rows counting down);
//   - colours and texture coordinates are interpolated at the pixel centre,
//     the atlas is sampled as GL_LINEAR with GL_REPEAT, the product made
//     8-bit and blended with source alpha in 8-bit steps.
// Where an edge leaves a colour exactly halfway between two 8-bit values the
// driver's float arithmetic may round it the other way: a few pixels in a
// million differ by one step.
// Pure: no GL, no window.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "ui/frame_damage.h"

// The one texture the UI draws with: Dear ImGui's font atlas.
struct AtlasImage {
    ImTextureID id = nullptr;
    const uint32_t* rgba = nullptr;  // ImFontAtlas::TexPixelsRGBA32
    int width = 0, height = 0;
    ImVec2 whitePixel;               // triangles sampling only here take their vertex colours as they are
};

// Fills `pixels` (rect's width × height, 0x00RRGGBB, top row first) with
// `background` and paints the triangles of `data` that touch `rect` over it,
// in drawing order. False when one of them samples another texture or draws
// through a user callback: `pixels` then holds nothing useful.
bool paintOnCpu(const ImDrawData& data, const DamageRect& rect, uint32_t background, const AtlasImage& atlas,
                std::vector<uint32_t>& pixels);
