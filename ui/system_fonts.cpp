#include "ui/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/message_log.h"

namespace {

constexpr int kBlockCount = 0x110000 >> 8;

// One usable font of the sorted list; its FreeType face is open only
// between a draw and closeSystemFontFiles().
struct FallbackFont {
    std::string file;
    int index = 0;             // the face within a collection (.ttc)
    FcCharSet* charset = nullptr;  // owned by `sorted` below
    FT_Face face = nullptr;
    bool unusable = false;     // FreeType could not open it; skipped from then on
};

}  // namespace

struct SystemFonts {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;       // null until the first lookup
    FcFontSet* sorted = nullptr;      // the fonts in fontconfig's order for "sans-serif"
    bool sortTried = false;           // the list was asked for (it may have come back empty)
    std::vector<FallbackFont> fonts;  // the usable ones of `sorted`, same order
    std::vector<int> blockFont = std::vector<int>(kBlockCount, -1);  // per 256 characters: the font that served the last one
};

void SystemFontsDeleter::operator()(SystemFonts* fonts) const {
    if (fonts == nullptr) return;
    closeSystemFontFiles(*fonts);
    if (fonts->sorted != nullptr) FcFontSetDestroy(fonts->sorted);
    if (fonts->config != nullptr) FcConfigDestroy(fonts->config);
    if (fonts->library != nullptr) FT_Done_FreeType(fonts->library);
    delete fonts;
}

SystemFontsHandle openSystemFonts() {
    SystemFontsHandle fonts(new SystemFonts);
    if (FT_Init_FreeType(&fonts->library) != 0) {
        fonts->library = nullptr;
        logMessage("Fonts: FreeType could not start; characters beyond Latin-1 show as boxes");
        return nullptr;
    }
    return fonts;
}

namespace {

// Reads the configuration and sorts the installed fonts, once.
void sortFonts(SystemFonts& s) {
    if (s.sortTried) return;
    s.sortTried = true;
    s.config = FcInitLoadConfigAndFonts();
    if (s.config == nullptr) {
        logMessage("Fonts: fontconfig could not load its configuration; no fallback fonts");
        return;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) return;
    FcConfigSubstitute(s.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    s.sorted = FcFontSort(s.config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (s.sorted == nullptr) return;
    for (int i = 0; i < s.sorted->nfont; ++i) {
        FcPattern* font = s.sorted->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        FcBool scalable = FcFalse, colour = FcFalse;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            continue;
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
        FcPatternGetBool(font, FC_COLOR, 0, &colour);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (!scalable || colour) continue;
        s.fonts.push_back({reinterpret_cast<const char*>(file), index, charset, nullptr, false});
    }
}

bool fontHas(const FallbackFont& font, uint32_t codepoint) {
    return !font.unusable && FcCharSetHasChar(font.charset, codepoint);
}

FT_Face openFace(SystemFonts& s, FallbackFont& font) {
    if (font.face != nullptr) return font.face;
    if (FT_New_Face(s.library, font.file.c_str(), font.index, &font.face) != 0) {
        font.face = nullptr;
        font.unusable = true;
        logMessage("Fonts: cannot open " + font.file);
    }
    return font.face;
}

// Copies a rendered 8-bit coverage bitmap; FreeType may lay its rows
// bottom-up (negative pitch).
void copyCoverage(const FT_Bitmap& bitmap, GlyphBitmap& out) {
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.alpha.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap.pitch >= 0 ? bitmap.buffer + y * bitmap.pitch
                                                     : bitmap.buffer + (out.height - 1 - y) * -bitmap.pitch;
        for (int x = 0; x < out.width; ++x) {
            const unsigned char value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                            ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                            : row[x];
            out.alpha[static_cast<size_t>(y * out.width + x)] = value;
        }
    }
}

// Draws `codepoint` from one font; false when it cannot (the font's
// file will not open, or its cmap disagrees with fontconfig's charset).
bool drawFromFont(SystemFonts& s, FallbackFont& font, uint32_t codepoint, float pixelSize, GlyphBitmap& out) {
    FT_Face face = openFace(s, font);
    if (face == nullptr) return false;
    const FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
    const FT_UInt pixels = static_cast<FT_UInt>(std::lround(pixelSize));
    if (glyph == 0 || FT_Set_Pixel_Sizes(face, 0, pixels) != 0 || FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    copyCoverage(slot->bitmap, out);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advanceX = std::round(static_cast<float>(slot->advance.x) / 64.0f);
    return true;
}

}  // namespace

bool drawSystemGlyph(SystemFonts& s, uint32_t codepoint, float pixelSize, GlyphBitmap& out) {
    sortFonts(s);
    const size_t block = codepoint >> 8;
    if (block >= s.blockFont.size()) return false;
    const int last = s.blockFont[block];
    if (last >= 0) {
        FallbackFont& font = s.fonts[static_cast<size_t>(last)];
        if (fontHas(font, codepoint) && drawFromFont(s, font, codepoint, pixelSize, out)) return true;
    }
    for (size_t i = 0; i < s.fonts.size(); ++i) {
        if (static_cast<int>(i) == last || !fontHas(s.fonts[i], codepoint)) continue;
        if (!drawFromFont(s, s.fonts[i], codepoint, pixelSize, out)) continue;
        s.blockFont[block] = static_cast<int>(i);
        return true;
    }
    return false;
}

void closeSystemFontFiles(SystemFonts& s) {
    for (FallbackFont& font : s.fonts) {
        if (font.face == nullptr) continue;
        FT_Done_Face(font.face);
        font.face = nullptr;
    }
}
