// Puts a built UI frame on screen at the least cost: nothing when its picture
// equals the one on screen, only the changed rectangles when the window
// system can present part of a frame, the whole frame otherwise.
//
//   present path    | when                                     | back buffer after
//   ----------------+------------------------------------------+----------------------------------
//   nothing         | no damage (frame_damage.h), and no CPU   | unchanged
//                   | pixels waiting for GL                    |
//   part, copied    | GLX_MESA_copy_sub_buffer, and the back   | the new frame: copying to the
//                   | buffer holds the frame on screen         | front leaves the buffer as it is
//   whole, copied   | copy_sub_buffer, same size as the last   | the new frame
//                   | present, back buffer unknown or damage   |
//                   | everywhere (contents lost, first frame)  |
//   whole, swapped  | a new window size, or no copy_sub_buffer | known only where GLX_EXT_buffer_age
//                   |                                          | says age 1 (a copying swap)
//   part, painted   | llvmpipe, copy_sub_buffer, a 24-bit      | behind inside the parts put (kept,
//   on the CPU and  | TrueColor window, the last frame on      | and drawn by GL with the next GL
//   put             | screen, and nothing but the atlas drawn  | frame, or by the next present
//                   | in the damage (cpu_paint.h)              | once nothing changed)
//
// A new window size takes the swap: the driver learns the window's size only
// at a swap (a copy of a rectangle its buffer does not have yet fails), so
// the frame that follows it is drawn and presented whole once more.
// Each repainted rectangle is cleared (the caller's clear, under a scissor)
// and the whole draw data is rendered with every clip rectangle cut to it.
// Needs the window's context current. Program thread only.
#pragma once

#include "ui/frame_damage.h"

struct GLFWwindow;

// How a present went, for the loop's bookkeeping and the test hooks.
// PaintedOnCpu is a partial present whose parts were painted on the CPU.
enum class PresentOutcome { Unchanged, Partial, PaintedOnCpu, Whole };

// Looks up copy_sub_buffer for the window. Without an X11/GLX window every
// present is a whole swap.
void initFramePresenter(GLFWwindow* window);

// The window's contents are gone (exposed, shown again after being hidden,
// resized): the next present repaints and presents everything.
void invalidatePresentedFrame();

// What lies under the UI: clear() clears the whole window (a whole frame);
// colour is what it leaves there once it has run, which a repainted
// rectangle is filled with before the UI is drawn over it.
struct UiBackground {
    void (*clear)();
    float colour[3];  // red, green, blue, 0..1
};

// Compares ImGui's current draw data (after ImGui::Render) with the frame on
// screen and repaints and presents what changed.
PresentOutcome presentUiFrame(const UiBackground& background);

// True when part of a frame can be presented (copy_sub_buffer was found).
bool framePresenterCopiesParts();

// True while the window shows pixels painted on the CPU that GL has not drawn
// again: the next present draws them with GL even if nothing changed, so
// that a picture at rest is the driver's own.
bool framePresenterHasCpuPixels();
