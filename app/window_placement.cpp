/*
 * Reads a window position out of appended text records and writes new ones. Both readers, one over
 * a string and one over a stream, pass single lines to the same scan, which keeps the latest good
 * number for each coordinate. The caller's x and y are set only at the end, once both were found.
 * Writing only appends, so a newer record overrides the older ones at the next read.
 */
#include "app/window_placement.h"

#include <cstdio>
#include <fstream>

namespace {

// Unlike isspace, the answer does not depend on the locale, and a negative char is a valid
// argument.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value text of a key line: everything after the line's first '='.
std::string valueText(const std::string& line) {
    const size_t equals = line.find('=');
    // Later '=' signs stay in the value: "PosX=5=6" gives "5=6", which parses as 5.
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

}  // namespace

bool parsePlacementNumber(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = (text[i] == '-');
        ++i;
    }
    // A lone sign ends here, and so does "- 5": no blank may follow the sign.
    if (i >= text.size() || !isDigit(text[i])) return false;
    // The magnitude of INT32_MIN is the largest any accepted number can have;
    // stopping past it keeps the accumulator from overflowing on long digit runs.
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) return false;
    }
    // 2147483648 is accepted only with a minus sign, as INT32_MIN.
    if (!negative && magnitude == kLimit) return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void scanPlacementLine(const std::string& line, PlacementScan& scan) {
    int32_t value = 0;
    // The key may stand anywhere, yet the value follows the first '=': "a=1 PosX=5" sets x to 1.
    if (line.find("PosX=") != std::string::npos) {
        if (parsePlacementNumber(valueText(line), value)) {
            scan.x = value;
            scan.haveX = true;
        }
    } else if (line.find("PosY=") != std::string::npos) {
        if (parsePlacementNumber(valueText(line), value)) {
            scan.y = value;
            scan.haveY = true;
        }
    }
}

bool finishPlacementScan(const PlacementScan& scan, int32_t& x, int32_t& y) {
    if (!scan.haveX || !scan.haveY) return false;
    x = scan.x;
    y = scan.y;
    return true;
}

bool parseWindowPlacement(const std::string& text, int32_t& x, int32_t& y) {
    PlacementScan scan;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without '\n' still counts; start then passes the size and the loop ends.
        if (end == std::string::npos) end = text.size();
        scanPlacementLine(text.substr(start, end - start), scan);
        start = end + 1;
    }
    return finishPlacementScan(scan, x, y);
}

bool loadWindowPlacementFrom(const std::string& path, int32_t& x, int32_t& y) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    // Line by line rather than the whole text: the file may be large.
    PlacementScan scan;
    std::string line;
    while (std::getline(file, line)) scanPlacementLine(line, scan);
    return finishPlacementScan(scan, x, y);
}

std::string formatWindowPlacementRecord(int32_t x, int32_t y) {
    return "[Window]\nPosX=" + std::to_string(x) + "\nPosY=" + std::to_string(y) + "\n";
}

bool appendWindowPlacement(const std::string& path, int32_t x, int32_t y) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    const std::string record = formatWindowPlacementRecord(x, y);
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // Closed even after a short write, so the handle is not leaked. Buffered bytes may fail only
    // here, so both results count.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
