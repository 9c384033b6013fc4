#include "ui/ui_fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/player_view.h"
#include "base/message_log.h"
#include "ui/ui_context.h"

namespace {

// The em of a glyph from a system font, per pixel of the default font's
// size. At 12 px beside ProggyClean's 13 an ideograph fills the 13-pixel
// line without crossing it, and a Cyrillic or Greek capital stands about as
// tall as the default font's.
constexpr float kFallbackEmPerPixel = 12.0f / 13.0f;

// An open rectangle standing on the baseline, about as tall as a capital
// and half an em wide, with a pixel of room on either side.
GlyphBitmap replacementBox(float pixelSize) {
    GlyphBitmap box;
    box.width = std::max(3, static_cast<int>(std::lround(pixelSize * 0.5f)));
    box.height = std::max(4, static_cast<int>(std::lround(pixelSize * 0.7f)));
    const int line = std::max(1, static_cast<int>(std::lround(pixelSize / kUiFontUnits)));
    box.left = line;
    box.top = box.height;
    box.advanceX = static_cast<float>(box.width + 2 * line);
    box.alpha.assign(static_cast<size_t>(box.width * box.height), 0);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            if (x < line || y < line || x >= box.width - line || y >= box.height - line)
                box.alpha[static_cast<size_t>(y * box.width + x)] = 255;
    return box;
}

float emPixels(const UiFonts& fonts) { return fonts.pixelSize * kFallbackEmPerPixel; }

// Sends the pending characters to be drawn. U+FFFD needs no font: it is
// the box. True when that made the box needed.
bool sendPendingGlyphs(UiFonts& fonts) {
    bool boxAdded = false;
    const auto invalid = std::find(fonts.pending.begin(), fonts.pending.end(), IM_UNICODE_CODEPOINT_INVALID);
    if (invalid != fonts.pending.end()) {
        fonts.pending.erase(invalid);
        boxAdded = !fonts.boxNeeded;
        fonts.boxNeeded = true;
    }
    if (fonts.pending.empty()) return boxAdded;
    const size_t count = fonts.pending.size();
    if (requestGlyphs(fonts.drawing, emPixels(fonts), fonts.pending)) {
        fonts.inFlight += count;
        fonts.pending.clear();
    }
    return boxAdded;
}

// Keeps what the drawing thread sent back, in `glyphs` and, for the atlas
// as it stands, in `fresh`; a batch drawn at a size since left is asked for
// again.
void takeDrawnGlyphs(UiFonts& fonts, std::vector<ImWchar>& fresh, bool& boxAdded) {
    for (GlyphBatch& batch : takeDrawnGlyphs(fonts.drawing)) {
        fonts.inFlight -= std::min(fonts.inFlight, batch.codepoints.size());
        if (batch.emPixels != emPixels(fonts)) {
            fonts.pending.insert(fonts.pending.end(), batch.codepoints.begin(), batch.codepoints.end());
            continue;
        }
        for (auto& [c, glyph] : batch.drawn) {
            fonts.glyphs[c] = std::move(glyph);
            fresh.push_back(c);
        }
        if (!batch.missing.empty() && !fonts.boxNeeded) boxAdded = true;
        if (!batch.missing.empty()) fonts.boxNeeded = true;
    }
}

// Room kept in the atlas at a full build for glyphs added until the next
// one: an eighth of the glyphs it holds, at least 64. Each full build adds
// room in proportion, so builds grow rarer as the atlas grows.
int spareRows(const UiFonts& fonts, int atlasWidth) {
    const int cell = static_cast<int>(std::ceil(fonts.pixelSize * 1.2f)) + 1;
    const int glyphs = std::max(64, static_cast<int>(fonts.glyphs.size()) / 8);
    const int perRow = std::max(1, atlasWidth / cell);
    return (glyphs + perRow - 1) / perRow * cell;
}

// The atlas's free room after a full build: the spare rectangle, and any
// rows below everything packed.
void findFreeRegions(UiFonts& fonts, const ImFontAtlas& atlas, int spareRect) {
    fonts.freeRegions.clear();
    int usedBottom = 0;
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects)
        if (r.IsPacked()) usedBottom = std::max(usedBottom, r.Y + r.Height);
    for (const ImFontGlyph& g : atlas.Fonts[0]->Glyphs)
        usedBottom = std::max(usedBottom, static_cast<int>(std::ceil(g.V1 * static_cast<float>(atlas.TexHeight))));
    if (spareRect >= 0 && atlas.CustomRects[spareRect].IsPacked()) {
        const ImFontAtlasCustomRect& r = atlas.CustomRects[spareRect];
        fonts.freeRegions.push_back({r.X, r.Y, r.X + r.Width, r.Y + r.Height, r.X, r.Y, 0});
    }
    const int top = usedBottom + 1;  // a padding row
    if (top < atlas.TexHeight) fonts.freeRegions.push_back({0, top, atlas.TexWidth, atlas.TexHeight, 0, top, 0});
}

// Finds room for a width × height rectangle, shelf by shelf, leaving a
// pixel between glyphs. False when the atlas is full.
bool findRoom(std::vector<AtlasRegion>& regions, int width, int height, int& x, int& y) {
    for (AtlasRegion& r : regions) {
        if (r.penX + width > r.x1) {  // the next shelf
            r.penX = r.x0;
            r.penY += r.shelfHeight + 1;
            r.shelfHeight = 0;
        }
        if (r.penX + width > r.x1 || r.penY + height > r.y1) continue;
        x = r.penX;
        y = r.penY;
        r.penX += width + 1;
        r.shelfHeight = std::max(r.shelfHeight, height);
        return true;
    }
    return false;
}

// Puts one glyph into the built atlas's free room and into the font.
// False, with nothing changed, when there is no room.
bool addToBuiltAtlas(UiFonts& fonts, ImWchar c, const GlyphBitmap& g, AtlasChange& change) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const int width = std::max(g.width, 1), height = std::max(g.height, 1);
    int x = 0, y = 0;
    if (!findRoom(fonts.freeRegions, width, height, x, y)) return false;
    for (int row = 0; row < g.height; ++row)
        for (int column = 0; column < g.width; ++column)
            atlas.TexPixelsRGBA32[(y + row) * atlas.TexWidth + x + column] =
                IM_COL32(255, 255, 255, g.alpha[static_cast<size_t>(row * g.width + column)]);
    const float x0 = static_cast<float>(g.left), y0 = fonts.baseline - static_cast<float>(g.top);
    // As ImGui's own CalcCustomRectUV gives them.
    const ImVec2 scale = atlas.TexUvScale;
    atlas.Fonts[0]->AddGlyph(nullptr, c, x0, y0, x0 + static_cast<float>(width), y0 + static_cast<float>(height),
                             static_cast<float>(x) * scale.x, static_cast<float>(y) * scale.y,
                             static_cast<float>(x + width) * scale.x, static_cast<float>(y + height) * scale.y,
                             g.advanceX);
    if (change.dirtyTop == change.dirtyBottom) change.dirtyTop = y;
    change.dirtyTop = std::min(change.dirtyTop, y);
    change.dirtyBottom = std::max(change.dirtyBottom, y + height);
    return true;
}

// Adds glyphs to the atlas as built, without building it again. False when
// they do not all fit: then the caller builds it whole.
bool addToBuiltAtlas(UiFonts& fonts, const std::vector<ImWchar>& fresh, bool boxAdded, AtlasChange& change) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.Fonts.empty() || atlas.TexPixelsRGBA32 == nullptr || fonts.freeRegions.empty()) return false;
    ImFont& font = *atlas.Fonts[0];
    for (const ImWchar c : fresh)
        if (!addToBuiltAtlas(fonts, c, fonts.glyphs[c], change)) return false;
    if (boxAdded) {
        if (!addToBuiltAtlas(fonts, IM_UNICODE_CODEPOINT_INVALID, replacementBox(fonts.pixelSize), change)) return false;
        font.FallbackChar = IM_UNICODE_CODEPOINT_INVALID;  // a full build makes it the fallback by itself
    }
    font.BuildLookupTable();
    return true;
}

// A glyph in an atlas rectangle, placed after the atlas is built.
struct PlacedGlyph {
    int rect;
    ImWchar codepoint;
    const GlyphBitmap* bitmap;
};

void copyIntoAtlas(ImFontAtlas& atlas, const PlacedGlyph& placed) {
    const ImFontAtlasCustomRect& r = *atlas.GetCustomRectByIndex(placed.rect);
    const GlyphBitmap& g = *placed.bitmap;
    for (int y = 0; y < g.height; ++y)
        std::memcpy(atlas.TexPixelsAlpha8 + (r.Y + y) * atlas.TexWidth + r.X, g.alpha.data() + y * g.width,
                    static_cast<size_t>(g.width));
}

}  // namespace

void buildUiFonts(UiFonts& fonts, float pixelSize) {
    if (pixelSize != fonts.pixelSize && fonts.pixelSize > 0.0f) {
        // Every glyph is drawn again at the new size; until then the
        // characters show as the fallback.
        for (const auto& entry : fonts.glyphs) fonts.pending.push_back(entry.first);
        fonts.glyphs.clear();
        fonts.pixelSize = pixelSize;
        sendPendingGlyphs(fonts);
        std::vector<ImWchar> fresh;
        bool boxAdded = false;
        takeDrawnGlyphs(fonts, fresh, boxAdded);
    }
    fonts.pixelSize = pixelSize;

    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // As AddFontDefault() sets them up when given no template.
    ImFontConfig config;
    config.SizePixels = pixelSize;
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    ImFont* font = atlas.AddFontDefault(&config);

    // Each rectangle is placed relative to the baseline; the baseline's
    // place in the line is known once the default font is built.
    std::vector<PlacedGlyph> placed;
    placed.reserve(fonts.glyphs.size() + 1);
    const GlyphBitmap box = replacementBox(pixelSize);
    const auto place = [&](ImWchar c, const GlyphBitmap& g) {
        // A glyph that draws nothing still needs a rectangle of its own.
        const int rect = atlas.AddCustomRectFontGlyph(font, c, std::max(g.width, 1), std::max(g.height, 1), g.advanceX,
                                                      ImVec2(static_cast<float>(g.left), static_cast<float>(-g.top)));
        placed.push_back({rect, c, &g});
    };
    for (const auto& [c, g] : fonts.glyphs) place(c, g);
    if (fonts.boxNeeded) place(IM_UNICODE_CODEPOINT_INVALID, box);
    // Room for the glyphs that come next, even before there are any beyond
    // the default font's: the first (a tagged row's "–", say) then goes in
    // place instead of costing a full build in the middle of an add. ImGui's
    // narrowest atlas is 512 wide, with a pixel of padding. The default
    // font's glyphs keep their pixels and metrics; only their place in the
    // atlas moves.
    const int spareRect = atlas.AddCustomRectRegular(511, spareRows(fonts, 511));
    // ImGui rounds the height up to a power of two, which can double the
    // memory of a large atlas (and its copy in the driver); every atlas is
    // as tall as it needs instead, the first one too. A software GL driver
    // (llvmpipe) compiles shader code, some 50 ms on the program thread, the
    // first time it samples a texture whose height is not a power of two
    // after one whose height is: starting with such a height puts that cost
    // into the first frame, which compiles its shaders anyway, rather than
    // into the frame that first shows a character from outside Latin-1.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    // Where the default font's own glyphs stand (see ImGui's stb_truetype builder).
    fonts.baseline = IM_ROUND(font->Ascent) + font->ConfigData->GlyphOffset.y;
    for (const PlacedGlyph& p : placed) {
        copyIntoAtlas(atlas, p);
        ImFontGlyph& glyph = font->Glyphs[font->IndexLookup[p.codepoint]];
        glyph.Y0 += fonts.baseline;
        glyph.Y1 += fonts.baseline;
    }
    unsigned char* rgba = nullptr;
    atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
    // The renderer and the CPU painter read the 32-bit copy only, and glyphs
    // added in place go there alone.
    ImGui::MemFree(atlas.TexPixelsAlpha8);
    atlas.TexPixelsAlpha8 = nullptr;

    // Control characters are never looked up as glyphs by ImGui's text
    // layout ('\n', '\r') or fall back as they always did.
    for (ImWchar c = 0; c < 0x20; ++c) fonts.known.add(c);
    for (const ImFontGlyph& glyph : font->Glyphs) fonts.known.add(static_cast<ImWchar>(glyph.Codepoint));
    findFreeRegions(fonts, atlas, spareRect);
    ++fonts.generation;
}

void buildUiFonts(float pixelSize) { buildUiFonts(uiContext().fonts, pixelSize); }

void noteUiText(UiFonts& fonts, const char* begin, const char* end) {
    collectNewCodepoints(begin, end, fonts.known, fonts.pending);
}

void noteUiText(const std::string& text) {
    noteUiText(uiContext().fonts, text.data(), text.data() + text.size());
}

void notePlayerAndLogText(UiFonts& fonts) {
    const PlayerState& player = playerState();
    if (player.listRevision != fonts.scannedListRevision) {
        fonts.scannedListRevision = player.listRevision;
        // Only rows added since the last look: a long add changes the list
        // once per batch, and reading every row's text each time would cost
        // the whole list per batch. A moved or sorted row was read already;
        // text that tags change in place is noted as its cells are drawn.
        uint64_t newest = fonts.newestNotedRowKey;
        for (const TrackRecord& track : player.tracks) {
            if (track.key <= fonts.newestNotedRowKey) continue;
            newest = std::max(newest, track.key);
            // The id is an added file's path: the list shows its name.
            for (const std::string* text : {&track.title, &track.artist, &track.album, &track.id, &track.missingReason})
                noteUiText(fonts, text->data(), text->data() + text->size());
        }
        fonts.newestNotedRowKey = newest;
    }
    const MessageLog& log = messageLog();
    fonts.scannedLogLines = std::max(fonts.scannedLogLines, log.droppedLines);
    for (; fonts.scannedLogLines < messageLogTotal(log); ++fonts.scannedLogLines) {
        const std::string& line = log.lines[static_cast<size_t>(fonts.scannedLogLines - log.droppedLines)];
        noteUiText(fonts, line.data(), line.data() + line.size());
    }
}

AtlasChange addPendingGlyphs(UiFonts& fonts) {
    if (fonts.pixelSize <= 0.0f) fonts.pixelSize = kUiFontUnits;
    bool boxAdded = sendPendingGlyphs(fonts);
    // Drawn inside the request when the drawing runs on this thread (tests).
    std::vector<ImWchar> fresh;
    takeDrawnGlyphs(fonts, fresh, boxAdded);
    AtlasChange change;
    if (fresh.empty() && !boxAdded) return change;
    if (addToBuiltAtlas(fonts, fresh, boxAdded, change)) {
        ++fonts.generation;
        return change;
    }
    buildUiFonts(fonts, fonts.pixelSize);
    change.rebuilt = true;
    return change;
}

bool uiGlyphsPending() {
    UiFonts& fonts = uiContext().fonts;
    return !fonts.pending.empty() || drawnGlyphsWaiting(fonts.drawing);
}
