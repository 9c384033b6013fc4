// The frame loop: runs until the window is asked to close (the menu bar's "X"
// or a close request from the window manager). Program thread only.
#pragma once

// Each iteration, in order: window drag, play-state watch, frame time, camera
// keys, scene step, events, UI frame, buffer swap, pacing. While nothing on
// screen can change, the events step waits for input instead (see
// frame_pacer.h) and an iteration that saw none draws nothing.
void runFrameLoop();
