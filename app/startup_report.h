// Why Tessra could not start, told on stderr.
//
// Everything else the program has to say goes to the message log, shown in
// its window; a start-up failure happens before there is a window to show it
// in, so the one place left where a user or a launcher can see the reason is
// the standard error stream.
#pragma once

#include <string>

// A GLFW error callback: keeps the last error's description for the report.
// Installed before glfwInit, which reports its own failures through it.
void rememberGlfwError(int code, const char* description);

// "what" followed by ": <GLFW's last error>" when GLFW gave one.
std::string withGlfwReason(const std::string& what);

// Writes "tessra: <why>" as one line on stderr and returns exitCode, so that
// main can `return reportStartupFailure(...)`. Line breaks inside `why` are
// flattened to spaces to keep it one line.
int reportStartupFailure(const std::string& why, int exitCode);
