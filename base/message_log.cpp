#include "base/message_log.h"

namespace {
// Constant-initialised, so it is ready before any other translation unit's
// static constructor runs (the scene camera logs from one).
constinit MessageLog gMessageLog;
}  // namespace

MessageLog& messageLog() { return gMessageLog; }

void logMessage(const std::string& text) { gMessageLog.lines.push_back(text); }
