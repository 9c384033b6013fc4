// Measuring and formatting track lengths.
#pragma once

#include <cstdint>
#include <string>

// "m:ss" with truncated seconds; "100:00" and up for 100 minutes or more.
std::string formatDuration(uint32_t milliseconds);
// The file's length as formatDuration text, or "--:--" when it cannot be measured.
std::string probeDuration(const std::string& path);
