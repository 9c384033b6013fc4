// The player as a person meets it: the real binary under a private Xvfb,
// driven by pointer clicks and key presses through the X server, with SDL's
// disk driver writing what would be heard to a file.
#include <gtest/gtest.h>

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "sound/sound.h"
#include "tests/harness/session_bus.h"
#include "tests/harness/sound_capture.h"
#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/wait_until.h"
#include "tests/harness/x_actions.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
// For what the program shows or plays in answer to a step: generous, as the
// machine may be busy; a test that passes waits far less.
constexpr double kConditionTimeoutSeconds = 20.0;
// SDL's disk driver reports no preferred rate, so the device runs at the
// library's fallback rate.
constexpr int kDiskRate = 44100;
constexpr int kFftSize = 1024;

// The player's controls, window-local (the menu's are in tessra_layout.h).
constexpr LocalPoint kSeekBarMiddle{250, 147};
constexpr LocalPoint kPlayButton{83, 188};
constexpr LocalPoint kPauseButton{135, 188};
constexpr LocalPoint kStopButton{186, 188};
constexpr LocalPoint kNextButton{234, 188};
constexpr LocalPoint kAddButton{18, 409};  // under the list, however long
// The spectrum bars: the first column of the second row.
constexpr int kBarsLeft = 16, kBarsTop = 87, kBarsWidth = 134, kBarsHeight = 25;

int rowCentreY(int row) { return 281 + 17 * row; }

// The seek bar runs from about x = 16 to x = 484; this point is about four
// seconds before the end of Tidal Glass (3:29.5).
constexpr LocalPoint kSeekBarNearTheEnd{475, 147};

int64_t realtimeNowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Time for a present already under way when the window went out of sight.
constexpr int64_t kFrameInFlightNs = 250 * 1000000LL;

const char* const kTrackFiles[] = {"opening_theme.mp3", "second_light.mp3", "tidal_glass.mp3"};

// ---- What came out of the mixer ---------------------------------------------------

std::vector<float> readFloats(const std::string& path) {
    std::vector<float> samples;
    std::ifstream in(path, std::ios::binary);
    float s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s))
        samples.push_back(s);
    return samples;
}

// Left channel of interleaved stereo, from the first audible sample on.
std::vector<float> audibleLeft(const std::vector<float>& stereo) {
    size_t start = 0;
    while (start + 1 < stereo.size() && std::fabs(stereo[start]) < 1e-3f)
        start += 2;
    std::vector<float> left;
    for (size_t i = start; i + 1 < stereo.size(); i += 2)
        left.push_back(stereo[i]);
    return left;
}

// Average log-magnitude spectrum over Hann-windowed blocks, up to 16 kHz:
// a fingerprint of a stretch of music that does not depend on its level.
std::vector<double> spectrumFingerprint(const std::vector<float>& mono, int rate) {
    const int bins = kFftSize / 2 * 16000 / (rate / 2);
    std::vector<double> sum(static_cast<size_t>(bins), 0.0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
    std::vector<float> block(kFftSize);
    std::vector<kiss_fft_cpx> out(kFftSize / 2 + 1);
    int blocks = 0;
    for (size_t at = 0; at + kFftSize <= mono.size(); at += kFftSize) {
        for (int i = 0; i < kFftSize; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kFftSize - 1));
            block[static_cast<size_t>(i)] = static_cast<float>(mono[at + static_cast<size_t>(i)] * hann);
        }
        kiss_fftr(cfg, block.data(), out.data());
        for (int k = 0; k < bins; ++k)
            sum[static_cast<size_t>(k)] += std::log10(1e-9 + std::hypot(out[k].r, out[k].i));
        ++blocks;
    }
    kiss_fftr_free(cfg);
    for (double& s : sum)
        s /= std::max(blocks, 1);
    return sum;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The first `seconds` of an asset decoded by the sound library offline, left
// channel, at the disk device's rate.
std::vector<float> decodeTrackStart(const std::string& file, double seconds) {
    SndSystem* system = nullptr;
    sndSystemCreate(&system);
    sndSystemSetOfflineFormat(system, kDiskRate, 2);
    sndSystemInit(system, 4, SND_INIT_OFFLINE);
    SndSound* sound = nullptr;
    std::vector<float> left;
    if (sndSoundCreateFromFile(system, (std::string(TESSRA_ASSETS_DIR) + "/" + file).c_str(), &sound) == SND_OK) {
        SndChannel channel = 0;
        sndSystemPlaySound(system, sound, nullptr, false, &channel);
        std::vector<float> stereo(static_cast<size_t>(seconds * kDiskRate) * 2);
        sndSystemRender(system, stereo.data(), static_cast<int>(stereo.size() / 2));
        left = audibleLeft(stereo);
        sndSoundRelease(sound);
    }
    sndSystemRelease(system);
    return left;
}

// Pixels of the spectrum bars' blue, blended over the panel's grey.
int blueBarPixels(XvfbSession& xvfb, const WindowGeometry& g) {
    const std::vector<Rgb> pixels =
        readScreenPixels(xvfb, g.x + kBarsLeft, g.y + kBarsTop, kBarsWidth, kBarsHeight);
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](const Rgb& p) {
        return p.b > 150 && p.r < 60 && p.g > 70 && p.g < 150;
    }));
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PlayerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.shadersDir = TESSRA_SHADERS_DIR;
        launch.workDir = makeTempDir("tessra-player-");
        ASSERT_FALSE(launch.workDir.empty());
        soundFile_ = launch.workDir + "/heard.raw";
        capture_.path = soundFile_;
        launch.audioDriver = "disk";
        // No session bus here: keep GTK's settings in memory and its
        // accessibility bridge off, as they would only complain.
        launch.extraEnv = {{"SDL_DISKAUDIOFILE", soundFile_},
                           {"NO_AT_BRIDGE", "1"},
                           {"GSETTINGS_BACKEND", "memory"}};
        prepareLaunch(launch);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(launchTessra(xvfb_, launch, tessra_, error)) << error;
        tessra_.ownsWorkDir = true;
        window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window_, 0u);
        WindowGeometry g;
        ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; },
                                    5.0, g));
    }
    void TearDown() override {
        endTessra(tessra_);
        stopXvfb(xvfb_);
    }
    // What a test adds to the launch before the program starts.
    virtual void prepareLaunch(TessraLaunch&) {}

    WindowGeometry geometry() {
        WindowGeometry g;
        readWindowGeometry(xvfb_, window_, g);
        return g;
    }
    void click(LocalPoint p) {
        const WindowGeometry g = geometry();
        clickAt(xvfb_, g.x + p.x, g.y + p.y);
    }
    void doubleClick(LocalPoint p) {
        const WindowGeometry g = geometry();
        doubleClickAt(xvfb_, g.x + p.x, g.y + p.y);
    }
    void expectPartlyRepaintedEqualsWhole(const std::string& name);
    void openLibrary() {
        click(kViewMenu);
        click(kAudioLibraryItem);
        WindowGeometry g;
        ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 427; },
                                    5.0, g));
    }
    // The file chooser opened since `before` was read: a window of its own,
    // the largest new one (GTK maps a few helper windows too); 0 when none
    // came within ten seconds.
    Window waitForDialog(const std::vector<Window>& before) {
        Window dialog = 0;
        for (int i = 0; i < 200 && dialog == 0; ++i) {
            pauseSeconds(0.05);
            int largest = 0;
            for (Window w : mappedTopLevelWindows(xvfb_)) {
                WindowGeometry g;
                if (std::find(before.begin(), before.end(), w) == before.end() &&
                    readWindowGeometry(xvfb_, w, g) && g.width * g.height > std::max(largest, 100 * 100)) {
                    largest = g.width * g.height;
                    dialog = w;
                }
            }
        }
        return dialog;
    }
    // Clicks Add, waits for the file chooser and types the path into its
    // location bar, then Return. Returns the chooser's window.
    Window chooseInDialog(const std::string& path) {
        const std::vector<Window> before = mappedTopLevelWindows(xvfb_);
        click(kAddButton);
        const Window dialog = waitForDialog(before);
        EXPECT_NE(dialog, 0u) << "no file dialog appeared";
        if (dialog == 0) return 0;
        typeIntoDialog(dialog, path);
        return dialog;
    }
    // Types the path into the open chooser's location bar, then Return.
    void typeIntoDialog(Window dialog, const std::string& path) {
        WindowGeometry d;
        EXPECT_TRUE(readWindowGeometry(xvfb_, dialog, d));
        movePointer(xvfb_, d.x + d.width / 2, d.y + d.height / 2);
        focusWindow(xvfb_, dialog);
        EXPECT_TRUE(waitForInputSeen(xvfb_, dialog)) << "the file dialog does not answer";
        // GTK shows the location bar a few frames after Control+L, and keys
        // typed before it is up go elsewhere: wait for the dialog to be drawn,
        // then for the bar to change the picture, then for it to come to rest.
        bool settled = false;
        const std::vector<Rgb> drawn =
            waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
        pressKey(xvfb_, "l", true);
        EXPECT_TRUE(waitUntil(
            [&] { return countDifferentPixels(drawn, readScreenPixels(xvfb_, d.x, d.y, d.width, d.height)) > 0; },
            kConditionTimeoutSeconds))
            << "Control+L showed no location bar";
        waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
        typeText(xvfb_, path);
        // The entry completes what is typed on its own time: Return before
        // that settles may only take the completion.
        const std::vector<Rgb> typed =
            waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
        pressKey(xvfb_, "Return");
        // GTK looks the path up before it answers: for a file the dialog
        // closes, for a folder it shows that folder (far more than the text
        // cursor's blink changes).
        constexpr int kCursorBlinkPixels = 400;
        EXPECT_TRUE(waitUntil(
            [&] {
                return !isOpen(dialog) ||
                       countDifferentPixels(typed, readScreenPixels(xvfb_, d.x, d.y, d.width, d.height)) >
                           kCursorBlinkPixels;
            },
            kConditionTimeoutSeconds))
            << "the dialog did not answer Return";
        if (isOpen(dialog))
            waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
    }
    // Ctrl+O in the player's window; returns the chooser's window, 0 when none came.
    Window openDialogByKeys() {
        focusWindow(xvfb_, window_);
        const std::vector<Window> before = mappedTopLevelWindows(xvfb_);
        pressKey(xvfb_, "o", true);
        return waitForDialog(before);
    }
    bool waitForWindowGone(Window window, double timeoutSeconds) {
        return ::waitForWindowGone(xvfb_, window, timeoutSeconds);
    }
    bool isOpen(Window dialog) {
        const std::vector<Window> open = mappedTopLevelWindows(xvfb_);
        return std::find(open.begin(), open.end(), dialog) != open.end();
    }
    void closeAndWait(double timeoutSeconds = kExitTimeoutSeconds) {
        sendCloseRequest(xvfb_, window_);
        ASSERT_TRUE(waitForExit(tessra_, timeoutSeconds)) << "no exit within " << timeoutSeconds << " s";
        EXPECT_EQ(tessra_.exitCode, 0);
        log_ = readDumpLines(tessra_.dumpPath);
    }

    XvfbSession xvfb_;
    TessraProcess tessra_;
    Window window_ = 0;
    std::string soundFile_;
    SoundCapture capture_;  // what has come out of soundFile_ so far
    std::vector<std::string> log_;
};

// Screenshots go to $TESSRA_TEST_SCREENSHOTS when it is set, for a person to look at.
void keepScreenshot(const std::string& name, const std::vector<Rgb>& pixels, const WindowGeometry& g) {
    if (const char* dir = std::getenv("TESSRA_TEST_SCREENSHOTS"); dir != nullptr && dir[0] != '\0')
        writePpm(std::string(dir) + "/" + name + ".ppm", pixels, g.width, g.height);
}

}  // namespace

TEST_F(PlayerProcessTest, DoubleClickedRowIsWhatIsHeardAndTheSeekBarJumps) {
    openLibrary();
    doubleClick({100, rowCentreY(2)});
    // Enough of the track for the comparison below.
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= 2.2; }, kConditionTimeoutSeconds))
        << "too little sound came out";
    EXPECT_TRUE(waitUntil([&] { return blueBarPixels(xvfb_, geometry()) > 20; }, kConditionTimeoutSeconds))
        << "the bars should move while music plays";

    click(kSeekBarMiddle);
    click(kPauseButton);
    closeAndWait();

    EXPECT_TRUE(contains(log_, "Tidal Glass by Tidal Glass is now playing."));
    EXPECT_TRUE(contains(log_, "Sound paused."));
    // Paused right after the click on the middle: about half of 3:29.5.
    const int64_t position = readStat(tessra_.statsPath, "playerPositionMs");
    EXPECT_GT(position, 209500 / 2 - 500);
    EXPECT_LT(position, 209500 / 2 + 2500);

    // What the mixer wrote is that track: its spectrum matches a decode of the
    // embedded file better than the other two do, and closely.
    const std::vector<float> heard = audibleLeft(readFloats(soundFile_));
    ASSERT_GT(heard.size(), static_cast<size_t>(kDiskRate * 2)) << "too little sound came out";
    const std::vector<float> firstSeconds(heard.begin(), heard.begin() + kDiskRate * 2);
    const std::vector<double> heardPrint = spectrumFingerprint(firstSeconds, kDiskRate);
    double scores[3];
    for (int t = 0; t < 3; ++t)
        scores[t] = correlation(heardPrint, spectrumFingerprint(decodeTrackStart(kTrackFiles[t], 2.2), kDiskRate));
    const std::string all = std::to_string(scores[0]) + " " + std::to_string(scores[1]) + " " +
                            std::to_string(scores[2]);
    EXPECT_GT(scores[2], 0.95) << all;
    EXPECT_GT(scores[2], scores[0]) << all;
    EXPECT_GT(scores[2], scores[1]) << all;
    std::printf("spectrum match with each track: %s\n", all.c_str());
}

TEST_F(PlayerProcessTest, NextOnTheLastRowWrapsAndStopZeroesTheBars) {
    openLibrary();
    click({100, rowCentreY(2)});
    click(kPlayButton);
    click(kNextButton);
    EXPECT_TRUE(waitUntil([&] { return blueBarPixels(xvfb_, geometry()) > 20; }, kConditionTimeoutSeconds))
        << "the bars should move while music plays";
    click(kStopButton);
    EXPECT_TRUE(waitUntil([&] { return blueBarPixels(xvfb_, geometry()) == 0; }, kConditionTimeoutSeconds))
        << "Stop left " << blueBarPixels(xvfb_, geometry()) << " bar pixels";
    closeAndWait();

    EXPECT_TRUE(contains(log_, "Current track index (before Next): 2"));
    EXPECT_TRUE(contains(log_, "Current track index (after Next): 0"));
    EXPECT_TRUE(contains(log_, "Opening Theme by Velmora Ensemble is now playing."));
    EXPECT_TRUE(contains(log_, "Audio stopped and visualizer reset."));
    // The loop's play-state watch saw the sound start and end.
    EXPECT_TRUE(contains(log_, "Sound is playing in the background"));
    EXPECT_TRUE(contains(log_, "Sound has stopped"));
    EXPECT_EQ(readStat(tessra_.statsPath, "playerIndex"), 0);
}

TEST_F(PlayerProcessTest, AFileChosenInTheDialogBecomesARowWithItsLength) {
    // The file sits in a folder of its own so the path typed is short and plain.
    const std::string path = tessra_.workDir + "/sine1k_44100_stereo.wav";
    {
        std::ifstream in(std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav", std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
    }
    openLibrary();
    // The title's part of the fourth row, clear of the Add button on its left.
    const auto fourthRowTitle = [&] {
        const WindowGeometry g = geometry();
        return readScreenPixels(xvfb_, g.x + 60, g.y + rowCentreY(3) - 5, 240, 10);
    };
    const std::vector<Rgb> empty = fourthRowTitle();
    const Window dialog = chooseInDialog(path);
    // The dialog covers the player until it has closed.
    EXPECT_TRUE(waitUntil([&] { return !isOpen(dialog); }, kConditionTimeoutSeconds)) << "the dialog stayed open";
    EXPECT_TRUE(waitUntil([&] { return countDifferentPixels(empty, fourthRowTitle()) > 0; },
                          kConditionTimeoutSeconds))
        << "no row appeared for the file";
    // The player comes to rest after the dialog before the double click,
    // whose two clicks must both fall within its time.
    const WindowGeometry g = geometry();
    bool settled = false;
    waitForStillPixels(xvfb_, g.x, g.y, g.width, g.height, 0.2, kConditionTimeoutSeconds, settled);

    // The new row plays on a double click like any other.
    doubleClick({100, rowCentreY(3)});
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, kConditionTimeoutSeconds))
        << "the new row did not play";
    closeAndWait();
    EXPECT_EQ(readStat(tessra_.statsPath, "rows"), 4);
    EXPECT_TRUE(contains(log_, "Track loaded: " + path));
    EXPECT_TRUE(contains(log_, path + " is now playing."));
    const std::string stats = readFileText(tessra_.statsPath);
    EXPECT_NE(stats.find("row3=sine1k_44100_stereo\t0:03\n"), std::string::npos) << stats;
}

// The keys reach the player through the X server as a person presses them,
// and log what the buttons log. Ctrl+O opens the chooser; once it is
// dismissed the keys still work.
TEST_F(PlayerProcessTest, KeysDriveThePlayerAsTheButtonsDo) {
    openLibrary();
    click({100, rowCentreY(1)});
    focusWindow(xvfb_, window_);
    pressKey(xvfb_, "Return");
    // About a second of play.
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= 1.0; }, kConditionTimeoutSeconds));
    pressKey(xvfb_, "Right");
    pressKey(xvfb_, "Up");
    pressKey(xvfb_, "space");

    const std::vector<Window> before = mappedTopLevelWindows(xvfb_);
    pressKey(xvfb_, "o", true);
    const Window dialog = waitForDialog(before);
    ASSERT_NE(dialog, 0u) << "Ctrl+O opened no file dialog";
    focusWindow(xvfb_, dialog);
    EXPECT_TRUE(waitForInputSeen(xvfb_, dialog)) << "the file dialog does not answer";
    pressKey(xvfb_, "Escape");
    EXPECT_TRUE(waitUntil([&] { return !isOpen(dialog); }, kConditionTimeoutSeconds)) << "Escape left the dialog open";
    focusWindow(xvfb_, window_);
    pressKey(xvfb_, "space");
    pressKey(xvfb_, "space");
    closeAndWait();

    EXPECT_TRUE(contains(log_, "Second Light by The Quiet Engines is now playing."));
    EXPECT_TRUE(contains(log_, "Volume set to 0.550000"));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "Sound paused."), 2);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "Sound resumed."), 1);
    EXPECT_EQ(readStat(tessra_.statsPath, "rows"), 3);
    // Paused after about a second of play and a 5-second step forward.
    const int64_t position = readStat(tessra_.statsPath, "playerPositionMs");
    EXPECT_GT(position, 5500);
    EXPECT_LT(position, 9000);
}

// The chooser beside a playing player: the player on a private session bus,
// the 3 s sine from the command line (row 3, started at once), Repeat All on
// from the remembered settings, and its standard error kept for GTK's
// complaints.
class ChooserBesidePlayerTest : public PlayerProcessTest {
protected:
    void prepareLaunch(TessraLaunch& launch) override {
        std::string error;
        ASSERT_TRUE(startSessionBus(bus_, error)) << error;
        launch.extraEnv.push_back({"DBUS_SESSION_BUS_ADDRESS", bus_.address});
        const std::string config = launch.workDir + "/config/tessra";
        std::filesystem::create_directories(config);
        ASSERT_TRUE(writeFileText(config + "/settings", "tessra-settings 1\nrepeatAll=1\n"));
        launch.arguments = {kSine};
        launch.captureStderr = true;
    }
    void TearDown() override {
        PlayerProcessTest::TearDown();
        stopSessionBus(bus_);
    }

    // A copy of the sine in the working folder, under its own name.
    std::string copyOfTheSine(const std::string& name) {
        const std::string path = tessra_.workDir + "/" + name + ".wav";
        std::filesystem::copy_file(kSine, path);
        return path;
    }
    // playerctl -p tessra <args>: its output, trimmed; how long it took in lastSeconds_.
    std::string ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "-p", "tessra"});
        const auto start = std::chrono::steady_clock::now();
        std::string out = runOnBus(bus_, args).out;
        lastSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    bool waitForTrack(const std::string& trackId, double timeoutSeconds) {
        for (double waited = 0; waited < timeoutSeconds; waited += 0.1) {
            if (ctl({"metadata", "mpris:trackid"}) == "'" + trackId + "'") return true;
            pauseSeconds(0.1);
        }
        return false;
    }
    // The top-level window that holds the keyboard focus (or one of its children).
    Window focusedTopLevel() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(xvfb_.display, &focus, &revert);
        const Window root = DefaultRootWindow(xvfb_.display);
        while (focus != 0 && focus != PointerRoot && focus != root) {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(xvfb_.display, focus, &rootReturn, &parent, &children, &count)) return 0;
            if (children != nullptr) XFree(children);
            if (parent == root) return focus;
            focus = parent;
        }
        return 0;
    }
    // What GTK and GLib complained about on standard error since `from` bytes
    // of it; "" when nothing. Typing into the location bar on a server without
    // a window manager draws two complaints from GTK itself, however the
    // dialog is run, so the stretches checked leave that out.
    std::string complaintsSince(size_t from) {
        const std::string errors = readFileText(tessra_.stderrPath);
        const std::string since = from < errors.size() ? errors.substr(from) : "";
        for (const char* domain : {"Gtk-", "Gdk-", "GLib-"})
            if (since.find(domain) != std::string::npos) return since;
        return "";
    }
    size_t errorsSoFar() { return readFileText(tessra_.stderrPath).size(); }
    bool waitForFocusIn(Window window, double timeoutSeconds) {
        for (double waited = 0; waited < timeoutSeconds; waited += 0.05) {
            if (focusedTopLevel() == window) return true;
            pauseSeconds(0.05);
        }
        return false;
    }

    const std::string kSine = std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav";
    SessionBus bus_;
    double lastSeconds_ = 0;
};

// While the chooser is open the player goes on by itself: the desktop's
// media controls are answered at once, and a short track opened through them
// plays, ends, and the next row (with Repeat All, the first) starts.
// Cancelled, the chooser adds nothing; then a file chosen in it becomes a row
// as before. A second Ctrl+O brings the open chooser forward rather than
// opening another, and the program ends cleanly with it open.
TEST_F(ChooserBesidePlayerTest, ThePlayerGoesOnWhileTheChooserIsOpen) {
    ASSERT_TRUE(waitForTrack("/org/tessra/track/3", 10.0)) << "the sine never started";
    const std::string opened = copyOfTheSine("opened");
    const std::string added = copyOfTheSine("added");
    size_t errorsBefore = errorsSoFar();
    const Window dialog = openDialogByKeys();
    ASSERT_NE(dialog, 0u) << "Ctrl+O opened no file dialog";

    EXPECT_EQ(ctl({"status"}), "Playing");
    EXPECT_LT(lastSeconds_, 1.0) << "the desktop's status request waited on the chooser";
    ctl({"open", "file://" + opened});
    EXPECT_TRUE(waitForTrack("/org/tessra/track/4", 5.0)) << "the file opened through the bus did not play";
    EXPECT_TRUE(waitForTrack("/org/tessra/track/0", 10.0))
        << "the short track's end did not start the next row while the chooser was open";
    const std::vector<Window> open = mappedTopLevelWindows(xvfb_);
    EXPECT_NE(std::find(open.begin(), open.end(), dialog), open.end()) << "the chooser went away by itself";

    focusWindow(xvfb_, dialog);
    pressKey(xvfb_, "Escape");
    ASSERT_TRUE(waitForWindowGone(dialog, 10.0)) << "Escape did not dismiss the chooser";
    EXPECT_EQ(complaintsSince(errorsBefore), "");

    const Window second = openDialogByKeys();
    ASSERT_NE(second, 0u) << "the chooser did not open a second time";
    typeIntoDialog(second, added);
    ASSERT_TRUE(waitForWindowGone(second, 10.0)) << "the chosen file did not close the chooser";

    errorsBefore = errorsSoFar();
    const Window third = openDialogByKeys();
    ASSERT_NE(third, 0u);
    focusWindow(xvfb_, window_);
    pressKey(xvfb_, "o", true);
    EXPECT_TRUE(waitForFocusIn(third, 10.0)) << "Ctrl+O did not bring the open chooser forward";
    closeAndWait(10.0);

    // Three built-in rows, the sine, the file opened and the one chosen.
    EXPECT_EQ(readStat(tessra_.statsPath, "rows"), 6);
    const std::string stats = readFileText(tessra_.statsPath);
    EXPECT_NE(stats.find("row4=opened\t0:03\nrow5=added\t0:03\n"), std::string::npos) << stats;
    EXPECT_TRUE(contains(log_, opened + " is now playing."));
    EXPECT_TRUE(contains(log_, "Opening Theme by Velmora Ensemble is now playing."));
    EXPECT_EQ(complaintsSince(errorsBefore), "") << "the chooser left open at the end";
}

// Paths that are not sound files and used to freeze the player: a FIFO with no
// writer blocked the length probe in open(), /dev/zero was read without end.
// Typed into the chooser they are either refused by it or listed without a
// length ("--:--"), and a double click on such a row plays nothing; through
// it all the window still answers, so a close request ends the program at
// once. GTK does not hand back a folder (Return opens it), so a user cannot
// add one: the chooser is dismissed and the player must be unharmed.
class HostilePathTest : public PlayerProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostilePathTest, PathIsRefusedOrListedWithoutALengthAndTheWindowAnswers) {
    const std::string kind = GetParam();
    std::string path;
    if (kind == "fifo") {
        path = tessra_.workDir + "/pipe.mp3";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "folder") {
        path = tessra_.workDir + "/folder.mp3";
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
        path = "/dev/zero";
    }
    openLibrary();
    const Window dialog = chooseInDialog(path);
    ASSERT_NE(dialog, 0u);
    if (isOpen(dialog)) {
        pressKey(xvfb_, "Escape");
        EXPECT_TRUE(waitUntil([&] { return !isOpen(dialog); }, kConditionTimeoutSeconds))
            << "Escape left the dialog open";
    }
    doubleClick({100, rowCentreY(3)});
    // Half a second in which a row that wrongly played would be heard.
    EXPECT_FALSE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, 0.5)) << "the row played";
    closeAndWait(5.0);
    const int64_t rows = readStat(tessra_.statsPath, "rows");
    EXPECT_TRUE(rows == 3 || rows == 4) << rows;
    RecordProperty("rows", (int)rows);
    if (rows == 4) {
        const std::string stats = readFileText(tessra_.statsPath);
        EXPECT_NE(stats.find("\t--:--\n"), std::string::npos) << stats;
        EXPECT_FALSE(contains(log_, path + " is now playing."));
    }
    if (kind == "folder") {
        EXPECT_EQ(rows, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostilePathTest, ::testing::Values("fifo", "dev_zero", "folder"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// File, "Add Folder..." adds the audio files under the folder chosen, and
// File, "Save Playlist..." writes the list as M3U8 under the name typed (an
// extension added when none is given), both through the real chooser.
TEST_F(PlayerProcessTest, AFolderChosenInTheDialogIsAddedAndTheListSavesAsAPlaylist) {
    const std::string sine = std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav";
    const std::string folder = tessra_.workDir + "/album";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // No subfolder: in the chosen folder, GTK's Return would take the first one.
    ASSERT_EQ(symlink(sine.c_str(), (folder + "/b.wav").c_str()), 0);
    ASSERT_EQ(symlink(sine.c_str(), (folder + "/a.wav").c_str()), 0);
    openLibrary();

    std::vector<Window> before = mappedTopLevelWindows(xvfb_);
    click(kFileMenu);
    click(kAddFolderItem);
    Window dialog = waitForDialog(before);
    ASSERT_NE(dialog, 0u) << "no folder dialog appeared";
    typeIntoDialog(dialog, folder);
    // The first Return may only take the entry's completion ("album/").
    if (isOpen(dialog)) pressKey(xvfb_, "Return");
    ASSERT_TRUE(waitForWindowGone(dialog, kConditionTimeoutSeconds)) << "the folder was not taken";

    before = mappedTopLevelWindows(xvfb_);
    click(kFileMenu);
    click(kSavePlaylistItem);
    dialog = waitForDialog(before);
    ASSERT_NE(dialog, 0u) << "no save dialog appeared";
    WindowGeometry d;
    ASSERT_TRUE(readWindowGeometry(xvfb_, dialog, d));
    focusWindow(xvfb_, dialog);
    EXPECT_TRUE(waitForInputSeen(xvfb_, dialog));
    bool settled = false;
    waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
    // The name field has the keyboard, its suggested name selected: typing replaces it.
    typeText(xvfb_, tessra_.workDir + "/saved");
    waitForStillPixels(xvfb_, d.x, d.y, d.width, d.height, 0.2, kConditionTimeoutSeconds, settled);
    pressKey(xvfb_, "Return");
    ASSERT_TRUE(waitForWindowGone(dialog, kConditionTimeoutSeconds)) << "the save dialog stayed";
    const std::string saved = tessra_.workDir + "/saved.m3u8";
    EXPECT_TRUE(waitUntil([&] { return fileExists(saved); }, kConditionTimeoutSeconds));
    closeAndWait();

    const std::string stats = readFileText(tessra_.statsPath);
    EXPECT_NE(stats.find("rows=5\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("row3=a\t0:03\nrow4=b\t0:03\n"), std::string::npos) << stats;
    EXPECT_EQ(readFileText(saved), "#EXTM3U\n#EXTINF:3,a\nalbum/a.wav\n#EXTINF:3,b\nalbum/b.wav\n");
    EXPECT_TRUE(contains(log_, "Saved the playlist " + saved + " (2 entries)."));
}

TEST_F(PlayerProcessTest, MinimisedWhilePlayingPresentsNothingAndTheTrackStillEnds) {
    openLibrary();
    doubleClick({100, rowCentreY(2)});
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, kConditionTimeoutSeconds));
    click(kSeekBarNearTheEnd);
    movePointer(xvfb_, 1, 1);
    waitForInputSeen(xvfb_, window_);
    iconifyWindow(xvfb_, window_);
    const int64_t iconifiedNs = realtimeNowNs();
    // Past the end of the track: the last channel stopped a while ago.
    EXPECT_TRUE(waitUntil([&] { return trailingSilenceSeconds(capture_) >= 1.0; }, kConditionTimeoutSeconds))
        << "the track did not end";
    closeAndWait();

    EXPECT_LT(readStat(tessra_.statsPath, "lastFrameRealtimeNs"), iconifiedNs + kFrameInFlightNs)
        << "a frame was presented while the window was minimised";
    // The end-of-track rule ran while nothing was drawn, before the loop ended.
    EXPECT_TRUE(contains(log_, "Tidal Glass by Tidal Glass is now playing."));
    EXPECT_TRUE(contains(log_, "Sound stopped."));
    EXPECT_TRUE(contains(log_, "Audio stopped and visualizer reset."));
    const std::string stats = readFileText(tessra_.statsPath);
    EXPECT_NE(stats.find("nowPlaying=No Track Loaded\n"), std::string::npos) << stats;
}

// A window manager may unmap a window without iconifying it (the windows of
// another desktop): nothing is presented while it is away, and mapped again
// it is drawn again.
TEST_F(PlayerProcessTest, AnUnmappedWindowPresentsNothingAndIsDrawnAgainWhenMapped) {
    openLibrary();
    doubleClick({100, rowCentreY(2)});
    movePointer(xvfb_, 1, 1);
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, kConditionTimeoutSeconds));
    waitForInputSeen(xvfb_, window_);
    const WindowGeometry g = geometry();
    const std::vector<Rgb> before = readScreenPixels(xvfb_, g.x, g.y, g.width, g.height);
    unmapWindowPlainly(xvfb_, window_);
    waitForInputSeen(xvfb_, window_);  // the program knows it is away
    mapWindowAgain(xvfb_, window_);
    // Only the time, the spectrum and the seek line may have moved on.
    std::vector<Rgb> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = readScreenPixels(xvfb_, g.x, g.y, g.width, g.height);
            return countDifferentPixels(before, after) < g.width * g.height / 20;
        },
        kConditionTimeoutSeconds))
        << "mapped again, it was not drawn";
    keepScreenshot("mapped-again", after, g);

    unmapWindowPlainly(xvfb_, window_);
    const int64_t unmappedNs = realtimeNowNs();
    waitForInputSeen(xvfb_, window_);
    // A stretch of play with the window away, in which a program that kept
    // drawing would present frames.
    const double soundWhenUnmapped = soundSeconds(capture_);
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= soundWhenUnmapped + 1.5; },
                          kConditionTimeoutSeconds));
    closeAndWait();
    EXPECT_LT(readStat(tessra_.statsPath, "lastFrameRealtimeNs"), unmappedNs + kFrameInFlightNs)
        << "a frame was presented while the window was unmapped";
}

// Pauses, then compares the window as partial repaints left it with the
// window repainted whole after a cover and uncover (an expose): the two must
// be the same, pixel for pixel.
void PlayerProcessTest::expectPartlyRepaintedEqualsWhole(const std::string& name) {
    click(kPauseButton);
    movePointer(xvfb_, 1, 1);
    waitForInputSeen(xvfb_, window_);
    // Past the hover fade and the last changes: the picture at rest.
    const WindowGeometry g = geometry();
    bool settled = false;
    const std::vector<Rgb> partly =
        waitForStillPixels(xvfb_, g.x, g.y, g.width, g.height, 0.3, kConditionTimeoutSeconds, settled);
    EXPECT_TRUE(settled) << name << ": the paused picture kept changing";
    const Window cover = coverScreen(xvfb_);
    waitForInputSeen(xvfb_, window_);
    uncoverScreen(xvfb_, cover);
    waitForInputSeen(xvfb_, window_);  // the expose was read and a frame built after it
    const std::vector<Rgb> whole = readScreenPixels(xvfb_, g.x, g.y, g.width, g.height);
    keepScreenshot(name + "-partly-repainted", partly, g);
    keepScreenshot(name + "-after-expose", whole, g);
    EXPECT_EQ(countDifferentPixels(partly, whole), 0) << name;
}

TEST_F(PlayerProcessTest, PartlyRepaintedPictureMatchesAFullRepaintAndACoveredWindowPresentsNothing) {
    openLibrary();
    doubleClick({100, rowCentreY(2)});
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= 2.0; }, kConditionTimeoutSeconds));
    expectPartlyRepaintedEqualsWhole("paused");

    // Playing on under a cover: no frame, while the player keeps going.
    click(kPauseButton);
    movePointer(xvfb_, 1, 1);
    waitForInputSeen(xvfb_, window_);
    coverScreen(xvfb_);
    const int64_t coveredNs = realtimeNowNs();
    waitForInputSeen(xvfb_, window_);
    const double soundWhenCovered = soundSeconds(capture_);
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= soundWhenCovered + 2.5; },
                          kConditionTimeoutSeconds));
    closeAndWait();
    EXPECT_LT(readStat(tessra_.statsPath, "lastFrameRealtimeNs"), coveredNs + kFrameInFlightNs)
        << "a frame was presented while the window was covered";
    EXPECT_GT(readStat(tessra_.statsPath, "partialFrames"), 0);
    // The spectrum's frames while playing are painted on the CPU; the picture
    // compared above came to rest after them.
    EXPECT_GT(readStat(tessra_.statsPath, "cpuPaintedFrames"), 0);
    // Two seconds before the pause and two and a half after it.
    EXPECT_GT(readStat(tessra_.statsPath, "playerPositionMs"), 4000);
}

// From the middle of a track the seek line is long, and each frame repaints
// only the strip at its end.
TEST_F(PlayerProcessTest, ALongSeekLineRepaintedAtItsEndMatchesAFullRepaint) {
    openLibrary();
    doubleClick({100, rowCentreY(2)});
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) > 0.0; }, kConditionTimeoutSeconds));
    click(kSeekBarMiddle);
    movePointer(xvfb_, 1, 1);
    // Two seconds of play from the middle, a frame for each step of the line.
    const double soundAtTheMiddle = soundSeconds(capture_);
    EXPECT_TRUE(waitUntil([&] { return soundSeconds(capture_) >= soundAtTheMiddle + 2.0; },
                          kConditionTimeoutSeconds));
    expectPartlyRepaintedEqualsWhole("seek-line");
    closeAndWait();
    EXPECT_GT(readStat(tessra_.statsPath, "partialFrames"), 0);
}
