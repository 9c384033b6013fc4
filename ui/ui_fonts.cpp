#include "ui/ui_fonts.h"

#include <imgui.h>

void buildUiFonts(float pixelSize) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // As Dear ImGui sets up its default font when given no settings: one
    // sample a pixel and glyphs on whole pixels, which at 13 pixels is the
    // very atlas it builds by itself.
    ImFontConfig config;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    config.SizePixels = pixelSize;
    atlas.AddFontDefault(&config);
    // The pixels the renderer uploads and the CPU painter samples.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
}
