// Frame pacing: a frame is one refresh of the primary monitor while the user
// acts, about a thirtieth of a second while the picture only moves by itself,
// and when nothing on screen can change the loop waits for input instead of
// redrawing.
//
//   mode       | when                                        | events                          | after the swap
//   -----------+---------------------------------------------+---------------------------------+-----------------------------
//   full rate  | input within the last                       | poll                            | sleep out the refresh period
//              | kQuietAfterInputSeconds, or a window drag   |                                 |
//   animating  | otherwise, while the screen moves by itself | poll                            | wait for events until the
//              | (playback, the title marquee)               |                                 | next frame is due; input
//              |                                             |                                 | ends the wait
//   idle       | otherwise                                   | wait up to kIdleWaitSeconds;    | sleep out the refresh period
//              |                                             | draw only if input arrived      |
//
// Why about 30 frames a second while playing: what moves by itself is the
// spectrum, the seek line (a few pixels a second) and the title (6 pixels a
// second, drawn at whole pixels). The spectrum is taken over 1024 frames of
// sound, about 21 ms, so it is already new in each frame at 30 a second; over
// our tracks a bar moves 0.7 to 1.1 pixels on average between frames 17 ms
// apart and 0.8 to 1.3 pixels between frames 33 ms apart. Twice the frames
// would cost twice the CPU for motion that is hardly smoother. Input brings
// the full rate back at once, for hover, drags and menus.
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
// Whatever must be seen sooner wakes the loop itself (the player's worker,
// the bus, other copies, signals, the glyph thread); what is left to this
// wait is the desktop's scale and the settings' settling, for which a second
// is soon enough. Each wake costs a few hundred microseconds of a core, most
// of it the kernel's: an idle player should cost next to nothing.
inline constexpr double kIdleWaitSeconds = 1.0;
// The rate of frames while the picture only moves by itself, as a whole number
// of refreshes (see animationPeriodForRate).
inline constexpr double kAnimationHz = 30.0;
// Remainders shorter than this are scheduling noise of a swap that waited for
// vsync, not a refresh to sleep out.
inline constexpr double kMinimumSleepSeconds = 0.001;

struct FramePacer {
    double refreshPeriodSeconds = 1.0 / kDefaultRefreshHz;
    double animationPeriodSeconds = 2.0 / kDefaultRefreshHz;
    double frameStartSeconds = 0.0;     // start of the current frame period (the next frame's due time once a frame is swapped)
    double lastActivitySeconds = 0.0;   // when input was last seen
    uint64_t seenActivityCount = 0;     // input counter value at that time
};

enum class FrameMode { FullRate, Animating, Idle };

// The period of a monitor that reports refreshRateHz; 60 Hz when the rate is
// unknown (zero or negative).
double refreshPeriodForRate(int refreshRateHz);

// The period of animation frames: the whole number of refreshes nearest to
// 1 / kAnimationHz, and at least one (60 Hz: every second refresh; 144 Hz:
// every fifth; 30 Hz and slower: every refresh).
double animationPeriodForRate(int refreshRateHz);

// A pacer whose quiet period and first frame start at nowSeconds.
FramePacer makeFramePacer(int refreshRateHz, double nowSeconds);

// Records the input counter; true (and the activity time moves to now) when it
// changed since the last call.
bool noteInputActivity(FramePacer& pacer, uint64_t activityCount, double nowSeconds);

FrameMode chooseFrameMode(const FramePacer& pacer, double nowSeconds, bool screenMoving,
                          bool dragActive);

// Animating: true once the next frame's period has begun (within
// kMinimumSleepSeconds); until then the loop waits for events.
bool animationFrameDue(const FramePacer& pacer, double nowSeconds);

// Called as a frame begins: a frame drawn before its period began (input cut
// an animation wait short) starts a period of its own now, so the sleep after
// it is one refresh and not the rest of the animation period.
void beginFramePeriod(FramePacer& pacer, double nowSeconds);

// True when no input came for kQuietAfterInputSeconds and no drag runs:
// nothing about the window or the pointer can have changed since then.
bool inputIsQuiet(const FramePacer& pacer, double nowSeconds, bool dragActive);

// Called right after a buffer swap returned at nowSeconds: how long to sleep so
// the frame lasts one period of its mode (a refresh; an animation period when
// animating). Advances the frame start to the end of this period, or to now
// when the frame overran it (no catching up).
double sleepAfterSwapSeconds(FramePacer& pacer, double nowSeconds, FrameMode mode);
