// heard_position.h: how far into the captured output the listener is.
#pragma once

#include <cstdint>

// The capture count the listener has reached at nowNs (CLOCK_MONOTONIC): a
// period whose first frame was capture count periodStartFrame, mixed at
// periodStartNs, is heard at `rate` frames a second from then on, and no
// further than the `captured` frames so far. Without a period start
// (periodStartNs 0: offline rendering), the newest frame.
uint64_t heardCaptureEnd(uint64_t periodStartFrame, int64_t periodStartNs, uint64_t captured, int64_t nowNs,
                         int rate);
