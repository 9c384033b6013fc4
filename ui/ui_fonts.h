// The UI's fonts: the one place the font atlas is built.
#pragma once

// Empties the current context's font atlas and builds it again with the
// fonts rasterised at `pixelSize` pixels (Dear ImGui's default font,
// 13 pixels at a scale of 1). Outside a frame; the renderer's texture must be
// made again afterwards.
void buildUiFonts(float pixelSize);
