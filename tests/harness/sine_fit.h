// How far a captured sound strays from one steady sine: for the joins
// between tracks cut from one sine, heard whole (the gapless test and its
// benchmark).
#pragma once

#include <vector>

struct SineFit {
    double amplitude = 0;   // of the sine fitted
    double phase = 0;       // radians: the sine is amplitude * sin(2 pi hz n / rate + phase) at frame n
    double worst = 0;       // the largest difference from it over the frames checked
    long worstAt = 0;       // where that was (frame index into the signal)
    long quietFrames = 0;   // the longest run of frames below 2 % of the amplitude, where a
                            // sine passes zero in a frame or two: a hole is far longer
};

// Fits a sine of `hz` (amplitude and phase, by least squares) to
// fitFrames frames of `mono` (at `rate`) from `from`, then compares the next
// checkFrames frames from `from` with it. Frames outside the signal are
// not read.
SineFit fitSine(const std::vector<float>& mono, int rate, double hz, long from, long fitFrames, long checkFrames);
