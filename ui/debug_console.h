// The Debug Console: the message log in a bordered, scrolling pane that
// follows new lines while it is scrolled to the bottom.
//
// Only the rows in view are submitted each frame (a list clipper), so the cost
// of a frame does not grow with the log. The clipper needs rows of one height,
// so log lines are cut at their newlines into visual rows; the index of rows
// grows with the log (which only ever grows at its end) and is never rebuilt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The console's fixed size; its height is what the window fitting adds while
// the console is shown.
inline constexpr float kDebugConsoleWidth = 400.0f;
inline constexpr float kDebugConsoleHeight = 400.0f;
// Where the console first opens in a run.
inline constexpr float kDebugConsoleFirstX = 100.0f;
inline constexpr float kDebugConsoleFirstY = 100.0f;

// One visual row: the bytes [begin, end) of log line `line`, newline excluded.
struct ConsoleRow {
    size_t line = 0;
    size_t begin = 0;
    size_t end = 0;
};

struct ConsoleRows {
    size_t indexedLines = 0;        // log lines already cut into rows
    std::vector<ConsoleRow> rows;
    size_t measuredRows = 0;        // rows whose width is in widestRow
    float widestRow = 0.0f;         // pixels; the pane's content width
};

// Cuts the lines not yet indexed into rows: a line with n newlines gives n + 1
// rows, an empty line one empty row.
void indexConsoleRows(ConsoleRows& index, const std::vector<std::string>& lines);

// Draws the console; the frame driver makes the placement requests first.
void drawDebugConsole();
