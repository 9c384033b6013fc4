// The player's slider look: a 2-pixel coloured line shows the value, and a
// slider with an invisible frame lies over it to take the mouse, so only its
// grab and border show.
#pragma once

// Draws the line (95 % of `width` at a value of 1) and the slider `id` on
// *value in 0..1 with a grab `grabWidth` pixels wide. True when the user moved
// the value this frame.
bool lineSlider(const char* id, float* value, float width, float grabWidth);
