#include "ui/glyph_drawing.h"

#include <chrono>

namespace {

// Batches are few (one per new text before a frame); far more than that
// waiting means the thread is stuck, and asking again later is as good.
constexpr size_t kQueuedBatches = 64;

// A batch of thousands of characters takes a fraction of a second.
constexpr std::chrono::milliseconds kStopGrace{1000};

void drawBatch(GlyphDrawingShared& shared, GlyphBatch& batch) {
    if (!shared.fonts) shared.fonts = openSystemFonts();
    for (const ImWchar c : batch.codepoints) {
        GlyphBitmap glyph;
        if (shared.fonts && drawSystemGlyph(*shared.fonts, c, batch.emPixels, glyph))
            batch.drawn.emplace_back(c, std::move(glyph));
        else
            batch.missing.push_back(c);
    }
    // Closed between batches, so the font files' pages leave memory.
    if (shared.fonts) closeSystemFontFiles(*shared.fonts);
}

}  // namespace

GlyphDrawing::~GlyphDrawing() { stopGlyphDrawing(*this); }

bool requestGlyphs(GlyphDrawing& drawing, float emPixels, std::vector<ImWchar> codepoints) {
    if (!drawing.shared) {
        drawing.shared = std::make_shared<GlyphDrawingShared>();
        drawing.shared->wake = drawing.wake;
        startWorker(drawing.worker, drawing.threads, kQueuedBatches);
    }
    std::shared_ptr<GlyphDrawingShared> shared = drawing.shared;
    GlyphBatch batch;
    batch.emPixels = emPixels;
    batch.codepoints = std::move(codepoints);
    return submitToWorker(drawing.worker, [shared, batch = std::move(batch)]() mutable {
        drawBatch(*shared, batch);
        shared->done.post(std::move(batch));
        if (void (*wake)() = shared->wake.load()) wake();
    });
}

std::vector<GlyphBatch> takeDrawnGlyphs(GlyphDrawing& drawing) {
    if (!drawing.shared) return {};
    return drawing.shared->done.take();
}

bool drawnGlyphsWaiting(GlyphDrawing& drawing) { return drawing.shared && !drawing.shared->done.empty(); }

void stopGlyphDrawing(GlyphDrawing& drawing) {
    if (!drawing.shared) return;
    drawing.shared->wake = nullptr;
    stopWorker(drawing.worker, kStopGrace);
    drawing.shared.reset();
}
