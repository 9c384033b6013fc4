/*
 * Polls on the steady clock, which changes to the system time do not move, either asking a
 * caller's condition or comparing successive readings of the screen.
 */
#include "tests/harness/wait_until.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPollIntervalSeconds = 0.01;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto start = Clock::now();
    for (;;) {
        if (condition()) return true;
        if (secondsSince(start) >= timeoutSeconds) return false;
        pauseSeconds(kPollIntervalSeconds);
    }
}

std::vector<Rgb> waitForStillPixels(XvfbSession& session, int x, int y, int width, int height,
                                    double stableSeconds, double timeoutSeconds, bool& settled) {
    const auto start = Clock::now();
    std::vector<Rgb> earlier = readScreenPixels(session, x, y, width, height);
    for (;;) {
        pauseSeconds(stableSeconds);
        std::vector<Rgb> now = readScreenPixels(session, x, y, width, height);
        // Two failed readings are both empty and would count as zero differences, so an empty one
        // does not settle; a size mismatch gives -1 and fails too.
        settled = !now.empty() && countDifferentPixels(earlier, now) == 0;
        if (settled || secondsSince(start) >= timeoutSeconds) return now;
        // Each reading is compared with the one just before it, not with the first.
        earlier = std::move(now);
    }
}
