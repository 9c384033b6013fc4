// Glyphs drawn from the system's fonts (system_fonts.h) on a thread of their
// own: fontconfig reads its configuration and caches, FreeType the font
// files, and the program thread never waits on a disk. The program thread
// asks for a batch of characters; the batch comes back through a mailbox,
// and the thread then wakes the program's loop. One thread, so batches come
// back in the order asked.
//
// Threads and who owns what:
//   program thread - asks (requestGlyphs), takes what came back
//                    (takeDrawnGlyphs), stops (stopGlyphDrawing).
//   drawing thread - the system fonts, and each batch while it draws it.
// The mailbox, the fonts and the wake-up live in a block the drawing thread
// holds too, so a thread left behind at stop finds them intact.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <imgui.h>

#include "base/worker.h"
#include "ui/system_fonts.h"

struct GlyphBatch {
    float emPixels = 0.0f;                                   // the size asked for
    std::vector<ImWchar> codepoints;                         // what was asked for
    std::vector<std::pair<ImWchar, GlyphBitmap>> drawn;      // those a font has
    std::vector<ImWchar> missing;                            // those no font has
};

struct GlyphDrawingShared {
    Mailbox<GlyphBatch> done;
    std::atomic<void (*)()> wake{nullptr};  // called on the drawing thread after each batch; null once stopping
    SystemFontsHandle fonts;                // drawing thread only; opened with its first batch
};

struct GlyphDrawing {
    Worker worker;                               // program thread
    std::shared_ptr<GlyphDrawingShared> shared;  // null until the first request
    int threads = 1;                             // 0: each batch is drawn inside requestGlyphs (tests)
    void (*wake)() = nullptr;                    // wakes the program's loop (glfwPostEmptyEvent); may be null

    GlyphDrawing() = default;
    GlyphDrawing(const GlyphDrawing&) = delete;
    GlyphDrawing& operator=(const GlyphDrawing&) = delete;
    ~GlyphDrawing();
};

// Asks for `codepoints` drawn with an em of `emPixels`. False when the queue
// is full: nothing was asked, the caller asks again later.
bool requestGlyphs(GlyphDrawing& drawing, float emPixels, std::vector<ImWchar> codepoints);

// The batches drawn since the last call, oldest first.
std::vector<GlyphBatch> takeDrawnGlyphs(GlyphDrawing& drawing);

// True when a drawn batch waits to be taken.
bool drawnGlyphsWaiting(GlyphDrawing& drawing);

// Drops batches not started, waits a little for the one being drawn and ends
// the thread. Safe to call twice, and on drawing never started.
void stopGlyphDrawing(GlyphDrawing& drawing);
