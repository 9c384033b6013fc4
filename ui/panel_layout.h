// Where the panels and the player's rows sit, in window units. The code that
// draws them and the tests that click them both read these, so a change of
// layout is made once. A unit is a pixel at a content scale of 1 and `scale`
// pixels otherwise: the drawing code takes every length through uiPixels()
// (ui_scale.h).
//
//   y = 0    menu bar (kMenuBarHeight)
//   y = 27   "Audio Player": time and title | spectrum, Mute, volume | seek bar | transport
//   y = 227  "Audio Selection" while shown (kAudioSelectionHeight)
//   below    "Debug Console" while shown (kDebugConsoleHeight), full width
#pragma once

inline constexpr int kWindowWidth = 500;
inline constexpr int kMenuBarHeight = 27;
inline constexpr int kPlayerHeight = 200;
// The Audio Player window's bottom edge: the window's height with no other panel.
inline constexpr int kPlayerBottom = kMenuBarHeight + kPlayerHeight;
inline constexpr int kAudioSelectionHeight = 200;
inline constexpr int kDebugConsoleHeight = 400;

// The Audio Player's four rows, top to bottom, each a bordered child.
inline constexpr float kPlayerPadding = 8.0f;   // window padding above the first row
inline constexpr float kRowSpacing = 4.0f;      // vertical item spacing between rows
inline constexpr float kTimeRowHeight = 40.0f;
inline constexpr float kSpectrumRowHeight = 45.0f;
inline constexpr float kSeekRowHeight = 38.0f;
inline constexpr float kTransportRowHeight = 40.0f;
// Left column of the first two rows: the elapsed time, the spectrum bars.
inline constexpr float kLeftColumnWidth = 150.0f;
inline constexpr float kVolumeSliderWidth = 150.0f;
inline constexpr float kSpectrumBarHeight = 25.0f;
// The gap between Next and Repeat.
inline constexpr float kTransportRepeatGap = 70.0f;

// Top edge of each row, in window units.
inline constexpr float kTimeRowTop = kMenuBarHeight + kPlayerPadding;
inline constexpr float kSpectrumRowTop = kTimeRowTop + kTimeRowHeight + kRowSpacing;
inline constexpr float kSeekRowTop = kSpectrumRowTop + kSpectrumRowHeight + kRowSpacing;
inline constexpr float kTransportRowTop = kSeekRowTop + kSeekRowHeight + kRowSpacing;

// Audio Selection rows: the first row's top (under the title bar and header)
// and each row's height.
inline constexpr float kTrackRowsTop = 273.0f;
inline constexpr float kTrackRowHeight = 17.0f;
