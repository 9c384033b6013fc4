// The program's one diagnostic channel: an append-only list of text lines,
// read by the Debug Console. Usable before main() runs (its zero state is an
// empty vector, which is constant-initialised). Program thread only.
#pragma once

#include <string>
#include <vector>

struct MessageLog {
    std::vector<std::string> lines;  // in the order appended; never edited or trimmed
};

// The process-wide log.
MessageLog& messageLog();

// Appends a copy of text as the new last line.
void logMessage(const std::string& text);
