// The console's row index: the list clipper draws rows of one height, so log
// lines holding newlines are cut into rows; the index follows the bounded log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/debug_console.h"

namespace {

MessageLog logOf(std::vector<std::string> lines, uint64_t dropped = 0) {
    MessageLog log;
    log.lines = std::move(lines);
    log.droppedLines = dropped;
    return log;
}

std::vector<std::string> rowTexts(const ConsoleRows& index, const MessageLog& log) {
    std::vector<std::string> texts;
    for (const ConsoleRow& row : index.rows) {
        const std::string& line = log.lines[static_cast<size_t>(row.line - log.droppedLines)];
        texts.push_back(line.substr(row.begin, row.end - row.begin));
    }
    return texts;
}

TEST(DebugConsoleRows, CutsLinesAtNewlinesKeepingEmptyRows) {
    const MessageLog log = logOf({"Camera system initialized!", "two\nrows", "", "\n", "ends with newline\n", "a\n\nb"});
    ConsoleRows index;
    indexConsoleRows(index, log);
    EXPECT_EQ(rowTexts(index, log),
              (std::vector<std::string>{"Camera system initialized!", "two", "rows", "", "", "",
                                        "ends with newline", "", "a", "", "b"}));
    EXPECT_EQ(index.indexedLines, log.lines.size());
    EXPECT_EQ(index.rows[2].line, 1u);
}

TEST(DebugConsoleRows, IndexesOnlyLinesAddedSinceLastTime) {
    MessageLog log = logOf({"first", "second\nhalf"});
    ConsoleRows index;
    indexConsoleRows(index, log);
    ASSERT_EQ(index.rows.size(), 3u);
    indexConsoleRows(index, log);  // nothing new
    EXPECT_EQ(index.rows.size(), 3u);

    // Growing the log may move its strings; rows hold offsets, not pointers.
    for (int i = 0; i < 1000; ++i) log.lines.push_back("line " + std::to_string(i));
    indexConsoleRows(index, log);
    ASSERT_EQ(index.rows.size(), 1003u);
    const std::vector<std::string> texts = rowTexts(index, log);
    EXPECT_EQ(texts[1], "second");
    EXPECT_EQ(texts[2], "half");
    EXPECT_EQ(texts.back(), "line 999");
}

TEST(DebugConsoleRows, ForgetsTheRowsOfDroppedLines) {
    MessageLog log = logOf({"a\nb", "c", "d"});
    ConsoleRows index;
    indexConsoleRows(index, log);
    index.measuredRows = index.rows.size();
    // The log let its two oldest lines go and took two new ones.
    log.lines = {"d", "e\nf", "g"};
    log.droppedLines = 2;
    indexConsoleRows(index, log);
    EXPECT_EQ(rowTexts(index, log), (std::vector<std::string>{"d", "e", "f", "g"}));
    EXPECT_EQ(index.measuredRows, 1u);  // only "d" was measured before
    EXPECT_EQ(index.indexedLines, 5u);

    // Lines dropped before the console ever indexed them are skipped.
    ConsoleRows late;
    indexConsoleRows(late, log);
    EXPECT_EQ(rowTexts(late, log), (std::vector<std::string>{"d", "e", "f", "g"}));
}

}  // namespace
