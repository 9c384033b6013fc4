// The UI's fonts: Dear ImGui's default font (ProggyClean, Latin-1) exactly as
// it has always been drawn, plus every other character the UI's text needs,
// drawn from the system's fonts on a thread of their own (glyph_drawing.h)
// and added to the same atlas, outside a frame, once text that needs them
// has appeared. Nothing is baked up front: the atlas holds only the
// characters some text has used.
//
// A character's way into the atlas:
//   noted (noteUiText, or the scan before a frame) -> pending
//   pending -> sent to be drawn (the next addPendingGlyphs) -> in flight
//   in flight -> a system font has it -> its glyph, in the atlas from the build that takes it
//   in flight -> no font has it       -> the replacement box
// While in flight a character shows as the font's fallback: for the few
// milliseconds one title's characters take (the first use reads fontconfig's
// configuration, some 25 ms); the loop is woken when they are drawn.
// The box is a glyph of its own at U+FFFD, put in the atlas only once some
// noted character needs it; from then on it is also the font's fallback, so
// a character with no font shows one visible box, not "?". Dear ImGui draws
// U+FFFD for bytes that are not UTF-8 and for characters beyond 16 bits
// (most emoji; see text_codepoints.h): those show the box too.
// Characters are drawn one by one, left to right: no shaping (Arabic letters
// keep their isolated forms) and no right-to-left reordering.
// Program thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/glyph_drawing.h"
#include "ui/system_fonts.h"
#include "ui/text_codepoints.h"
#include "ui/ui_scale.h"

// Room in the atlas for glyphs added between full builds, filled shelf by
// shelf: [x0, x1) × [y0, y1), the next glyph at (penX, penY) on a shelf
// shelfHeight tall so far.
struct AtlasRegion {
    int x0, y0, x1, y1;
    int penX, penY, shelfHeight;
};

// What an update did to the atlas's pixels: built it anew (its texture must
// be made again), or wrote rows [dirtyTop, dirtyBottom) in place (none when
// equal), which the texture must be given.
struct AtlasChange {
    bool rebuilt = false;
    int dirtyTop = 0, dirtyBottom = 0;
};

struct UiFonts {
    float pixelSize = 0.0f;                 // what the atlas was built at; 0 before the first build
    CodepointSet known;                     // in the atlas, boxed, or pending
    std::vector<ImWchar> pending;           // noted, not sent to be drawn yet
    size_t inFlight = 0;                    // characters sent to be drawn, not back yet
    std::map<ImWchar, GlyphBitmap> glyphs;  // drawn from system fonts at pixelSize; kept for the next build
    bool boxNeeded = false;                 // a noted character has no font: the atlas has the box
    float baseline = 0.0f;                  // where the default font's baseline lies in its line, pixels
    std::vector<AtlasRegion> freeRegions;   // room left since the last full build
    uint64_t generation = 0;                // grows with every build: text measured before may now measure otherwise
    uint64_t scannedListRevision = ~uint64_t{0};  // the list revision whose rows were noted
    uint64_t newestNotedRowKey = 0;  // rows with a key up to this one were noted (keys rise as rows are added)
    uint64_t scannedLogLines = 0;           // log lines ever appended that were noted
    GlyphDrawing drawing;                   // started when a character the default font lacks first comes

    // For the test stats: glyph additions before a frame (the build and the
    // renderer's upload), how many, and how long the last and the longest took.
    uint64_t additions = 0;
    double lastAdditionSeconds = 0.0;
    double longestAdditionSeconds = 0.0;
};

// Builds the atlas of the current ImGui context anew: the default font at
// `pixelSize` (kUiFontUnits × the content scale), every glyph drawn so far
// at that size, and the box if needed. At a new size the glyphs drawn at the
// old one are asked for again. Call outside a frame; the renderer's copy of
// the atlas is then out of date.
void buildUiFonts(UiFonts& fonts, float pixelSize);
void buildUiFonts(float pixelSize);  // the current UI context's fonts (ui_scale.h's setUiScale)

// Notes the characters of text the UI draws; new ones are added at the
// next addPendingGlyphs().
void noteUiText(UiFonts& fonts, const char* begin, const char* end);
void noteUiText(const std::string& text);  // into the current UI context's fonts

// Notes the text of every row when the list changed since the last scan,
// and the log lines appended since.
void notePlayerAndLogText(UiFonts& fonts);

// Sends the pending characters to be drawn, and adds those drawn since to
// the atlas: into the room a full build left, or by building it again, at
// the same size, when they do not fit. Call outside a frame.
AtlasChange addPendingGlyphs(UiFonts& fonts);

// Characters wait to be sent, or drawn glyphs wait to be added: the next
// frame should be drawn.
bool uiGlyphsPending();
