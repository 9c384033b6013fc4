#include "heard_position.h"

#include <algorithm>

uint64_t heardCaptureEnd(uint64_t periodStartFrame, int64_t periodStartNs, uint64_t captured, int64_t nowNs,
                         int rate) {
    if (periodStartNs == 0 || rate <= 0) return captured;
    const int64_t elapsedNs = std::max<int64_t>(nowNs - periodStartNs, 0);
    // Long after its start the period has been played out (a paused output):
    // the newest frame. The bound also keeps the product below overflow.
    if (elapsedNs >= 1'000'000'000) return captured;
    const uint64_t heard = periodStartFrame + (uint64_t)(elapsedNs * (int64_t)rate / 1'000'000'000);
    return std::min(heard, captured);
}
