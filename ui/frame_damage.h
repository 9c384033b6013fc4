// Which parts of the window a new UI frame changes, found by comparing its
// draw data with the frame on screen. Pure: draw data in, rectangles out; no
// GL, no window. The presenter (frame_presenter.h) repaints and presents only
// these rectangles, or nothing when there are none.
//
// How a frame is compared, one draw list with the list at the same place in
// the last frame, then one command with the command at the same place:
//   - display position or size, or the number of lists, differ: everything
//   - a command that only one of the frames has, or whose clip rectangle or
//     texture differ: what either version covers
//   - same number of triangles: each triangle that differs (its three
//     vertices' position, texture coordinate or colour), old and new place;
//     a plain one-colour rectangle whose edges moved (a growing seek line):
//     only the strips between each edge's old and new place
//   - otherwise: the triangles between the longest common start and end
// A triangle covers its bounding box cut to its command's clip rectangle,
// widened by a pixel for the anti-aliased edge and rounded out to whole
// pixels. Nearby rectangles are merged, and a few at most are kept.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;

// Whole pixels in display coordinates (origin at the display's top left,
// y down): x0 <= x < x1, y0 <= y < y1.
struct DamageRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool operator==(const DamageRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// A copy of what one frame drew: enough to compare the next frame with it.
struct FrameSnapshot {
    struct Vertex {
        float x, y, u, v;
        uint32_t colour;
        bool operator==(const Vertex& o) const {
            return x == o.x && y == o.y && u == o.u && v == o.v && colour == o.colour;
        }
    };
    struct Command {
        float clip[4];         // x0, y0, x1, y1 in display coordinates
        uintptr_t texture;
        uint32_t firstVertex;  // into vertices: three per triangle, in drawing order
        uint32_t triangles;
    };
    struct List {
        std::vector<Command> commands;
    };
    bool valid = false;  // false until a frame was taken: the next one is all damage
    float displayX = 0, displayY = 0, displayWidth = 0, displayHeight = 0;
    std::vector<List> lists;
    std::vector<Vertex> vertices;
};

// More rectangles than this are merged; each one costs a pass over the draw data.
inline constexpr int kMaxDamageRects = 6;
// Rectangles closer than this (pixels) are merged into one.
inline constexpr int kDamageMergeGap = 8;

// Copies what the frame will draw. User callbacks are not kept (Tessra uses none).
FrameSnapshot takeFrameSnapshot(const ImDrawData& data);
// The same into an existing snapshot, reusing its memory.
void takeFrameSnapshot(const ImDrawData& data, FrameSnapshot& into);

// True for a rectangle that covers no pixel.
bool isEmpty(const DamageRect& r);

// The bounding box of rects, empty ones left out; {0, 0, 0, 0} when none
// covers a pixel.
DamageRect boundingBox(const std::vector<DamageRect>& rects);

// What changed from `before` to `after`, clamped to after's display; empty
// when the two draw the same picture. A whole-display rectangle when before
// is not valid or the display moved or resized.
std::vector<DamageRect> frameDamage(const FrameSnapshot& before, const FrameSnapshot& after);

// The whole display of a snapshot, as one rectangle.
DamageRect wholeDisplay(const FrameSnapshot& frame);

// Adds r to rects: merged with any rectangle it overlaps or nearly touches,
// and the list kept at kMaxDamageRects by merging the pair that grows least.
void addDamage(std::vector<DamageRect>& rects, DamageRect r);
