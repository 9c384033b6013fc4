// Where the window was when the program last closed, kept in "config.ini" in
// the working directory as appended records of three lines:
//
//   [Window]
//   PosX=<x>
//   PosY=<y>
//
// Reading: every line holding "PosX=" (or, failing that, "PosY=") sets that
// coordinate from the decimal number after the line's first '='; later lines
// win. A line whose value is not a number or does not fit 32 bits is ignored
// as if it were absent, and a file that leaves either coordinate without a
// value counts as no placement at all, so the window is centred instead of
// being put at a half-known place.
#pragma once

#include <cstdint>
#include <string>

// The file the program reads and appends to.
inline constexpr const char* kWindowPlacementFile = "config.ini";

// Parses the text after a key's '=': optional white space, optional sign,
// digits; anything after the digits is ignored. False when there are no
// digits or the number does not fit a signed 32-bit integer.
bool parsePlacementNumber(const std::string& text, int32_t& value);

// What the lines read so far provide.
struct PlacementScan {
    bool haveX = false;
    bool haveY = false;
    int32_t x = 0;  // valid when haveX
    int32_t y = 0;  // valid when haveY
};

// Takes one line (without its '\n') into the scan.
void scanPlacementLine(const std::string& line, PlacementScan& scan);

// True with both coordinates set when the scan found both; otherwise false
// with x and y untouched.
bool finishPlacementScan(const PlacementScan& scan, int32_t& x, int32_t& y);

// The reading rules applied to a whole text, lines split at '\n'.
bool parseWindowPlacement(const std::string& text, int32_t& x, int32_t& y);

// Reads the file at path. True with both coordinates set when the file opens
// and provides both; otherwise false with x and y untouched.
bool loadWindowPlacementFrom(const std::string& path, int32_t& x, int32_t& y);

// The record for one position, LF line ends.
std::string formatWindowPlacementRecord(int32_t x, int32_t y);

// Appends one record to the file at path, creating it when missing. False when
// it cannot be opened or written (the program does not report this).
bool appendWindowPlacement(const std::string& path, int32_t x, int32_t y);

// The program's uses: kWindowPlacementFile, and mainWindow's position
// (window_placement_window.cpp, which needs GLFW; the rest does not).
bool loadWindowPlacement(int32_t& x, int32_t& y);
// From now on keeps where mainWindow is: its place now (call once the
// program has placed it), then wherever GLFW's position events say it went.
// Chains to the position callback installed before; install before the UI
// back-end, which chains to it.
void followWindowPlacement();
// Appends mainWindow's place as the X server gives it; once the display is
// lost (before that read, or found by it) the place last kept instead, as the
// numbers read from a dead connection mean nothing. Nothing is appended when
// no place was kept.
void saveWindowPlacement();
