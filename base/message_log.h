// The program's one diagnostic channel: an ordered list of text lines, read by
// the Debug Console. Usable before main() runs (its zero state is an empty
// vector, which is constant-initialised). Program thread only.
//
// The log is bounded: when it holds kMessageLogCapacity lines, the oldest
// kMessageLogTrimLines of them go at once (a batch, so an append costs the
// same however full the log is) and are counted, so a fault that logs every
// frame (a missing shader folder, say) cannot grow it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kMessageLogCapacity = 10000;
inline constexpr size_t kMessageLogTrimLines = 1000;

struct MessageLog {
    std::vector<std::string> lines;  // the newest lines in the order appended; never edited
    uint64_t droppedLines = 0;       // lines appended before lines.front() and no longer held
};

// The process-wide log.
MessageLog& messageLog();

// Appends a copy of text as the new last line.
void logMessage(const std::string& text);

// How many lines were ever appended: droppedLines + lines.size().
uint64_t messageLogTotal(const MessageLog& log);

// What the log says in place of the lines it let go: "(N older lines dropped)".
std::string droppedLinesNote(uint64_t droppedLines);
