// What SDL's disk audio driver wrote for a copy under test
// (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=<file>): interleaved stereo 32-bit
// floats, written as the device plays them, in real time. The file grows
// while the program runs, so a test can wait on how much music has come out
// instead of sleeping.
//
//   SoundCapture capture{soundFile};
//   EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture) >= 2.0; }, 20.0));
#pragma once

#include <string>

#include "tests/harness/tessra_process.h"

// SDL's disk driver reports no preferred rate, so the device runs at the
// sound library's fallback rate.
inline constexpr int kCaptureRate = 44100;

// A capture file and what has been read of it so far; each question reads
// only what was written since the last.
struct SoundCapture {
    std::string path;
    long bytesRead = 0;          // whole frames only
    long soundingFrames = 0;     // frames where either channel is not exactly zero
    long trailingSilentFrames = 0;  // exact-zero frames since the last sounding one
};

// Seconds of sound in the capture so far. The mixer writes exact zeros while
// nothing plays (paused, stopped, before the first track), so this follows
// the playing position, not the clock.
double soundSeconds(SoundCapture& capture);

// Seconds of exact silence at the end of the capture after some sound: how
// long ago the last channel stopped. 0 while sound is still coming out, or
// before any came.
double trailingSilenceSeconds(SoundCapture& capture);

// Sends a copy's sound to SDL's disk driver, writing `soundFile`, and keeps
// the desktop's accessibility bridge and GSettings out of the run, as every
// test of what a copy sounds like does.
void sendSoundTo(TessraLaunch& launch, const std::string& soundFile);
