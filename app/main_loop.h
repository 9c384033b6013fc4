// The frame loop: runs until the window is asked to close (the menu bar's "X"
// or a close request from the window manager). Program thread only.
#pragma once

// Each iteration, in order: window drag, play-state watch, frame time, camera
// keys, scene step, events, UI frame, buffer swap, pacing. While nothing on
// screen can change (see frame_pacer.h) the loop first waits for an event, up
// to a bound, before the scene step; an iteration whose wait saw none stops
// there and draws nothing.
void runFrameLoop();
