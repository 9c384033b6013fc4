#include "app/startup_report.h"

#include <cstdio>

namespace {

// Written by GLFW's callback on the program's thread (GLFW calls it from the
// thread that made the failing call, and only that thread calls GLFW).
std::string lastGlfwError;

}  // namespace

void rememberGlfwError(int /*code*/, const char* description) {
    lastGlfwError = description != nullptr ? description : "";
}

std::string withGlfwReason(const std::string& what) {
    return lastGlfwError.empty() ? what : what + ": " + lastGlfwError;
}

int reportStartupFailure(const std::string& why, int exitCode) {
    std::string line = "tessra: " + why;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return exitCode;
}
