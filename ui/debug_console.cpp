/*
 * Shows the message log as a scrolling pane of equal-height rows. Each frame, drawDebugConsole
 * first brings the row index up to date with the log, then measures rows not yet measured, then
 * submits the visible ones. That order matters: rows hold line numbers and byte offsets, not text,
 * so rows of dropped lines must be gone before anything looks their text up. The index and its
 * widths persist between frames in uiContext().
 */
#include "ui/debug_console.h"

#include <imgui.h>

#include "base/message_log.h"
#include "ui/ui_context.h"

namespace {

// Widths are measured once per row, as rows arrive, instead of every frame.
const char* rowLineText(const MessageLog& log, const ConsoleRow& row) {
    return log.lines[static_cast<size_t>(row.line - log.droppedLines)].data();
}

// Resumes at measuredRows, so a frame without new rows measures nothing. widestRow never shrinks
// when rows are dropped, only when the font generation changes.
void measureNewRows(ConsoleRows& index, const MessageLog& log, uint64_t fontGeneration) {
    // Glyphs added since may have other widths than the fallback they replace.
    if (index.fontGeneration != fontGeneration) {
        index.fontGeneration = fontGeneration;
        index.measuredRows = 0;
        index.widestRow = 0.0f;
    }
    for (; index.measuredRows < index.rows.size(); ++index.measuredRows) {
        const ConsoleRow& row = index.rows[index.measuredRows];
        const char* text = rowLineText(log, row);
        const float width = ImGui::CalcTextSize(text + row.begin, text + row.end).x;
        if (width > index.widestRow) index.widestRow = width;
    }
}

void drawVisibleRows(const ConsoleRows& index, const MessageLog& log) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(index.rows.size()), ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ConsoleRow& row = index.rows[static_cast<size_t>(i)];
            const char* text = rowLineText(log, row);
            ImGui::TextUnformatted(text + row.begin, text + row.end);
        }
    }
    clipper.End();
}

}  // namespace

void indexConsoleRows(ConsoleRows& index, const MessageLog& log) {
    while (!index.rows.empty() && index.rows.front().line < log.droppedLines) {
        index.rows.pop_front();
        // measuredRows counts from the front, so it must shift with each row removed there, or new
        // rows would be skipped.
        if (index.measuredRows > 0) --index.measuredRows;
    }
    // Lines dropped before they were ever indexed are skipped: with indexedLines 5 and
    // droppedLines 8, cutting resumes at 8.
    if (index.indexedLines < log.droppedLines) index.indexedLines = log.droppedLines;
    for (; index.indexedLines < messageLogTotal(log); ++index.indexedLines) {
        const std::string& line = log.lines[static_cast<size_t>(index.indexedLines - log.droppedLines)];
        size_t begin = 0;
        for (size_t newline = line.find('\n'); newline != std::string::npos;
             newline = line.find('\n', begin)) {
            index.rows.push_back({index.indexedLines, begin, newline});
            begin = newline + 1;
        }
        // The rest after the last newline, possibly empty: "a\nb" gives [0, 1) and [2, 3), "a\n"
        // gives [0, 1) and [2, 2).
        index.rows.push_back({index.indexedLines, begin, line.size()});
    }
}

void drawDebugConsole() {
    ImGui::Begin("Debug Console", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    // Logged before indexing, so the line already shows in this first frame.
    if (!uiContext().consoleAnnounced) {
        uiContext().consoleAnnounced = true;
        logMessage("Debug system initialized!");
    }

    const MessageLog& log = messageLog();
    indexConsoleRows(uiContext().consoleRows, log);
    measureNewRows(uiContext().consoleRows, log, uiContext().fonts.generation);
    // Only visible rows are submitted, so the pane is told the widest row's
    // width for its horizontal scrollbar.
    ImGui::SetNextWindowContentSize(ImVec2(uiContext().consoleRows.widestRow, 0.0f));
    ImGui::BeginChild("Scrolling", ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (log.droppedLines > 0) ImGui::TextDisabled("%s", droppedLinesNote(log.droppedLines).c_str());
    drawVisibleRows(uiContext().consoleRows, log);
    // At the bottom (or with nothing to scroll): keep the last row in view.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::End();
}
