// Frame pacing: a frame is one refresh of the primary monitor, and when nothing
// on screen can change the loop waits for input instead of redrawing.
//
//   mode       | when                                              | events                          | after the swap
//   -----------+---------------------------------------------------+---------------------------------+---------------------------
//   full rate  | the screen moves by itself (playback, the title   | poll                            | sleep out the refresh period
//              | marquee), a window drag, or input                 |                                 |
//              | within the last kQuietAfterInputSeconds           |                                 |
//   idle       | otherwise                                         | wait up to kIdleWaitSeconds;    | (same, when a frame is drawn)
//              |                                                   | draw only if input arrived      |
//
// The swap interval is 1 too, so on a display that honours vsync the sleep is
// about zero; the sleep matters where the swap does not wait (Xvfb, vsync off).
// Pure bookkeeping: the caller reads the clock and does the waiting.
#pragma once

#include <cstdint>

inline constexpr double kDefaultRefreshHz = 60.0;
// Input keeps the loop at full rate this long, so that hover fades, menus
// opening after a click and double-click timing behave as they always do.
inline constexpr double kQuietAfterInputSeconds = 0.5;
// Upper bound of one idle wait: the per-frame checks still run this often.
inline constexpr double kIdleWaitSeconds = 0.25;
// Remainders shorter than this are scheduling noise of a swap that waited for
// vsync, not a refresh to sleep out.
inline constexpr double kMinimumSleepSeconds = 0.001;

struct FramePacer {
    double refreshPeriodSeconds = 1.0 / kDefaultRefreshHz;
    double frameStartSeconds = 0.0;     // start of the current refresh period
    double lastActivitySeconds = 0.0;   // when input was last seen
    uint64_t seenActivityCount = 0;     // input counter value at that time
};

enum class FrameMode { FullRate, Idle };

// The period of a monitor that reports refreshRateHz; 60 Hz when the rate is
// unknown (zero or negative).
double refreshPeriodForRate(int refreshRateHz);

// A pacer whose quiet period and first frame start at nowSeconds.
FramePacer makeFramePacer(int refreshRateHz, double nowSeconds);

// Records the input counter; true (and the activity time moves to now) when it
// changed since the last call.
bool noteInputActivity(FramePacer& pacer, uint64_t activityCount, double nowSeconds);

FrameMode chooseFrameMode(const FramePacer& pacer, double nowSeconds, bool screenMoving,
                          bool dragActive);

// True when no input came for kQuietAfterInputSeconds and no drag runs:
// nothing about the window or the pointer can have changed since then.
bool inputIsQuiet(const FramePacer& pacer, double nowSeconds, bool dragActive);

// Called right after a buffer swap returned at nowSeconds: how long to sleep so
// the frame lasts one refresh period. Advances the frame start to the end of
// this period, or to now when the frame overran it (no catching up).
double sleepAfterSwapSeconds(FramePacer& pacer, double nowSeconds);
