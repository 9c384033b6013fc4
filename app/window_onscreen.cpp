#include "app/window_onscreen.h"

#include <algorithm>
#include <limits>

namespace {

// The overlap of two spans [a, a + aLength) and [b, b + bLength), in 64 bits
// so that positions near the ends of the 32-bit range cannot overflow.
int64_t overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
    return std::max<int64_t>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
}

// How far a span lies outside another: 0 when they overlap.
int64_t gap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
    if (a + aLength <= b) return b - (a + aLength);
    if (b + bLength <= a) return a - (b + bLength);
    return 0;
}

bool stripIsUsable(const ScreenRect& window, const ScreenRect& area) {
    const int64_t needWidth = std::min(kUsableStripWidth, window.width);
    const int64_t needHeight = std::min(kUsableStripHeight, window.height);
    return overlap(window.x, window.width, area.x, area.width) >= needWidth &&
           overlap(window.y, needHeight, area.y, area.height) >= needHeight;
}

// Puts a span of `length` inside [start, start + room) where it fits, else at its start.
int32_t placeWithin(int64_t position, int64_t length, int64_t start, int64_t room) {
    const int64_t last = start + std::max<int64_t>(0, room - length);
    return static_cast<int32_t>(std::clamp(position, start, last));
}

}  // namespace

ScreenRect keepWindowOnScreen(const ScreenRect& window, const std::vector<ScreenRect>& workAreas) {
    if (workAreas.empty()) return window;
    for (const ScreenRect& area : workAreas)
        if (stripIsUsable(window, area)) return window;
    // The nearest area: the least squared distance from the window's rectangle.
    // (In floating point: two gaps of 2^31 squared and summed overflow 64 bits.)
    const ScreenRect* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const ScreenRect& area : workAreas) {
        const auto dx = static_cast<double>(gap(window.x, window.width, area.x, area.width));
        const auto dy = static_cast<double>(gap(window.y, window.height, area.y, area.height));
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            nearest = &area;
        }
    }
    ScreenRect moved = window;
    moved.x = placeWithin(window.x, window.width, nearest->x, nearest->width);
    moved.y = placeWithin(window.y, window.height, nearest->y, nearest->height);
    return moved;
}
