// Waiting on a condition instead of sleeping: polls it until it holds or a
// generous time limit passes, so a test is as quick as the program under it
// and still passes on a busy machine.
//
//   EXPECT_TRUE(waitUntil([&] { return blueBarPixels(...) > 20; }, 10.0));
#pragma once

#include <functional>
#include <vector>

#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

// True as soon as `condition` returns true; false once timeoutSeconds pass
// without that. The condition is asked at least once.
bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds);

// Polls a screen rectangle until two readings stableSeconds apart are equal
// (the picture has come to rest) and returns the last reading; what was read
// last when timeoutSeconds pass, with `settled` false.
std::vector<Rgb> waitForStillPixels(XvfbSession& session, int x, int y, int width, int height,
                                    double stableSeconds, double timeoutSeconds, bool& settled);
