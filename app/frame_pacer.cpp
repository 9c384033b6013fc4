/*
 * Works out frame timing from one moving deadline, frameStartSeconds, and from the time of the
 * last input. sleepAfterSwapSeconds pushes the deadline on after a swap, animationFrameDue
 * compares the clock with it, and beginFramePeriod pulls it back when a frame starts early. All
 * times passed in must come from the same clock, in seconds.
 */
#include "app/frame_pacer.h"

#include <algorithm>
#include <cmath>

double refreshPeriodForRate(int refreshRateHz) {
    return refreshRateHz > 0 ? 1.0 / refreshRateHz : 1.0 / kDefaultRefreshHz;
}

double animationPeriodForRate(int refreshRateHz) {
    const double refreshPeriod = refreshPeriodForRate(refreshRateHz);
    // At 144 Hz the ratio is 4.8, so 5 refreshes or about 34.7 ms; at 10 Hz it is 0.33, which
    // rounds to 0 and is lifted to 1.
    const double refreshes = std::max(1.0, std::round(1.0 / (kAnimationHz * refreshPeriod)));
    return refreshes * refreshPeriod;
}

FramePacer makeFramePacer(int refreshRateHz, double nowSeconds) {
    FramePacer pacer;
    pacer.refreshPeriodSeconds = refreshPeriodForRate(refreshRateHz);
    pacer.animationPeriodSeconds = animationPeriodForRate(refreshRateHz);
    pacer.frameStartSeconds = nowSeconds;
    pacer.lastActivitySeconds = nowSeconds;
    return pacer;
}

bool noteInputActivity(FramePacer& pacer, uint64_t activityCount, double nowSeconds) {
    if (activityCount == pacer.seenActivityCount) return false;
    pacer.seenActivityCount = activityCount;
    pacer.lastActivitySeconds = nowSeconds;
    return true;
}

bool inputIsQuiet(const FramePacer& pacer, double nowSeconds, bool dragActive) {
    return !dragActive && nowSeconds - pacer.lastActivitySeconds >= kQuietAfterInputSeconds;
}

FrameMode chooseFrameMode(const FramePacer& pacer, double nowSeconds, bool screenMoving,
                          bool dragActive) {
    if (!inputIsQuiet(pacer, nowSeconds, dragActive)) return FrameMode::FullRate;
    return screenMoving ? FrameMode::Animating : FrameMode::Idle;
}

bool animationFrameDue(const FramePacer& pacer, double nowSeconds) {
    return pacer.frameStartSeconds - nowSeconds < kMinimumSleepSeconds;
}

void beginFramePeriod(FramePacer& pacer, double nowSeconds) {
    // With the deadline at 10.033 and input at 10.010, the start becomes 10.010. A start already
    // past stays, which keeps the cadence.
    pacer.frameStartSeconds = std::min(pacer.frameStartSeconds, nowSeconds);
}

double sleepAfterSwapSeconds(FramePacer& pacer, double nowSeconds, FrameMode mode) {
    const double period =
        mode == FrameMode::Animating ? pacer.animationPeriodSeconds : pacer.refreshPeriodSeconds;
    // Counting from the previous deadline rather than from when the last sleep
    // really ended keeps oversleeping from adding up into a slower rate.
    const double deadline = pacer.frameStartSeconds + period;
    const double remaining = deadline - nowSeconds;
    if (remaining < kMinimumSleepSeconds) {
        // A frame ending just short of its deadline keeps that deadline, so the next one stays in
        // step; one that ends on or after it restarts from now.
        pacer.frameStartSeconds = remaining > 0.0 ? deadline : nowSeconds;
        return 0.0;
    }
    pacer.frameStartSeconds = deadline;
    return remaining;
}
