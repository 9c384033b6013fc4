#include <gtest/gtest.h>

#include "app/frame_pacer.h"

namespace {

constexpr double kPeriod60 = 1.0 / 60.0;

TEST(FramePacer, RefreshPeriodFallsBackTo60HzWhenUnknown) {
    EXPECT_DOUBLE_EQ(refreshPeriodForRate(60), kPeriod60);
    EXPECT_DOUBLE_EQ(refreshPeriodForRate(144), 1.0 / 144.0);
    EXPECT_DOUBLE_EQ(refreshPeriodForRate(0), kPeriod60);
    EXPECT_DOUBLE_EQ(refreshPeriodForRate(-1), kPeriod60);
}

TEST(FramePacer, AnimatesAtTheWholeNumberOfRefreshesNearestAThirtiethOfASecond) {
    const struct {
        int refreshHz;
        int refreshesPerFrame;
    } cases[] = {{60, 2}, {0, 2}, {144, 5}, {120, 4}, {75, 3}, {50, 2}, {30, 1}, {24, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refreshHz);
        EXPECT_NEAR(animationPeriodForRate(c.refreshHz), c.refreshesPerFrame * refreshPeriodForRate(c.refreshHz),
                    1e-12);
    }
}

TEST(FramePacer, GoesIdleOnlyWhenNothingCanChange) {
    const struct {
        const char* name;
        double secondsSinceInput;
        bool playing;
        bool dragging;
        FrameMode mode;
        bool inputQuiet;  // the UI frame may skip asking the window system
    } cases[] = {
        {"fresh input", 0.0, false, false, FrameMode::FullRate, false},
        {"input just under half a second ago", 0.49, false, false, FrameMode::FullRate, false},
        {"quiet for half a second", 0.5, false, false, FrameMode::Idle, true},
        {"quiet for a minute", 60.0, false, false, FrameMode::Idle, true},
        {"quiet but playing", 60.0, true, false, FrameMode::Animating, true},
        {"playing, input just now", 0.2, true, false, FrameMode::FullRate, false},
        {"quiet but the window is being dragged", 60.0, false, true, FrameMode::FullRate, false},
        {"playing while the window is dragged", 60.0, true, true, FrameMode::FullRate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FramePacer pacer = makeFramePacer(60, 100.0);
        EXPECT_EQ(chooseFrameMode(pacer, 100.0 + c.secondsSinceInput, c.playing, c.dragging), c.mode);
        EXPECT_EQ(inputIsQuiet(pacer, 100.0 + c.secondsSinceInput, c.dragging), c.inputQuiet);
    }
}

TEST(FramePacer, AnyInputBringsFullRateBackAtOnce) {
    FramePacer pacer = makeFramePacer(60, 0.0);
    EXPECT_FALSE(noteInputActivity(pacer, 0, 10.0));  // nothing new
    EXPECT_EQ(chooseFrameMode(pacer, 10.0, false, false), FrameMode::Idle);
    EXPECT_TRUE(noteInputActivity(pacer, 1, 10.0));
    EXPECT_EQ(chooseFrameMode(pacer, 10.0, false, false), FrameMode::FullRate);
    EXPECT_EQ(chooseFrameMode(pacer, 10.4, false, false), FrameMode::FullRate);
    EXPECT_EQ(chooseFrameMode(pacer, 10.6, false, false), FrameMode::Idle);
}

TEST(FramePacer, SleepsOutTheRestOfEachRefresh) {
    FramePacer pacer = makeFramePacer(60, 0.0);
    // A swap that does not wait returns after 4 ms of work.
    EXPECT_NEAR(sleepAfterSwapSeconds(pacer, 0.004, FrameMode::FullRate), kPeriod60 - 0.004, 1e-12);
    // Overslept by 0.5 ms: the next frame's sleep is that much shorter, so
    // the rate stays at one frame per refresh.
    EXPECT_NEAR(sleepAfterSwapSeconds(pacer, kPeriod60 + 0.0005 + 0.004, FrameMode::FullRate), kPeriod60 - 0.0045,
                1e-12);
    EXPECT_NEAR(pacer.frameStartSeconds, 2 * kPeriod60, 1e-12);
}

TEST(FramePacer, AnimationFramesComeEveryOtherRefreshAndInputCutsTheWaitShort) {
    FramePacer pacer = makeFramePacer(60, 0.0);
    EXPECT_TRUE(animationFrameDue(pacer, 0.0));
    beginFramePeriod(pacer, 0.0);
    sleepAfterSwapSeconds(pacer, 0.004, FrameMode::Animating);
    // The next frame is due two refreshes after the first began, not after it ended.
    EXPECT_FALSE(animationFrameDue(pacer, kPeriod60));
    EXPECT_FALSE(animationFrameDue(pacer, 2 * kPeriod60 - 0.002));
    EXPECT_TRUE(animationFrameDue(pacer, 2 * kPeriod60 - 0.0005));  // a wait that ends a hair early
    EXPECT_TRUE(animationFrameDue(pacer, 3 * kPeriod60));

    // Input 5 ms into the period: its frame is drawn at once, and the period
    // after it is one refresh from then, not the rest of the animation period.
    beginFramePeriod(pacer, 0.005);
    EXPECT_NEAR(sleepAfterSwapSeconds(pacer, 0.009, FrameMode::FullRate), kPeriod60 - 0.004, 1e-12);
    // A frame that begins late keeps the period it was due in.
    beginFramePeriod(pacer, 0.5);
    EXPECT_NEAR(pacer.frameStartSeconds, 0.005 + kPeriod60, 1e-12);
}

TEST(FramePacer, NeverSleepsWhenTheSwapAlreadyTookTheRefreshOrTheFrameOverran) {
    FramePacer pacer = makeFramePacer(60, 0.0);
    // A swap that waited for vsync ends a hair early: noise, not a reason to sleep.
    EXPECT_EQ(sleepAfterSwapSeconds(pacer, kPeriod60 - 0.0002, FrameMode::FullRate), 0.0);
    EXPECT_NEAR(pacer.frameStartSeconds, kPeriod60, 1e-12);
    // A slow frame: no sleep, and no catching up afterwards.
    EXPECT_EQ(sleepAfterSwapSeconds(pacer, 0.5, FrameMode::FullRate), 0.0);
    EXPECT_EQ(pacer.frameStartSeconds, 0.5);
    EXPECT_NEAR(sleepAfterSwapSeconds(pacer, 0.505, FrameMode::FullRate), kPeriod60 - 0.005, 1e-12);
}

}  // namespace
