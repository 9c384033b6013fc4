// The Debug Console: the message log in a bordered, scrolling pane that
// follows new lines while it is scrolled to the bottom.
//
// Only the rows in view are submitted each frame (a list clipper), so the cost
// of a frame does not grow with the log. The clipper needs rows of one height,
// so log lines are cut at their newlines into visual rows; the index of rows
// follows the log, which grows at its end and drops its oldest lines in
// batches, and is never rebuilt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/message_log.h"

// One visual row: the bytes [begin, end) of log line number `line` (counted
// from the first line ever appended), newline excluded.
struct ConsoleRow {
    uint64_t line = 0;
    size_t begin = 0;
    size_t end = 0;
};

struct ConsoleRows {
    uint64_t indexedLines = 0;      // line numbers below this are cut into rows (or dropped)
    std::deque<ConsoleRow> rows;    // rows of the lines the log still holds, in order
    size_t measuredRows = 0;        // leading rows whose width is in widestRow
    float widestRow = 0.0f;         // pixels; the pane's content width
    uint64_t fontGeneration = 0;    // UiFonts::generation the widths were measured with
};

// Forgets the rows of lines the log has dropped, then cuts the lines not yet
// indexed into rows: a line with n newlines gives n + 1 rows, an empty line
// one empty row.
void indexConsoleRows(ConsoleRows& index, const MessageLog& log);

// Draws the console; the frame driver makes the placement requests first.
void drawDebugConsole();
