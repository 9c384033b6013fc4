// Test hooks. The program writes no diagnostics of its own anywhere; these two
// exist only so that the process tests and the benchmark scripts can look
// inside a real run, and do nothing unless their environment variable is set.
//
//   TESSRA_TEST_DUMP=<file>   at normal exit, the message log, one line per
//                             log line; '\' is written as "\\" and a newline
//                             inside a line as "\n", so every line stays one.
//   TESSRA_TEST_STATS=<file>  at normal exit, "key=value" lines:
//                             firstSwapRealtimeNs and lastFrameRealtimeNs
//                             (CLOCK_REALTIME when the first and the last
//                             frame were presented), frames (presented, in
//                             part or whole), partialFrames (presented in
//                             part), cpuPaintedFrames (of those, painted on
//                             the CPU), unchangedFrames (built, equal to the
//                             picture on screen, so not presented) and
//                             idleTicks (idle waits that drew nothing),
//                             chooserIterations (loop iterations that began
//                             with the file chooser open),
//                             chooserLongestGapUs (the longest time from the
//                             start of one loop iteration to the next one's,
//                             in microseconds, over the iterations that
//                             opened the chooser, began with it open or took
//                             its answer; 0 without any) and
//                             chooserSettledLongestGapUs (the same, leaving
//                             out the first second after each opening, while
//                             GTK starts and builds and first draws the dialog),
//                             longestBusyUs (the longest time one loop
//                             iteration spent outside its waits, after the
//                             first frame: the program thread's longest
//                             stall), longestBusyRealtimeNs (when it
//                             ended, CLOCK_REALTIME), mostIterationCpuUs (the
//                             most CPU time one iteration used after the first
//                             frame: the stall's own work, without the time
//                             other programs had the core), stalls (each
//                             iteration busy over 8 ms after the first frame,
//                             "<CLOCK_REALTIME ns at its end>:<us>", comma-
//                             separated, the first 1,000),
//                             windowMoves (moves of the window the drag
//                             asked the X server for), windowDragHandOvers
//                             (drags handed to the window manager),
//                             addsDoneRealtimeNs (CLOCK_REALTIME when an add
//                             of files, folders or playlists last finished
//                             listing its rows; 0 without one),
//                             measuringDoneRealtimeNs (when the last row
//                             waiting for its length and tags got them);
//                             then glyphAdditions (how often glyphs were
//                             added to the font atlas for new text, before a
//                             frame), glyphAdditionLastUs and
//                             glyphAdditionLongestUs (how long the last and
//                             the longest took, the renderer's upload
//                             included), atlasGlyphs (glyphs from the
//                             system's fonts in the atlas);
//                             then the player as the loop left it: playerIndex
//                             (chosen row), playerPositionMs (the channel's
//                             position, -1 without one), nowPlaying (the
//                             title the panel shows), volumePercent, muted,
//                             repeat, repeatAll (0 or 1), rows, and one
//                             "row<N>=<title>\t<duration>" line per row,
//                             followed by "missing<N>=<why>" for a row
//                             whose file was not there.
//   TESSRA_TEST_NO_DRAW=1     the frame loop draws no frame at all, as while
//                             the window is iconified; the player's rules run.
#pragma once

#include <string>

#include "ui/frame_presenter.h"

// One log line as the dump writes it.
std::string escapeDumpLine(const std::string& line);

void notePresentForTests(PresentOutcome outcome);
// True when TESSRA_TEST_NO_DRAW=1: the loop treats the window as hidden.
bool testForbidsDrawing();
void noteIdleTickForTests();
// At the start of every loop iteration: whether the file chooser is open.
void noteLoopIterationForTests(bool chooserOpen);
// After each wait of the loop (for events, or out a refresh): how long it was.
void noteLoopWaitForTests(double seconds);
// Each time the window drag asks the X server to move the window.
void noteWindowMoveForTests();
// Each time a press on the top strip hands the move to the window manager.
void noteWindowDragHandOverForTests();
// Takes the player's state for the stats file; call when the frame loop ends,
// before the audio engine shuts down.
void notePlayerStateForTests();

// Write the files named above when their variables are set; call after the
// shutdown steps.
void writeTestDumpIfRequested();
