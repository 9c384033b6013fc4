// The message log, the window drag rules and the dump's escaping: the
// shell's small pure pieces.
#include <gtest/gtest.h>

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

TEST(WindowDrag, StartsOnlyInTheTopStripAndEndsOnRelease) {
    struct Step {
        bool pressed;
        double cursorY;
        bool activeAfter;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"press at y 0", {{true, 0.0, true}}},
        {"press at y 30", {{true, 30.0, true}}},
        {"press at y 30.5", {{true, 30.5, false}}},
        {"press at y 31", {{true, 31.0, false}}},
        {"press above the window", {{true, -1.0, false}}},
        {"no button", {{false, 10.0, false}}},
        {"held while moving into the strip", {{true, 80.0, false}, {true, 20.0, true}}},
        {"held while leaving the strip", {{true, 10.0, true}, {true, 300.0, true}}},
        {"release ends it", {{true, 10.0, true}, {false, 10.0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowDrag drag;
        for (const Step& step : c.steps) {
            updateWindowDrag(drag, step.pressed, 100.0, step.cursorY);
            EXPECT_EQ(drag.dragActive, step.activeAfter);
        }
    }
}

TEST(WindowDrag, GrabbedPointFollowsTheCursor) {
    WindowDrag drag;
    updateWindowDrag(drag, true, 250.0, 12.0);
    updateWindowDrag(drag, true, 400.0, 25.0);  // already dragging: the grab point stays
    EXPECT_EQ(drag.grabOffsetX, 250.0);
    EXPECT_EQ(drag.grabOffsetY, 12.0);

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
