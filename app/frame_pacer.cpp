#include "app/frame_pacer.h"

double refreshPeriodForRate(int refreshRateHz) {
    return refreshRateHz > 0 ? 1.0 / refreshRateHz : 1.0 / kDefaultRefreshHz;
}

FramePacer makeFramePacer(int refreshRateHz, double nowSeconds) {
    FramePacer pacer;
    pacer.refreshPeriodSeconds = refreshPeriodForRate(refreshRateHz);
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
    if (screenMoving || !inputIsQuiet(pacer, nowSeconds, dragActive)) return FrameMode::FullRate;
    return FrameMode::Idle;
}

double sleepAfterSwapSeconds(FramePacer& pacer, double nowSeconds) {
    // Counting from the previous deadline rather than from when the last sleep
    // really ended keeps oversleeping from adding up into a slower rate.
    const double deadline = pacer.frameStartSeconds + pacer.refreshPeriodSeconds;
    const double remaining = deadline - nowSeconds;
    if (remaining < kMinimumSleepSeconds) {
        pacer.frameStartSeconds = remaining > 0.0 ? deadline : nowSeconds;
        return 0.0;
    }
    pacer.frameStartSeconds = deadline;
    return remaining;
}
