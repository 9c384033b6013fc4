// The message log, the window drag rules and the dump's escaping: the
// shell's small pure pieces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/message_log.h"
#include "app/test_dump.h"
#include "app/window_drag.h"

namespace {

std::vector<std::string> linesFrom(size_t first) {
    const std::vector<std::string>& lines = messageLog().lines;
    return std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end());
}

TEST(MessageLog, KeepsEveryLineAsGivenInOrder) {
    const size_t before = messageLog().lines.size();
    std::string caller = "Track loaded: /music/a.mp3";
    logMessage(caller);
    caller.clear();  // the log holds its own copy
    logMessage("same");
    logMessage("same");
    logMessage("two\nrows");
    logMessage("");
    EXPECT_EQ(linesFrom(before),
              (std::vector<std::string>{"Track loaded: /music/a.mp3", "same", "same", "two\nrows", ""}));
}

// A fault that logs every frame cannot grow the log without end: when full,
// the oldest lines go in one batch and are counted.
TEST(MessageLog, KeepsTheNewestLinesAndCountsTheDroppedOnes) {
    MessageLog& log = messageLog();
    const uint64_t droppedBefore = log.droppedLines;
    while (log.lines.size() < kMessageLogCapacity) logMessage("filler");
    logMessage("newest");
    EXPECT_EQ(log.lines.size(), kMessageLogCapacity - kMessageLogTrimLines + 1);
    EXPECT_EQ(log.droppedLines, droppedBefore + kMessageLogTrimLines);
    EXPECT_EQ(log.lines.back(), "newest");
    EXPECT_EQ(messageLogTotal(log), log.droppedLines + log.lines.size());
    EXPECT_EQ(droppedLinesNote(1000), "(1000 older lines dropped)");
}

// One event, in the order the X server sent them, or the loop acting on what
// came so far (Apply, with the move it must ask for, if any).
struct DragStep {
    enum Kind { Cursor, Press, Release, WindowAt, HandOver, Apply } kind;
    double x = 0.0;
    double y = 0.0;
    std::optional<WindowPosition> move = std::nullopt;
    bool cancels = false;  // Release: the window manager must drop its move
};

DragStep cursor(double x, double y) { return {DragStep::Cursor, x, y}; }
DragStep windowAt(int x, int y) { return {DragStep::WindowAt, double(x), double(y)}; }
DragStep press() { return {DragStep::Press}; }
DragStep release() { return {DragStep::Release}; }
DragStep missedRelease() { return {DragStep::Release, 0.0, 0.0, std::nullopt, true}; }
DragStep handOver() { return {DragStep::HandOver}; }
DragStep moveTo(int x, int y) { return {DragStep::Apply, 0.0, 0.0, WindowPosition{x, y}}; }
DragStep noMove() { return {DragStep::Apply}; }

std::string describe(const std::optional<WindowPosition>& move) {
    return move ? std::to_string(move->x) + "," + std::to_string(move->y) : "none";
}

void runDragSteps(WindowDrag& drag, const std::vector<DragStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const DragStep& step = steps[i];
        switch (step.kind) {
        case DragStep::Cursor: windowDragCursorMoved(drag, step.x, step.y); break;
        case DragStep::Press: windowDragPressed(drag); break;
        case DragStep::Release: EXPECT_EQ(windowDragReleased(drag), step.cancels); break;
        case DragStep::WindowAt:
            windowDragWindowMoved(drag, {static_cast<int>(step.x), static_cast<int>(step.y)});
            break;
        case DragStep::HandOver: windowDragHandedOver(drag); break;
        case DragStep::Apply: EXPECT_EQ(describe(takeWindowMove(drag)), describe(step.move)); break;
        }
    }
}

TEST(WindowDrag, StartsOnlyOnAPressInTheTopStrip) {
    const struct {
        double cursorY;
        bool starts;
    } cases[] = {{0.0, true}, {15.0, true}, {30.0, true}, {30.5, false}, {31.0, false}, {-1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursorY);
        EXPECT_EQ(inDragStrip(c.cursorY), c.starts);
        WindowDrag drag;
        windowDragCursorMoved(drag, 100.0, c.cursorY);
        windowDragPressed(drag);
        EXPECT_EQ(drag.phase != DragPhase::Idle, c.starts);
        windowDragReleased(drag);
        EXPECT_EQ(drag.phase, DragPhase::Idle);
    }
}

// At a scale of 2 the menu bar, and the strip with it, is twice as high.
TEST(WindowDrag, TheStripGrowsWithTheScale) {
    const struct {
        double cursorY;
        bool starts;
    } cases[] = {{45.0, true}, {60.0, true}, {60.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursorY);
        WindowDrag drag;
        drag.stripHeight = 2 * kDragStripHeight;
        windowDragCursorMoved(drag, 100.0, c.cursorY);
        windowDragPressed(drag);
        EXPECT_EQ(drag.phase != DragPhase::Idle, c.starts);
    }
}

// The window starts at 710,240 in every case; the pointer's places are in the
// window's content area, relative to where the events before them left it.
TEST(WindowDrag, MovesFollowTheEventsInTheirOrder) {
    const struct {
        const char* name;
        std::vector<DragStep> steps;
    } cases[] = {
        {"the steps before the release count, the move after it does not",
         {cursor(250, 7), press(), cursor(255, 7), cursor(260, 7), release(), cursor(-510, 660), moveTo(720, 240),
          noMove()}},
        {"the grab point is where the press was, not where the loop first looks",
         {cursor(250, 7), press(), cursor(270, 12), moveTo(730, 245)}},
        {"a press below the strip starts nothing", {cursor(250, 31), press(), cursor(300, 5), noMove()}},
        {"moving into the strip with the button held starts nothing",
         {cursor(250, 80), press(), cursor(250, 10), cursor(280, 10), noMove()}},
        {"a click on the strip moves nothing", {cursor(250, 7), press(), release(), noMove()}},
        {"a move is asked for only when the target changed",
         {cursor(250, 7), press(), noMove(), cursor(255, 7), moveTo(715, 240), noMove(), cursor(255, 7), noMove()}},
        // The window moved under a still pointer: the pointer's place in it
        // moved back, so the next step of the same size is a step again.
        {"a window move under a still pointer keeps the target",
         {cursor(250, 7), press(), cursor(255, 7), moveTo(715, 240), windowAt(715, 240), noMove(), cursor(250, 7),
          noMove(), cursor(255, 7), moveTo(720, 240)}},
        {"steps that came before the window's move are relative to its old place",
         {cursor(250, 7), press(), cursor(255, 7), moveTo(715, 240), cursor(260, 7), moveTo(720, 240),
          windowAt(715, 240), windowAt(720, 240), cursor(255, 7), moveTo(725, 240)}},
        {"the place before the press is where the window manager left it",
         {cursor(250, 7), windowAt(800, 300), press(), cursor(255, 9), moveTo(805, 302)}},
        {"a move handed to the window manager asks for nothing",
         {cursor(250, 7), press(), cursor(280, 7), handOver(), noMove(), cursor(300, 7), noMove(), release(),
          cursor(10, 10), noMove()}},
        // The first release after a hand-over is the program's own; another
        // one means the button came up before the manager took the pointer.
        {"a release the window manager missed drops its move",
         {cursor(250, 7), press(), handOver(), release(), missedRelease(), release()}},
        {"a press after a handed-over drag means the manager is done with it",
         {cursor(250, 7), press(), handOver(), release(), cursor(250, 60), press(), release()}},
        {"a drag after a handed-over one starts afresh",
         {cursor(250, 7), press(), handOver(), release(), cursor(100, 5), press(), cursor(110, 5),
          moveTo(720, 240)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowDrag drag;
        windowDragWindowMoved(drag, {710, 240});
        runDragSteps(drag, c.steps);
    }
}

TEST(WindowDrag, GrabbedPointFollowsTheCursor) {
    WindowDrag drag;
    windowDragWindowMoved(drag, {710, 240});
    windowDragCursorMoved(drag, 250.0, 12.0);
    windowDragPressed(drag);
    windowDragCursorMoved(drag, 400.0, 25.0);  // dragging: the grab point stays
    EXPECT_EQ(drag.grabOffsetX, 250.0);
    EXPECT_EQ(drag.grabOffsetY, 12.0);
    // The window manager is told where the press was, on the screen.
    EXPECT_EQ(pressPointerOnScreen(drag), (WindowPosition{960, 252}));

    const WindowPosition window{710, 240};
    WindowPosition still = draggedWindowPosition(drag, window, 250.0, 12.0);
    EXPECT_EQ(still.x, 710);
    EXPECT_EQ(still.y, 240);
    WindowPosition moved = draggedWindowPosition(drag, window, 265.0, 19.0);
    EXPECT_EQ(moved.x, 725);
    EXPECT_EQ(moved.y, 247);
    // Fractions of a unit are cut toward zero.
    WindowPosition fractional = draggedWindowPosition(drag, window, 250.9, 11.1);
    EXPECT_EQ(fractional.x, 710);
    EXPECT_EQ(fractional.y, 239);
}

TEST(TestDump, EscapesSoEveryLogLineStaysOneLine) {
    EXPECT_EQ(escapeDumpLine("plain"), "plain");
    EXPECT_EQ(escapeDumpLine("two\nrows"), "two\\nrows");
    EXPECT_EQ(escapeDumpLine("C:\\music\\n.mp3"), "C:\\\\music\\\\n.mp3");
}

}  // namespace
