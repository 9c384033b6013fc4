/*
 * Turns button, cursor and window-position events into the moves a dragged window needs. A press
 * on the strip records the grab point, cursor events work out a target from it, and takeWindowMove
 * hands out a target that has not been asked for yet. All state sits in the caller's WindowDrag,
 * and events must be fed in order, since each builds on the places stored by earlier ones.
 */
#include "app/window_drag.h"

namespace {

bool dragMovesWithPointer(DragPhase phase) { return phase == DragPhase::Pressed || phase == DragPhase::Following; }

}  // namespace

bool inDragStrip(double cursorY, double stripHeight) { return cursorY >= 0.0 && cursorY <= stripHeight; }

void windowDragPressed(WindowDrag& drag) {
    // A press reaching the program means no window manager holds the pointer.
    drag.watchForMissedRelease = false;
    // A second button going down during a drag changes nothing.
    if (drag.phase != DragPhase::Idle || !inDragStrip(drag.cursorY, drag.stripHeight)) return;
    drag.phase = DragPhase::Pressed;
    drag.grabOffsetX = drag.cursorX;
    drag.grabOffsetY = drag.cursorY;
    drag.pressWindow = drag.window;
    // Target and requested start equal, so no move is asked for until the pointer moves.
    drag.target = drag.window;
    drag.requested = drag.window;
}

bool windowDragReleased(WindowDrag& drag) {
    // The first release after a hand-over is the program's own, put in its
    // queue ahead of anything the server sent later.
    if (drag.phase == DragPhase::HandedOver) {
        drag.phase = DragPhase::Idle;
        drag.watchForMissedRelease = true;
        return false;
    }
    drag.phase = DragPhase::Idle;
    const bool missed = drag.watchForMissedRelease;
    drag.watchForMissedRelease = false;
    return missed;
}

void windowDragCursorMoved(WindowDrag& drag, double cursorX, double cursorY) {
    drag.cursorX = cursorX;
    drag.cursorY = cursorY;
    if (dragMovesWithPointer(drag.phase)) drag.target = draggedWindowPosition(drag, drag.window, cursorX, cursorY);
}

bool windowDragWindowMoved(WindowDrag& drag, WindowPosition to) {
    const WindowPosition from = drag.window;
    drag.window = to;
    if (!dragMovesWithPointer(drag.phase) || from == to) return false;
    // Grabbed at x 100 with the window at 500, a cursor at 110 gives target 510. Once the window
    // is there, the cursor becomes 110 - 10 = 100, and the next target is 510 + 0, so the window
    // rests instead of creeping on.
    drag.cursorX -= to.x - from.x;
    drag.cursorY -= to.y - from.y;
    return true;
}

void windowDragHandedOver(WindowDrag& drag) {
    drag.phase = DragPhase::HandedOver;
    // Drops a target not yet asked for, so takeWindowMove does not compete with the window
    // manager.
    drag.target = drag.requested;
}

void windowDragFollowedByProgram(WindowDrag& drag) {
    if (drag.phase == DragPhase::Pressed) drag.phase = DragPhase::Following;
}

WindowPosition draggedWindowPosition(const WindowDrag& drag, WindowPosition window, double cursorX,
                                     double cursorY) {
    return {static_cast<int>(window.x + (cursorX - drag.grabOffsetX)),
            static_cast<int>(window.y + (cursorY - drag.grabOffsetY))};
}

WindowPosition pressPointerOnScreen(const WindowDrag& drag) {
    return {static_cast<int>(drag.pressWindow.x + drag.grabOffsetX),
            static_cast<int>(drag.pressWindow.y + drag.grabOffsetY)};
}

std::optional<WindowPosition> takeWindowMove(WindowDrag& drag) {
    if (drag.target == drag.requested) return std::nullopt;
    drag.requested = drag.target;
    return drag.target;
}
