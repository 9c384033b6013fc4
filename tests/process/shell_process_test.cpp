// The real binary under a private Xvfb: window placement and fitting, the
// single-instance guard, dragging by the top strip, both ways of closing,
// losing the display, the placement file across runs, running without
// shaders, and finding them beside the binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/window_manager.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
constexpr double kGeometryTimeoutSeconds = 5.0;


const std::vector<std::string> kStartLines = {"Camera system initialized!", "UI initialized",
                                              "Setting up scene...", "Scene setup complete."};

std::string placementRecord(int x, int y) {
    return "[Window]\nPosX=" + std::to_string(x) + "\nPosY=" + std::to_string(y) + "\n";
}

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
    }

    void TearDown() override {
        for (TessraProcess& process : processes_) endTessra(process);
        stopXvfb(xvfb_);
        std::error_code ignored;
        for (const std::string& folder : binaryFolders_) std::filesystem::remove_all(folder, ignored);
    }

    // A copy of the binary alone in a fresh folder, so the build's shaders/
    // is not beside it; with withShaders, a copy of the shaders goes beside
    // it instead. The folder is removed after the test.
    std::string binaryCopy(bool withShaders) {
        namespace fs = std::filesystem;
        const std::string folder = makeTempDir("tessra-bin-");
        EXPECT_FALSE(folder.empty());
        binaryFolders_.push_back(folder);
        const std::string binary = folder + "/tessra";
        std::error_code failure;
        fs::copy_file(TESSRA_BINARY, binary, failure);
        EXPECT_FALSE(failure) << failure.message();
        if (withShaders) {
            fs::copy(TESSRA_SHADERS_DIR, folder + "/shaders", fs::copy_options::recursive, failure);
            EXPECT_FALSE(failure) << failure.message();
        }
        return binary;
    }

    TessraLaunch defaultLaunch() const {
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.shadersDir = TESSRA_SHADERS_DIR;
        return launch;
    }

    // Starts a copy and keeps it for clean-up; its index in processes_.
    size_t start(const TessraLaunch& launch) {
        processes_.emplace_back();
        std::string error;
        EXPECT_TRUE(launchTessra(xvfb_, launch, processes_.back(), error)) << error;
        return processes_.size() - 1;
    }

    Window waitForMainWindow() { return waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds); }

    WindowGeometry geometryOf(Window window) {
        WindowGeometry geometry;
        EXPECT_TRUE(readWindowGeometry(xvfb_, window, geometry));
        return geometry;
    }

    // Waits for the window to settle at a height; the width must stay 500.
    void expectHeight(Window window, int height) {
        WindowGeometry last;
        EXPECT_TRUE(waitForGeometry(
            xvfb_, window, [&](const WindowGeometry& g) { return g.height == height; },
            kGeometryTimeoutSeconds, last))
            << "height stayed " << last.height << ", wanted " << height;
        EXPECT_EQ(last.width, 500);
    }

    void clickLocal(Window window, LocalPoint point) {
        const WindowGeometry g = geometryOf(window);
        clickAt(xvfb_, g.x + point.x, g.y + point.y);
    }

    void chooseViewItem(Window window, LocalPoint item) {
        clickLocal(window, kViewMenu);
        clickLocal(window, item);
    }

    // The drag that used to leave the window elsewhere: a press on the top
    // strip 250 px from the left edge, 20 steps of 5 px right 10 ms apart, the
    // release, and at once a move far away. Returns where the window stays
    // once the program (and a window manager, if any) have taken all of it.
    // A window manager works on its own time. With underWindowManager the
    // steps begin once it holds the pointer: it has passed the press on (its
    // own click binding holds it first), the program has read it and handed
    // the move over, and the manager has taken that. The release waits until
    // the window has followed the last step: a manager that reads the steps
    // late, all at once, may skip to the newest motion in its queue, past the
    // release, and the window would go to where the pointer went after it.
    WindowGeometry dragTheStripAndMoveAway(Window window, const WindowGeometry& start, bool underWindowManager) {
        const int pressX = start.x + 250;
        const int pressY = start.y + 7;
        movePointer(xvfb_, pressX, pressY);
        waitForInputSeen(xvfb_, window);
        pressLeftButton(xvfb_);
        if (underWindowManager) {
            EXPECT_TRUE(waitForWindowManagerRoundTrip(xvfb_)) << "the window manager did not answer";
            waitForPressSeen(xvfb_, window);
            EXPECT_TRUE(waitForWindowManagerRoundTrip(xvfb_)) << "the window manager did not answer";
        }
        for (int step = 1; step <= kDragSteps; ++step) {
            pauseSeconds(0.01);  // the pace of a hand, not a wait for the program
            movePointer(xvfb_, pressX + kDragStepPixels * step, pressY);
        }
        WindowGeometry end;
        if (underWindowManager) {
            EXPECT_TRUE(waitForGeometry(
                xvfb_, window, [&](const WindowGeometry& g) { return g.x == start.x + kDragDistance; },
                kGeometryTimeoutSeconds, end))
                << "the window did not follow the pointer while the button was down";
        }
        releaseLeftButton(xvfb_);
        movePointer(xvfb_, 200, 900);
        // Where the window stays once the manager, if any, has handled the
        // release and the move after it, and the program has read every
        // event and drawn since.
        if (underWindowManager) {
            EXPECT_TRUE(waitForWindowManagerRoundTrip(xvfb_)) << "the window manager did not answer";
        }
        waitForInputSeen(xvfb_, window);
        waitForInputSeen(xvfb_, window);
        return geometryOf(window);
    }
    static constexpr int kDragSteps = 20;
    static constexpr int kDragStepPixels = 5;
    static constexpr int kDragDistance = kDragSteps * kDragStepPixels;

    // Ctrl+O in the player's window; the file chooser that opened (the
    // largest new top-level window: GTK maps a few small helpers too), or 0
    // when none came within ten seconds.
    Window openChooserByKeys(Window player) {
        focusWindow(xvfb_, player);
        const std::vector<Window> before = mappedTopLevelWindows(xvfb_);
        pressKey(xvfb_, "o", true);
        return waitForNewLargeWindow(xvfb_, before);
    }

    void expectCleanExit(TessraProcess& process) {
        ASSERT_TRUE(waitForExit(process, kExitTimeoutSeconds)) << "tessra did not exit";
        EXPECT_EQ(process.exitCode, 0);
    }

    XvfbSession xvfb_;
    std::vector<TessraProcess> processes_;
    std::vector<std::string> binaryFolders_;
};

TEST_F(ShellProcessTest, FirstRunIsCentredAndFittedThenSavesPlacementOnCloseRequest) {
    const auto launched = std::chrono::steady_clock::now();
    TessraProcess& tessra = processes_[start(defaultLaunch())];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    WindowGeometry g;
    ASSERT_TRUE(waitForGeometry(xvfb_, window, [](const WindowGeometry& w) { return w.height == 227; },
                                kGeometryTimeoutSeconds, g));
    EXPECT_EQ(g.x, 710);
    EXPECT_EQ(g.y, 240);
    EXPECT_EQ(g.width, 500);

    // With no input the loop goes idle: its thread all but stops running, for
    // longer than one idle wait.
    EXPECT_TRUE(waitForMainThreadIdle(tessra, 0.5, 10.0)) << "the loop kept running with nothing to do";
    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();

    EXPECT_EQ(readFileText(tessra.workDir + "/config.ini"), placementRecord(710, 240));
    EXPECT_FALSE(fileExists(tessra.workDir + "/imgui.ini"));

    const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
    ASSERT_GE(log.size(), kStartLines.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), kStartLines);
    EXPECT_EQ(log[4], "FMOD System initialized successfully.");
    // Shutdown order: audio, scene, UI, GLFW.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"FMOD System cleaned up.", "Cleaning up scene resources.",
                                        "Scene resources cleaned up successfully.", "GLFW terminated"}));
    // Nothing wrong with the scene: no per-frame complaint.
    EXPECT_EQ(std::find(log.begin(), log.end(), "Shader program not valid"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "View matrix uniform not found."), log.end());

    // With no input and nothing playing the loop waited instead of redrawing,
    // and no frame was shorter than a refresh.
    EXPECT_GT(readStat(tessra.statsPath, "idleTicks"), 0);
    EXPECT_LT(readStat(tessra.statsPath, "frames"), static_cast<int64_t>(60 * runSeconds * 3));
}

TEST_F(ShellProcessTest, ViewItemsFitTheHeightAndTheCloseButtonShutsDown) {
    TessraProcess& tessra = processes_[start(defaultLaunch())];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);

    chooseViewItem(window, kAudioLibraryItem);
    expectHeight(window, 427);
    chooseViewItem(window, kAudioLibraryItem);
    expectHeight(window, 227);
    chooseViewItem(window, kDebugConsoleItem);
    expectHeight(window, 627);
    chooseViewItem(window, kAudioLibraryItem);
    expectHeight(window, 827);

    const WindowGeometry before = geometryOf(window);
    clickLocal(window, kCloseButton);
    expectCleanExit(tessra);
    EXPECT_EQ(readFileText(tessra.workDir + "/config.ini"), placementRecord(before.x, before.y));
    const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
    EXPECT_NE(std::find(log.begin(), log.end(), "Debug system initialized!"), log.end());
    EXPECT_EQ(log.back(), "GLFW terminated");
}

TEST_F(ShellProcessTest, ReopensAtTheLastSavedPlaceAndAppendsARecord) {
    TessraLaunch launch = defaultLaunch();
    launch.workDir = makeTempDir("tessra-placement-");
    ASSERT_FALSE(launch.workDir.empty());
    const std::string earlier = placementRecord(300, 400) + placementRecord(-120, 35);
    ASSERT_TRUE(writeFileText(launch.workDir + "/config.ini", earlier));

    TessraProcess& tessra = processes_[start(launch)];
    tessra.ownsWorkDir = true;  // remove the folder at tear-down
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    WindowGeometry g;
    ASSERT_TRUE(waitForGeometry(xvfb_, window, [](const WindowGeometry& w) { return w.height == 227; },
                                kGeometryTimeoutSeconds, g));
    EXPECT_EQ(g.x, -120);
    EXPECT_EQ(g.y, 35);

    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);
    EXPECT_EQ(readFileText(launch.workDir + "/config.ini"), earlier + placementRecord(-120, 35));
}

TEST_F(ShellProcessTest, SecondCopyExitsAtOnceAndACrashedCopyDoesNotBlockTheNext) {
    const TessraLaunch launch = defaultLaunch();
    TessraProcess& first = processes_[start(launch)];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);  // placed and fitted: the start-up is over
    const WindowGeometry firstGeometry = geometryOf(window);

    TessraLaunch secondLaunch = launch;
    secondLaunch.runtimeDir = first.runtimeDir;  // the same user session
    TessraProcess& second = processes_[start(secondLaunch)];
    ASSERT_TRUE(waitForExit(second, kExitTimeoutSeconds)) << "the second copy kept running";
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(countWindowsTitled(xvfb_, "Tessra"), 1);
    EXPECT_FALSE(fileExists(second.dumpPath)) << "the second copy ran the program";
    EXPECT_FALSE(fileExists(second.workDir + "/config.ini"));

    // The first copy is untouched and still answers.
    WindowGeometry stillThere = geometryOf(window);
    EXPECT_EQ(stillThere.x, firstGeometry.x);
    EXPECT_EQ(stillThere.y, firstGeometry.y);
    signalTessra(processes_[0], SIGKILL);
    ASSERT_TRUE(waitForExit(processes_[0], kExitTimeoutSeconds));
    ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", kWindowTimeoutSeconds));

    TessraProcess& third = processes_[start(secondLaunch)];
    const Window next = waitForMainWindow();
    ASSERT_NE(next, 0u) << "a crashed copy blocked the next start";
    sendCloseRequest(xvfb_, next);
    expectCleanExit(third);
}

// A kill, a logout, or Ctrl+C in the terminal closes the program the way its
// close button does (the position and the settings are written), then ends
// it by the signal, so whoever started it sees how it ended.
TEST_F(ShellProcessTest, TerminationSignalsCloseTheProgramAndKeepItsState) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string folder = makeTempDir("tessra-signal-");
        binaryFolders_.push_back(folder);
        const std::string track = folder + "/a track.wav";
        writeFileText(track, "not really audio");
        TessraLaunch launch = defaultLaunch();
        launch.arguments = {track};
        TessraProcess& tessra = processes_[start(launch)];
        const Window window = waitForMainWindow();
        ASSERT_NE(window, 0u);
        // Running its loop, with every library it starts already up.
        EXPECT_TRUE(waitForInputSeen(xvfb_, window));
        signalTessra(tessra, signal);
        ASSERT_TRUE(waitForExit(tessra, 5.0)) << "signal " << signal << " was ignored";
        EXPECT_EQ(tessra.exitCode, 128 + signal);
        ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", kWindowTimeoutSeconds));
        EXPECT_EQ(readFileText(tessra.workDir + "/config.ini"), placementRecord(710, 240));
        const std::string settings = readFileText(tessra.workDir + "/config/tessra/settings");
        EXPECT_NE(settings.find("t=0:" + track + "\n"), std::string::npos) << settings;
        const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "GLFW terminated") << "the whole shutdown ran";
    }
}

// The X server going away under a playing copy (a remote session dropped, a
// compositor that crashed) ends it in order: one line on stderr, exit code
// 1, no abort, the settings written and the window's last place kept. Once
// the file chooser has started GTK, GDK's connection is one more that can
// notice, and GDK's own handler must not end the process first.
TEST_F(ShellProcessTest, LosingTheDisplayClosesInOrder) {
    enum class Chooser { NeverOpened, OpenedAndClosed, LeftOpen };
    const struct {
        const char* name;
        Chooser chooser;
    } cases[] = {
        {"no chooser", Chooser::NeverOpened},
        {"chooser opened and closed", Chooser::OpenedAndClosed},
        {"chooser open", Chooser::LeftOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (xvfb_.pid < 0) {
            std::string error;
            ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        }
        TessraLaunch launch = defaultLaunch();
        launch.workDir = makeTempDir("tessra-display-");
        ASSERT_FALSE(launch.workDir.empty());
        // The sine plays from the start and, repeated, is still playing
        // whenever the server goes.
        const std::string track = launch.workDir + "/a tone.wav";
        std::filesystem::copy_file(std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav", track);
        std::filesystem::create_directories(launch.workDir + "/config/tessra");
        ASSERT_TRUE(writeFileText(launch.workDir + "/config/tessra/settings", "tessra-settings 1\nrepeat=1\n"));
        launch.arguments = {track};
        launch.captureStderr = true;
        // The chooser writes GTK's own settings through GSettings, which
        // with no session bus complains on stderr; kept in memory instead.
        launch.extraEnv.push_back({"GSETTINGS_BACKEND", "memory"});
        TessraProcess& tessra = processes_[start(launch)];
        tessra.ownsWorkDir = true;
        const Window window = waitForMainWindow();
        ASSERT_NE(window, 0u);
        expectHeight(window, 227);
        // Moved since it was placed: the place kept is the one the server
        // last reported, as it can no longer be asked.
        const WindowGeometry moved = dragTheStripAndMoveAway(window, geometryOf(window), false);
        ASSERT_EQ(moved.x, 710 + kDragDistance);

        if (c.chooser != Chooser::NeverOpened) {
            const Window dialog = openChooserByKeys(window);
            ASSERT_NE(dialog, 0u) << "Ctrl+O opened no file dialog";
            if (c.chooser == Chooser::OpenedAndClosed) {
                focusWindow(xvfb_, dialog);
                pressKey(xvfb_, "Escape");
                ASSERT_TRUE(waitForWindowGone(xvfb_, dialog, kWindowTimeoutSeconds)) << "Escape did not dismiss the chooser";
            }
        }
        // Running its loop, with every library it starts already up.
        EXPECT_TRUE(waitForInputSeen(xvfb_, window));
        stopXvfb(xvfb_);

        ASSERT_TRUE(waitForExit(tessra, kExitTimeoutSeconds)) << "tessra did not exit";
        EXPECT_EQ(tessra.exitCode, 1);
        EXPECT_EQ(readFileText(tessra.stderrPath), "tessra: the connection to the display was lost; closing\n");
        EXPECT_GE(readStat(tessra.statsPath, "playerPositionMs"), 0) << "the sine was not playing";
        const std::string settings = readFileText(tessra.workDir + "/config/tessra/settings");
        EXPECT_NE(settings.find("t=0:" + track + "\n"), std::string::npos) << settings;
        EXPECT_EQ(readFileText(tessra.workDir + "/config.ini"), placementRecord(moved.x, moved.y));
        const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
        EXPECT_EQ(log.empty() ? "(no log)" : log.back(), "FMOD System cleaned up.");
    }
}

TEST_F(ShellProcessTest, DraggingTheTopStripMovesTheWindowByThePointersMovement) {
    TessraProcess& tessra = processes_[start(defaultLaunch())];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);
    const WindowGeometry start = geometryOf(window);

    int pointerX = start.x + kEmptyMenuBar.x;
    int pointerY = start.y + kEmptyMenuBar.y;
    movePointer(xvfb_, pointerX, pointerY);
    waitForInputSeen(xvfb_, window);
    pressLeftButton(xvfb_);

    // The window follows from the first step after the press the program
    // has read: nudge the pointer until it does.
    WindowGeometry g = start;
    int pointerPlaces = 0;  // while the button is down
    for (int nudge = 0; nudge < 100 && g.x == start.x; ++nudge, ++pointerPlaces) {
        movePointer(xvfb_, ++pointerX, pointerY);
        waitForInputSeen(xvfb_, window);
        g = geometryOf(window);
    }
    ASSERT_NE(g.x, start.x) << "pressing in the top strip started no drag";
    // Settled: with the pointer still, the window stays still from one frame
    // to the next.
    WindowGeometry settled = g;
    do {
        g = settled;
        waitForInputSeen(xvfb_, window);
        settled = geometryOf(window);
    } while (settled.x != g.x || settled.y != g.y);

    // In steps, as a hand moves, ending 15 right and 7 down.
    for (int step = 1; step <= 5; ++step, ++pointerPlaces) {
        movePointer(xvfb_, pointerX + 3 * step, pointerY + (7 * step) / 5);
        waitForInputSeen(xvfb_, window);
    }
    WindowGeometry moved;
    EXPECT_TRUE(waitForGeometry(
        xvfb_, window,
        [&](const WindowGeometry& w) { return w.x == settled.x + 15 && w.y == settled.y + 7; },
        kGeometryTimeoutSeconds, moved))
        << "window at " << moved.x << "," << moved.y << ", wanted " << settled.x + 15 << ","
        << settled.y + 7;
    releaseLeftButton(xvfb_);

    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);
    EXPECT_EQ(readFileText(tessra.workDir + "/config.ini"), placementRecord(moved.x, moved.y));
    // A move only where the pointer went: frames in between, with the pointer
    // still, ask for none.
    EXPECT_LE(readStat(tessra.statsPath, "windowMoves"), pointerPlaces);
}

// With no window manager the program moves itself: the window ends where the
// last step before the release put it, whatever the pointer does after, and
// it asks for a move only when the place it wants changed.
TEST_F(ShellProcessTest, OwnDragEndsAtTheReleaseWhereverThePointerGoesNext) {
    TessraProcess& tessra = processes_[start(defaultLaunch())];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);
    const WindowGeometry start = geometryOf(window);
    EXPECT_EQ(start.x, 710);  // the first run's centred place, where the fault was seen
    EXPECT_EQ(start.y, 240);

    const WindowGeometry end = dragTheStripAndMoveAway(window, start, false);
    EXPECT_EQ(end.x, start.x + kDragDistance);
    EXPECT_EQ(end.y, start.y);
    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);
    const int64_t moves = readStat(tessra.statsPath, "windowMoves");
    std::printf("move requests for a %d-step drag: %lld\n", kDragSteps, static_cast<long long>(moves));
    EXPECT_GE(moves, 1);
    EXPECT_LE(moves, kDragSteps) << "the pointer took " << kDragSteps << " places while the button was down";
    EXPECT_EQ(readStat(tessra.statsPath, "windowDragHandOvers"), 0);
}

// Under a window manager that offers to move windows (openbox here, as
// compositors under XWayland do) the press hands the move to it: the window
// ends where the pointer took it, with no move asked for by the program.
TEST_F(ShellProcessTest, UnderAWindowManagerThePressHandsTheMoveToIt) {
    const std::string openbox = "/usr/bin/openbox";
    if (access(openbox.c_str(), X_OK) != 0) GTEST_SKIP() << openbox << " is not installed (package openbox)";
    WindowManager manager;
    struct StopAtEnd {
        WindowManager& manager;
        ~StopAtEnd() { stopWindowManager(manager); }
    } stopAtEnd{manager};
    std::string error;
    ASSERT_TRUE(startWindowManager(xvfb_, openbox, {"--sm-disable"}, manager, error)) << error;
    ASSERT_TRUE(windowManagerSupports(xvfb_, "_NET_WM_MOVERESIZE"));
    ASSERT_TRUE(windowManagerSupports(xvfb_, "_NET_REQUEST_FRAME_EXTENTS"));

    TessraProcess& tessra = processes_[start(defaultLaunch())];
    const Window window = waitForClientWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);
    const WindowGeometry start = geometryOf(window);

    const WindowGeometry end = dragTheStripAndMoveAway(window, start, true);
    EXPECT_EQ(end.x, start.x + kDragDistance);
    EXPECT_EQ(end.y, start.y);
    // The window manager took the release: the program must not still see
    // the button held, or this click on a menu would be no click at all.
    // (The pings go to the program's own window: the one under the pointer
    // is the manager's frame.)
    for (LocalPoint point : {kViewMenu, kAudioLibraryItem}) {
        movePointer(xvfb_, end.x + point.x, end.y + point.y);
        waitForInputSeen(xvfb_, window);
        pressLeftButton(xvfb_);
        waitForPressSeen(xvfb_, window);
        releaseLeftButton(xvfb_);
        waitForPressSeen(xvfb_, window);
    }
    expectHeight(window, 427);

    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);
    // The drag, and the press on the View menu, which is on the strip too.
    EXPECT_EQ(readStat(tessra.statsPath, "windowDragHandOvers"), 2);
    EXPECT_EQ(readStat(tessra.statsPath, "windowMoves"), 0);
}

TEST_F(ShellProcessTest, RunsWithoutAShadersFolderAndLogsWhy) {
    // The last place looked in is the install folder this build names; a
    // machine with Tessra installed there cannot show the missing case.
    if (std::filesystem::exists(std::string(TESSRA_INSTALLED_SHADERS_DIR) + "/fog_vertex.glsl"))
        GTEST_SKIP() << "shaders are installed in " << TESSRA_INSTALLED_SHADERS_DIR;
    TessraLaunch launch = defaultLaunch();
    launch.binaryPath = binaryCopy(false);
    launch.shadersDir.clear();
    TessraProcess& tessra = processes_[start(launch)];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    expectHeight(window, 227);
    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);

    const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
    const std::vector<std::string> expected = {
        "Camera system initialized!",
        "UI initialized",
        "Setting up scene...",
        "Failed to open shader file: shaders/fog_vertex.glsl",
        "Failed to open shader file: shaders/fog_fragment.glsl",
        "Shader source is empty, could not load shaders.",
        "Failed to load fog shader."};
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 7), expected);
    // The scene step keeps complaining every frame about the missing program.
    EXPECT_NE(std::find(log.begin(), log.end(), "Shader program not valid"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "OpenGL error after validating shader program:  OpenGL error: 1281"),
              log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "Scene setup complete."), log.end());
    EXPECT_EQ(log.back(), "GLFW terminated");
}

// Started from a folder without shaders/, as from a desktop entry, the binary
// reads the shaders installed beside it and the scene comes up whole.
TEST_F(ShellProcessTest, ReadsTheShadersBesideTheBinary) {
    TessraLaunch launch = defaultLaunch();
    launch.binaryPath = binaryCopy(true);
    launch.shadersDir.clear();
    TessraProcess& tessra = processes_[start(launch)];
    const Window window = waitForMainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_FALSE(std::filesystem::exists(tessra.workDir + "/shaders"));
    sendCloseRequest(xvfb_, window);
    expectCleanExit(tessra);

    const std::vector<std::string> log = readDumpLines(tessra.dumpPath);
    ASSERT_GE(log.size(), kStartLines.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), kStartLines);
    EXPECT_EQ(std::find(log.begin(), log.end(), "Shader program not valid"), log.end());
}

}  // namespace
