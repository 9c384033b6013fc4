// The frame loop: runs until the window is asked to close (the menu bar's "X"
// or a close request from the window manager). Program thread only.
#pragma once

// Each iteration, in order: window drag, the player's rules, frame time,
// camera keys, the scene's checks, events (and the window drag again, for
// what they brought), UI frame, present (only what
// changed, see ui/frame_presenter.h), pacing. While nothing on screen can
// change (see frame_pacer.h) the loop first waits for an event, up to a
// bound, before the scene's checks; an iteration whose wait saw none stops
// there and draws nothing. While the window is iconified or entirely covered
// (app/window_visibility.h) an iteration stops after the player's rules and
// waits for events or for the player's next due time.
void runFrameLoop();
