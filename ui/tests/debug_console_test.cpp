// The console's row index: the list clipper draws rows of one height, so log
// lines holding newlines are cut into rows; the index only ever grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/debug_console.h"

namespace {

std::vector<std::string> rowTexts(const ConsoleRows& index, const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const ConsoleRow& row : index.rows) {
        texts.push_back(lines[row.line].substr(row.begin, row.end - row.begin));
    }
    return texts;
}

TEST(DebugConsoleRows, CutsLinesAtNewlinesKeepingEmptyRows) {
    const std::vector<std::string> lines = {"Camera system initialized!", "two\nrows", "", "\n",
                                            "ends with newline\n", "a\n\nb"};
    ConsoleRows index;
    indexConsoleRows(index, lines);
    EXPECT_EQ(rowTexts(index, lines),
              (std::vector<std::string>{"Camera system initialized!", "two", "rows", "", "", "",
                                        "ends with newline", "", "a", "", "b"}));
    EXPECT_EQ(index.indexedLines, lines.size());
    EXPECT_EQ(index.rows[2].line, 1u);
}

TEST(DebugConsoleRows, IndexesOnlyLinesAddedSinceLastTime) {
    std::vector<std::string> lines = {"first", "second\nhalf"};
    ConsoleRows index;
    indexConsoleRows(index, lines);
    ASSERT_EQ(index.rows.size(), 3u);
    indexConsoleRows(index, lines);  // nothing new
    EXPECT_EQ(index.rows.size(), 3u);

    // Growing the log may move its strings; rows hold offsets, not pointers.
    for (int i = 0; i < 1000; ++i) lines.push_back("line " + std::to_string(i));
    indexConsoleRows(index, lines);
    ASSERT_EQ(index.rows.size(), 1003u);
    const std::vector<std::string> texts = rowTexts(index, lines);
    EXPECT_EQ(texts[1], "second");
    EXPECT_EQ(texts[2], "half");
    EXPECT_EQ(texts.back(), "line 999");
}

}  // namespace
