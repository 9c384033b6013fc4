#include "base/message_log.h"

namespace {
// Constant-initialised, so it is ready before any other translation unit's
// static constructor runs (the scene camera logs from one).
constinit MessageLog gMessageLog;
}  // namespace

MessageLog& messageLog() { return gMessageLog; }

void logMessage(const std::string& text) {
    std::vector<std::string>& lines = gMessageLog.lines;
    if (lines.size() >= kMessageLogCapacity) {
        lines.erase(lines.begin(), lines.begin() + kMessageLogTrimLines);
        gMessageLog.droppedLines += kMessageLogTrimLines;
    }
    lines.push_back(text);
}

uint64_t messageLogTotal(const MessageLog& log) { return log.droppedLines + log.lines.size(); }

std::string droppedLinesNote(uint64_t droppedLines) {
    // Built by appending: GCC 12's -Wrestrict misreads "(" + std::string&& at -O3.
    std::string note = "(";
    note += std::to_string(droppedLines);
    note += " older lines dropped)";
    return note;
}
