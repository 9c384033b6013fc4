// The system's fonts as a fallback for characters the UI's own font lacks:
// fontconfig says which installed font has a character, FreeType draws it.
//
// The fonts are sorted once, on first use, as fontconfig would pick them for
// "sans-serif" (fonts that add nothing are left out); a character comes
// from the first of them that has it, and the font that served a block of
// 256 characters is asked first for the rest of the block, so a script's
// characters come from one font. Only scalable, single-colour fonts are used:
// the atlas holds coverage only.
// Font files are opened while glyphs are drawn and closed again by
// closeSystemFontFiles(), so their pages leave the process's memory.
// Program thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One character drawn by FreeType, in pixels.
struct GlyphBitmap {
    int width = 0, height = 0;  // 0 × 0 for a character that draws nothing (a space)
    int left = 0;               // from the pen position to the bitmap's left edge
    int top = 0;                // from the baseline up to the bitmap's top row
    float advanceX = 0.0f;      // whole pixels, so the text after it stays on the pixel grid
    std::vector<uint8_t> alpha; // width × height coverage, top row first
};

struct SystemFonts;

struct SystemFontsDeleter {
    void operator()(SystemFonts* fonts) const;
};
using SystemFontsHandle = std::unique_ptr<SystemFonts, SystemFontsDeleter>;

// Starts FreeType; fontconfig's configuration is read on the first lookup.
// Null (logged) when FreeType cannot start.
SystemFontsHandle openSystemFonts();

// Draws `codepoint` from the first system font that has it, with an em of
// `pixelSize` pixels. False when no usable installed font has it.
bool drawSystemGlyph(SystemFonts& fonts, uint32_t codepoint, float pixelSize, GlyphBitmap& out);

// Closes the font files drawSystemGlyph opened.
void closeSystemFontFiles(SystemFonts& fonts);
