// The real binary on a desktop scaled through the X resources ("Xft.dpi"),
// as a HiDPI desktop sets them: the window, its panels and the places a
// click lands all grow by the same scale.
#include <gtest/gtest.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
constexpr double kGeometryTimeoutSeconds = 5.0;

// The Audio Selection list's rows at a scale of 1: the first row's middle,
// and each row's height.
constexpr int kFirstRowMiddleY = 281;
constexpr int kRowHeight = 17;

struct ScaleCase {
    const char* name;
    int dpi;              // Xft.dpi; the scale is dpi / 96
    int width;            // the window: the player alone,
    int playerHeight;
    int withListHeight;   // and with the track list under it
};

// A private X server and one copy of the player, ended after each test.
class ScaleSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
    }
    void TearDown() override {
        endTessra(tessra_);
        stopXvfb(xvfb_);
    }

    void launch() {
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.shadersDir = TESSRA_SHADERS_DIR;
        // No session bus here: GTK keeps its settings in memory and its
        // accessibility bridge off, as they would only complain.
        launch.extraEnv = {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
        std::string error;
        ASSERT_TRUE(launchTessra(xvfb_, launch, tessra_, error)) << error;
    }

    XvfbSession xvfb_;
    TessraProcess tessra_;
};

class ScaleProcessTest : public ScaleSessionTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    double scale() const { return GetParam().dpi / 96.0; }

    // A point given at a scale of 1, where it lies in the scaled window.
    void clickScaled(Window window, double x, double y) {
        WindowGeometry g;
        ASSERT_TRUE(readWindowGeometry(xvfb_, window, g));
        clickAt(xvfb_, g.x + static_cast<int>(std::lround(x * scale())),
                g.y + static_cast<int>(std::lround(y * scale())));
    }

    void expectSize(Window window, int width, int height) {
        WindowGeometry last;
        EXPECT_TRUE(waitForGeometry(
            xvfb_, window, [&](const WindowGeometry& g) { return g.width == width && g.height == height; },
            kGeometryTimeoutSeconds, last))
            << GetParam().name << ": " << last.width << "x" << last.height << ", wanted " << width << "x" << height;
    }
};

// The window opens at the scaled size, the View menu's item opens the list
// at the scaled height, a click on a row chooses that row, and the close
// button closes; the placement file holds the position alone, as at 1.
TEST_P(ScaleProcessTest, WindowAndClicksFollowTheDesktopScale) {
    const ScaleCase& c = GetParam();
    setXResources(xvfb_, "Xft.dpi:\t" + std::to_string(c.dpi) + "\n");
    ASSERT_NO_FATAL_FAILURE(launch());
    const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    expectSize(window, c.width, c.playerHeight);

    clickScaled(window, kViewMenu.x, kViewMenu.y);
    clickScaled(window, kAudioLibraryItem.x, kAudioLibraryItem.y);
    expectSize(window, c.width, c.withListHeight);
    // Row 2 of the three built-in tracks, then row 1: each click chooses
    // the row under it (the last one counts).
    clickScaled(window, 100, kFirstRowMiddleY + 2 * kRowHeight);
    clickScaled(window, 100, kFirstRowMiddleY + 1 * kRowHeight);

    WindowGeometry placed;
    ASSERT_TRUE(readWindowGeometry(xvfb_, window, placed));
    clickScaled(window, kCloseButton.x, kCloseButton.y);
    ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds)) << "tessra did not exit";
    EXPECT_EQ(tessra_.exitCode, 0);
    EXPECT_EQ(readStat(tessra_.statsPath, "playerIndex"), 1) << c.name;
    EXPECT_EQ(readFileText(tessra_.workDir + "/config.ini"),
              "[Window]\nPosX=" + std::to_string(placed.x) + "\nPosY=" + std::to_string(placed.y) + "\n");
}

// A desktop whose scale changes while the player runs (xrdb run again, or a
// settings daemon): the window follows, and the menus still answer where
// they are drawn at the new scale.
TEST_F(ScaleSessionTest, TheWindowFollowsANewScaleWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    WindowGeometry g;
    EXPECT_TRUE(waitForGeometry(xvfb_, window, [](const WindowGeometry& w) { return w.height == 227; },
                                kGeometryTimeoutSeconds, g));
    // Idle: the change must wake it.
    EXPECT_TRUE(waitForMainThreadIdle(tessra_, 0.5, 10.0));

    setXResources(xvfb_, "Xft.dpi:\t192\n");
    EXPECT_TRUE(waitForGeometry(
        xvfb_, window, [](const WindowGeometry& w) { return w.width == 1000 && w.height == 454; },
        kGeometryTimeoutSeconds, g))
        << g.width << "x" << g.height;
    clickAt(xvfb_, g.x + 2 * kViewMenu.x, g.y + 2 * kViewMenu.y);
    clickAt(xvfb_, g.x + 2 * kAudioLibraryItem.x, g.y + 2 * kAudioLibraryItem.y);
    EXPECT_TRUE(waitForGeometry(xvfb_, window, [](const WindowGeometry& w) { return w.height == 854; },
                                kGeometryTimeoutSeconds, g))
        << g.width << "x" << g.height;

    sendCloseRequest(xvfb_, window);
    ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds)) << "tessra did not exit";
    EXPECT_EQ(tessra_.exitCode, 0);
    const std::vector<std::string> log = readDumpLines(tessra_.dumpPath);
    EXPECT_NE(std::find(log.begin(), log.end(), "UI scale 2.00"), log.end());
}

// The chooser (GTK's own dialog, with no portal here) says it belongs to the
// player's window, so a window manager keeps it over the player, and opens
// over the player and within the screen, also at a scale of 2, where GTK's
// default size (1096 pixels wide at 1) would be wider than this screen.
TEST_F(ScaleSessionTest, TheFileChooserOpensOverThePlayerAtEitherScale) {
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        setXResources(xvfb_, "Xft.dpi:\t" + std::to_string(dpi) + "\n");
        ASSERT_NO_FATAL_FAILURE(launch());
        const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window, 0u);
        WindowGeometry g;
        ASSERT_TRUE(waitForGeometry(xvfb_, window, [&](const WindowGeometry& w) { return w.width == 500 * dpi / 96; },
                                    kGeometryTimeoutSeconds, g));
        const std::vector<Window> before = mappedTopLevelWindows(xvfb_);
        focusWindow(xvfb_, window);
        pressKey(xvfb_, "o", true);
        const Window dialog = waitForNewLargeWindow(xvfb_, before);
        ASSERT_NE(dialog, 0u) << "no file dialog appeared";
        Window owner = 0;
        EXPECT_NE(XGetTransientForHint(xvfb_.display, dialog, &owner), 0);
        EXPECT_EQ(owner, window);
        // Over the player, and on screen. The player's place is read again
        // now: when its width first showed, it could still stand where it
        // was made, before it was placed. The dialog's is read until it
        // settles there (or the wait runs out).
        ASSERT_TRUE(readWindowGeometry(xvfb_, window, g));
        const int middleX = g.x + g.width / 2, middleY = g.y + g.height / 2;
        const auto overThePlayer = [&](const WindowGeometry& d) {
            return d.x <= middleX && middleX < d.x + d.width && d.y <= middleY && middleY < d.y + d.height;
        };
        const auto onScreen = [](const WindowGeometry& d) {
            return d.x >= 0 && d.y >= 0 && d.x + d.width <= kXvfbScreenWidth && d.y + d.height <= kXvfbScreenHeight;
        };
        WindowGeometry d;
        waitForGeometry(xvfb_, dialog, [&](const WindowGeometry& w) { return overThePlayer(w) && onScreen(w); },
                        kGeometryTimeoutSeconds, d);
        EXPECT_TRUE(overThePlayer(d)) << "dialog " << d.width << "x" << d.height << " at " << d.x << "," << d.y
                                      << "; player " << g.width << "x" << g.height << " at " << g.x << "," << g.y;
        EXPECT_TRUE(onScreen(d)) << "dialog " << d.width << "x" << d.height << " at " << d.x << "," << d.y;

        sendCloseRequest(xvfb_, window);
        ASSERT_TRUE(waitForExit(tessra_, kExitTimeoutSeconds)) << "tessra did not exit";
        EXPECT_EQ(tessra_.exitCode, 0);
        endTessra(tessra_);
        tessra_ = TessraProcess{};
    }
}

// The strip that drags the window is the menu bar's height at the scale: at
// 2, a press 50 pixels down (25 window units, past the 30 pixels of a scale
// of 1) starts a drag that moves the window with the pointer.
TEST_F(ScaleSessionTest, TheDragStripGrowsWithTheScale) {
    setXResources(xvfb_, "Xft.dpi:\t192\n");
    ASSERT_NO_FATAL_FAILURE(launch());
    const Window window = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    WindowGeometry start;
    ASSERT_TRUE(waitForGeometry(xvfb_, window, [](const WindowGeometry& w) { return w.height == 454; },
                                kGeometryTimeoutSeconds, start));
    const int pointerX = start.x + 2 * kEmptyMenuBar.x;
    const int pointerY = start.y + 50;
    movePointer(xvfb_, pointerX, pointerY);
    waitForInputSeen(xvfb_, window);
    pressLeftButton(xvfb_);
    waitForPressSeen(xvfb_, window);
    for (int step = 1; step <= 5; ++step) {
        movePointer(xvfb_, pointerX + 8 * step, pointerY + 2 * step);
        waitForInputSeen(xvfb_, window);
    }
    WindowGeometry moved;
    EXPECT_TRUE(waitForGeometry(
        xvfb_, window, [&](const WindowGeometry& w) { return w.x == start.x + 40 && w.y == start.y + 10; },
        kGeometryTimeoutSeconds, moved))
        << "window at " << moved.x << "," << moved.y << ", wanted " << start.x + 40 << "," << start.y + 10;
    releaseLeftButton(xvfb_);
    waitForInputSeen(xvfb_, window);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaleProcessTest,
                         ::testing::Values(ScaleCase{"twice", 192, 1000, 454, 854},
                                           ScaleCase{"one and a half", 144, 750, 341, 641}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             return info.param.dpi == 192 ? std::string("Twice") : std::string("OneAndAHalf");
                         });

}  // namespace
