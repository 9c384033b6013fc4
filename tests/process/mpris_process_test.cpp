// Tessra as desktop media controls meet it: the real binary under a private
// Xvfb, on a private session bus, driven by playerctl and gdbus, the clients a
// desktop uses. Where a control has a button, the log must read the same
// whichever was used.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness/session_bus.h"
#include "tests/harness/tessra_layout.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

constexpr double kWindowTimeoutSeconds = 20.0;
constexpr double kExitTimeoutSeconds = 20.0;
constexpr double kSignalTimeoutSeconds = 5.0;
constexpr double kStateTimeoutSeconds = 10.0;
// A bus that hangs must not hold up the exit. GDBus gives a call that is not
// answered 25 s; this is well under that and generous for a loaded machine.
constexpr double kExitOnHungBusSeconds = 10.0;
// How many calls may wait for the program thread before the rest are refused.
constexpr int kWaitingCallsCap = 256;

// The player's controls, window-local.
constexpr LocalPoint kSeekBarMiddle{250, 147};
constexpr LocalPoint kPrevButton{35, 188};
constexpr LocalPoint kPauseButton{135, 188};
constexpr LocalPoint kStopButton{186, 188};
constexpr LocalPoint kNextButton{234, 188};
constexpr LocalPoint kRepeatButton{347, 188};
constexpr LocalPoint kRepeatAllButton{419, 188};
constexpr LocalPoint kShuffleButton{289, 188};

const std::string kFirst = "Opening Theme by Velmora Ensemble";
const std::string kSecond = "Second Light by The Quiet Engines";
const std::string kNoBusLine = "No session bus; media keys and desktop controls are off.";
const std::string kNameTakenLine =
    "Another program holds org.mpris.MediaPlayer2.tessra; media keys and desktop controls are off.";
const std::string kBusLostLine = "Session bus lost; media keys are off.";
const std::string kBusBackLine = "On the session bus; media keys and desktop controls are on.";
const std::vector<std::string> kMonitor = {"gdbus", "monitor", "--session", "--dest",
                                           "org.mpris.MediaPlayer2.tessra"};

int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The log without the play-state watch's lines, which depend on when the loop
// looked rather than on what was pressed.
std::vector<std::string> withoutWatchLines(std::vector<std::string> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   return l == "Sound is playing in the background" || l == "Sound has stopped";
                               }),
                lines.end());
    return lines;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string fileUri(const std::string& path) {
    std::string uri = "file://";
    for (char c : path) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

// Whether the thread is blocked in poll(): the frame loop's idle wait, where
// it holds no lock another thread could need.
bool inPollWait(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

enum class Freeze { Frozen, NotPermitted, NotCaught };

// Stops the program thread (the process's first thread) alone; the bus
// thread runs on, as ptrace stops one thread at a time. It is caught in its
// idle wait, so that no lock stays held; caught anywhere else, it is let go
// and caught again.
Freeze freezeProgramThread(pid_t pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
        return errno == EPERM ? Freeze::NotPermitted : Freeze::NotCaught;
    for (int attempt = 0; attempt < 200; ++attempt) {
        int status = 0;
        if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || waitpid(pid, &status, __WALL) != pid ||
            !WIFSTOPPED(status))
            break;
        if ((status >> 16) == PTRACE_EVENT_STOP && inPollWait(pid)) return Freeze::Frozen;
        // A signal that stopped it instead is passed on.
        const long signal = (status >> 16) == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
        pauseSeconds(0.005);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return Freeze::NotCaught;
}

void thawProgramThread(pid_t pid) { ptrace(PTRACE_DETACH, pid, nullptr, nullptr); }

// Replies to calls made with g_dbus_connection_call.
struct CallTally {
    int answered = 0;
    int busy = 0;   // refused with LimitsExceeded
    int other = 0;  // any other error
    std::string otherError;
};

void tallyReply(GObject* source, GAsyncResult* result, gpointer data) {
    CallTally& tally = *static_cast<CallTally*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        ++tally.answered;
        g_variant_unref(reply);
        return;
    }
    gchar* remote = g_dbus_error_get_remote_error(error);
    if (remote != nullptr && std::strcmp(remote, "org.freedesktop.DBus.Error.LimitsExceeded") == 0) {
        ++tally.busy;
    } else {
        ++tally.other;
        tally.otherError = error->message;
    }
    g_free(remote);
    g_error_free(error);
}

// Runs the context until `done` (true) or until the limit passes (false).
bool iterateUntil(GMainContext* context, const std::function<bool()>& done, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) return false;
        g_main_context_iteration(context, FALSE);
        pauseSeconds(0.001);
    }
    return true;
}

class MprisProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(xvfb_, error)) << error;
        ASSERT_TRUE(startSessionBus(bus_, error)) << error;
    }
    void TearDown() override {
        stopBusWatcher(monitor_);
        for (TessraProcess& t : runs_) endTessra(t);
        stopSessionBus(bus_);
        stopSilentBus(silentBus_);
        if (!busFolder_.empty()) std::filesystem::remove_all(busFolder_);
        stopXvfb(xvfb_);
    }

    // Starts a copy with its own working and runtime folders; with `onBus`, on
    // the test's bus.
    TessraProcess& launch(bool onBus, std::vector<std::pair<std::string, std::string>> env = {}) {
        TessraLaunch launch;
        launch.binaryPath = TESSRA_BINARY;
        launch.shadersDir = TESSRA_SHADERS_DIR;
        // GTK's settings in memory and its accessibility bridge off: they would
        // only talk to the bus themselves.
        launch.extraEnv = {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
        if (onBus) launch.extraEnv.push_back({"DBUS_SESSION_BUS_ADDRESS", bus_.address});
        for (const auto& e : env) launch.extraEnv.push_back(e);
        runs_.emplace_back();
        std::string error;
        EXPECT_TRUE(launchTessra(xvfb_, launch, runs_.back(), error)) << error;
        return runs_.back();
    }

    // Starts the copy the test drives and waits until its window shows and
    // its name is on the bus.
    void launchOnBus() {
        launch(true);
        window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window_, 0u);
        WindowGeometry g;
        ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; },
                                    5.0, g));
        ASSERT_TRUE(waitForName()) << "org.mpris.MediaPlayer2.tessra never appeared";
    }

    bool waitForName() {
        for (int i = 0; i < 200; ++i) {
            if (trimmed(runOnBus(bus_, {"playerctl", "-l"}).out).find("tessra") != std::string::npos) return true;
            pauseSeconds(0.1);
        }
        return false;
    }

    // playerctl -p tessra <args>: its output, trimmed; the exit code in lastExit_.
    std::string ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "-p", "tessra"});
        const CommandResult r = runOnBus(bus_, args);
        lastExit_ = r.exitCode;
        return trimmed(r.out);
    }

    // Asks playerctl until it prints `expected`; false when it has not within
    // the limit.
    bool waitForCtl(const std::vector<std::string>& args, const std::string& expected) {
        const auto start = std::chrono::steady_clock::now();
        while (ctl(args) != expected) {
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kStateTimeoutSeconds))
                return false;
            pauseSeconds(0.05);
        }
        return true;
    }

    CommandResult call(const std::string& method, std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.tessra",
                                         "--object-path", "/org/mpris/MediaPlayer2", "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return runOnBus(bus_, argv);
    }

    void click(LocalPoint p) {
        WindowGeometry g;
        readWindowGeometry(xvfb_, window_, g);
        clickAt(xvfb_, g.x + p.x, g.y + p.y);
    }

    void watchSignals() {
        ASSERT_TRUE(startBusWatcher(bus_, kMonitor, monitor_));
        // gdbus prints this once its match rules are in place.
        ASSERT_TRUE(waitForOutput(monitor_, "Monitoring signals", kSignalTimeoutSeconds)) << monitor_.text;
    }

    // Closes the driven copy as the window manager would and reads its log.
    std::vector<std::string> closeAndReadLog(TessraProcess& t) {
        sendCloseRequest(xvfb_, window_);
        EXPECT_TRUE(waitForExit(t, kExitTimeoutSeconds));
        EXPECT_EQ(t.exitCode, 0);
        return readDumpLines(t.dumpPath);
    }

    XvfbSession xvfb_;
    SessionBus bus_;
    SilentBus silentBus_;
    std::string busFolder_;  // holds the socket of a bus that is restarted
    BusWatcher monitor_;
    std::deque<TessraProcess> runs_;  // a deque: launch() hands out references that must stay valid
    Window window_ = 0;
    int lastExit_ = -1;
};

}  // namespace

TEST_F(MprisProcessTest, PlayerctlAndTheButtonsLogTheSameLines) {
    // First with the buttons, each press seen through the bus before the next...
    launchOnBus();
    struct Press {
        LocalPoint button;
        std::vector<std::string> query;
        std::string shows;
    };
    const Press presses[] = {
        {kNextButton, {"status"}, "Playing"},
        {kPauseButton, {"status"}, "Paused"},
        {kPauseButton, {"status"}, "Playing"},
        {kNextButton, {"metadata", "xesam:title"}, kSecond},
        {kPrevButton, {"metadata", "mpris:trackid"}, "'/org/tessra/track/0'"},
        {kStopButton, {"status"}, "Stopped"},
        {kRepeatButton, {"loop"}, "Track"},
        {kRepeatButton, {"loop"}, "None"},
        {kRepeatAllButton, {"loop"}, "Playlist"},
        {kRepeatAllButton, {"loop"}, "None"},
    };
    for (const Press& press : presses) {
        click(press.button);
        ASSERT_TRUE(waitForCtl(press.query, press.shows)) << press.query.front() << " never became " << press.shows;
    }
    const std::vector<std::string> byButtons = withoutWatchLines(closeAndReadLog(runs_.back()));
    ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", 5.0));

    // ...then the same through the desktop interface, checking what it reports.
    launchOnBus();
    EXPECT_EQ(ctl({"status"}), "Stopped");
    ctl({"next"});
    EXPECT_EQ(lastExit_, 0);
    EXPECT_EQ(ctl({"status"}), "Playing");
    ctl({"play-pause"});
    EXPECT_EQ(ctl({"status"}), "Paused");
    ctl({"play-pause"});
    EXPECT_EQ(ctl({"status"}), "Playing");
    ctl({"next"});
    EXPECT_EQ(ctl({"metadata", "xesam:title"}), kSecond);
    ctl({"previous"});
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/tessra/track/0'");
    ctl({"stop"});
    EXPECT_EQ(ctl({"status"}), "Stopped");
    // Track presses Repeat; Playlist presses Repeat again and Repeat All;
    // None presses Repeat All: the four lines the buttons gave.
    ctl({"loop", "Track"});
    EXPECT_EQ(ctl({"loop"}), "Track");
    ctl({"loop", "Playlist"});
    EXPECT_EQ(ctl({"loop"}), "Playlist");
    ctl({"loop", "None"});
    EXPECT_EQ(ctl({"loop"}), "None");
    const std::vector<std::string> byBus = withoutWatchLines(closeAndReadLog(runs_.back()));

    EXPECT_EQ(count(byButtons, "Sound paused."), 1) << "the Pause button was not hit";
    EXPECT_EQ(count(byButtons, "Repeat all mode disabled."), 1) << "the Repeat All button was not hit";
    EXPECT_EQ(byBus, byButtons);
}

// Shuffle set from the desktop is what the window's toggle and the stats
// show, and the toggle's change is announced back.
TEST_F(MprisProcessTest, ShuffleIsSetThroughPlayerctlAndFollowsTheToggle) {
    launchOnBus();
    watchSignals();
    EXPECT_EQ(ctl({"shuffle"}), "Off");
    ctl({"shuffle", "On"});
    EXPECT_EQ(lastExit_, 0);
    EXPECT_TRUE(waitForCtl({"shuffle"}, "On"));
    EXPECT_TRUE(waitForOutput(monitor_, "'Shuffle': <true>", kSignalTimeoutSeconds)) << monitor_.text;
    click(kShuffleButton);
    EXPECT_TRUE(waitForCtl({"shuffle"}, "Off")) << "the Shuffle toggle was not hit";
    EXPECT_TRUE(waitForOutput(monitor_, "'Shuffle': <false>", kSignalTimeoutSeconds)) << monitor_.text;
    ctl({"shuffle", "Toggle"});
    EXPECT_TRUE(waitForCtl({"shuffle"}, "On"));
    // With shuffle on, Next from nothing chosen still plays a row.
    ctl({"next"});
    EXPECT_TRUE(waitForCtl({"status"}, "Playing"));
    const std::vector<std::string> log = closeAndReadLog(runs_.back());
    EXPECT_EQ(count(log, "Shuffle enabled."), 2);
    EXPECT_EQ(count(log, "Shuffle disabled."), 1);
    EXPECT_EQ(readStat(runs_.back().statsPath, "shuffle"), 1);
}

TEST_F(MprisProcessTest, MetadataPositionSeekAndVolume) {
    launchOnBus();
    watchSignals();
    ctl({"next"});
    // playerctl prints an object path quoted.
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/tessra/track/0'");
    EXPECT_EQ(ctl({"metadata", "xesam:title"}), kFirst);
    // The length is the channel's, in microseconds: 2:29.5 for this track.
    const long long lengthUs = std::atoll(ctl({"metadata", "mpris:length"}).c_str());
    EXPECT_GT(lengthUs, 149000000);
    EXPECT_LT(lengthUs, 150000000);
    EXPECT_EQ(ctl({"metadata", "xesam:url"}), "") << "a built-in track has no file";

    // SetPosition (playerctl passes the current track id), then a relative Seek.
    ctl({"position", "30"});
    EXPECT_TRUE(waitForOutput(monitor_, "Seeked (int64 30000000,)", kSignalTimeoutSeconds)) << monitor_.text;
    double position = std::atof(ctl({"position"}).c_str());
    EXPECT_GE(position, 30.0);
    EXPECT_LT(position, 31.5);
    ctl({"position", "10-"});
    position = std::atof(ctl({"position"}).c_str());
    EXPECT_GE(position, 20.0);
    EXPECT_LT(position, 22.0);
    EXPECT_EQ(countOutput(monitor_, ".Seeked "), 2);

    // A position for another track is ignored.
    const CommandResult wrongTrack = call("org.mpris.MediaPlayer2.Player.SetPosition",
                                          {"/org/tessra/track/2", "100000000"});
    EXPECT_EQ(wrongTrack.exitCode, 0);
    EXPECT_LT(std::atof(ctl({"position"}).c_str()), 23.0);

    // A seek made in the window is announced too.
    click(kSeekBarMiddle);
    EXPECT_TRUE(waitForOutput(monitor_, ".Seeked (int64 7", kSignalTimeoutSeconds)) << monitor_.text;

    ctl({"volume", "0.3"});
    EXPECT_EQ(ctl({"volume"}), "0.300000");
    EXPECT_TRUE(waitForOutput(monitor_, "'Volume': <0.3", kSignalTimeoutSeconds)) << monitor_.text;
    ctl({"volume", "1.5"});
    EXPECT_EQ(ctl({"volume"}), "1.000000") << "clamped";

    // Seeking past the end lands on the end, as the Right key does, and the
    // end-of-track rule takes over: with Repeat All the next row plays.
    ctl({"loop", "Playlist"});
    ctl({"position", "1000+"});
    EXPECT_TRUE(waitForOutput(monitor_, "'mpris:trackid': <objectpath '/org/tessra/track/1'>",
                              kSignalTimeoutSeconds))
        << monitor_.text;
    const std::string title = ctl({"metadata", "xesam:title"});
    EXPECT_EQ(title, kSecond);

    const std::vector<std::string> log = closeAndReadLog(runs_.back());
    EXPECT_EQ(count(log, "Volume set to 0.300000"), 1);
    EXPECT_EQ(count(log, "Volume set to 1.000000"), 1);
    EXPECT_EQ(count(log, "Repeat all mode enabled."), 1);
    EXPECT_EQ(count(log, "Current track index (after Next): 1"), 0) << "the end of a track, not Next";
    // The title is the one the panel showed when the window closed.
    const std::string stats = readFileText(runs_.back().statsPath);
    EXPECT_NE(stats.find("nowPlaying=" + title + "\n"), std::string::npos) << stats;
}

TEST_F(MprisProcessTest, ChangesMadeInTheWindowOrByTheTrackEndingAreAnnounced) {
    launchOnBus();
    const std::string path = runs_.back().workDir + "/a tone.wav";
    std::filesystem::copy_file(std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav", path);
    watchSignals();

    click(kNextButton);
    EXPECT_TRUE(waitForOutput(monitor_, "'PlaybackStatus': <'Playing'>", kSignalTimeoutSeconds)) << monitor_.text;
    EXPECT_TRUE(waitForOutput(monitor_, "'mpris:trackid': <objectpath '/org/tessra/track/0'>",
                              kSignalTimeoutSeconds))
        << monitor_.text;
    click(kPauseButton);
    EXPECT_TRUE(waitForOutput(monitor_, "'PlaybackStatus': <'Paused'>", kSignalTimeoutSeconds)) << monitor_.text;
    click(kRepeatAllButton);
    EXPECT_TRUE(waitForOutput(monitor_, "'LoopStatus': <'Playlist'>", kSignalTimeoutSeconds)) << monitor_.text;
    click(kRepeatAllButton);
    EXPECT_TRUE(waitForOutput(monitor_, "'LoopStatus': <'None'>", kSignalTimeoutSeconds)) << monitor_.text;

    // A file opened from the desktop becomes a row and plays; at its end
    // (3 s, no repeat) the player stops and says so.
    ctl({"open", fileUri(path)});
    EXPECT_EQ(lastExit_, 0);
    EXPECT_EQ(ctl({"metadata", "xesam:url"}), fileUri(path));
    EXPECT_EQ(ctl({"metadata", "xesam:title"}), "a tone");
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/tessra/track/3'");
    EXPECT_EQ(ctl({"status"}), "Playing");
    // Between the track paused before and this one the player was stopped
    // for a moment, which a slow run announces late: what comes after the
    // new track's own announcement is the end.
    EXPECT_TRUE(waitForOutput(monitor_, "'mpris:trackid': <objectpath '/org/tessra/track/3'>", kSignalTimeoutSeconds))
        << monitor_.text;
    const size_t seen = monitor_.text.size();
    EXPECT_TRUE(waitForCtl({"status"}, "Stopped"));
    EXPECT_TRUE(waitForOutput(monitor_, "'PlaybackStatus': <'Stopped'>", 8.0)) << monitor_.text;
    EXPECT_NE(monitor_.text.find("'PlaybackStatus': <'Stopped'>", seen), std::string::npos) << monitor_.text;

    // Anything but an existing local file is refused, and adds no row.
    ctl({"open", "http://example.com/song.mp3"});
    EXPECT_NE(lastExit_, 0);
    ctl({"open", fileUri(runs_.back().workDir + "/missing.wav")});
    EXPECT_NE(lastExit_, 0);

    const std::vector<std::string> log = closeAndReadLog(runs_.back());
    EXPECT_EQ(count(log, "Track loaded: " + path), 1);
    EXPECT_EQ(count(log, path + " is now playing."), 1);
    EXPECT_EQ(readStat(runs_.back().statsPath, "rows"), 4);
}

// A track that ends with Repeat All on hands over to the next row without a
// gap: the desktop is told of the new track (its metadata) and never that
// playback stopped in between.
TEST_F(MprisProcessTest, AJoinToTheNextTrackIsAnnouncedAsANewTrackWithoutAStop) {
    launchOnBus();
    const std::string path = runs_.back().workDir + "/a tone.wav";
    std::filesystem::copy_file(std::string(TESSRA_TEST_FIXTURES) + "/sine1k_44100_stereo.wav", path);
    watchSignals();
    click(kRepeatAllButton);
    EXPECT_TRUE(waitForOutput(monitor_, "'LoopStatus': <'Playlist'>", kSignalTimeoutSeconds)) << monitor_.text;

    // The last row (3 s); after it Repeat All wraps to the first built-in track.
    ctl({"open", fileUri(path)});
    EXPECT_EQ(lastExit_, 0);
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/tessra/track/3'");
    const size_t seen = monitor_.text.size();
    EXPECT_TRUE(waitForOutput(monitor_, "'mpris:trackid': <objectpath '/org/tessra/track/0'>", 8.0)) << monitor_.text;
    const std::string after = monitor_.text.substr(seen);
    EXPECT_EQ(after.find("'PlaybackStatus': <'Stopped'>"), std::string::npos) << after;
    EXPECT_NE(after.find("'xesam:title': <'" + kFirst + "'>"), std::string::npos) << after;
    EXPECT_EQ(ctl({"status"}), "Playing");

    const std::vector<std::string> log = closeAndReadLog(runs_.back());
    EXPECT_EQ(count(log, "Sound has stopped"), 0);
    EXPECT_EQ(count(log, "Opening Theme by Velmora Ensemble is now playing."), 1);
}

// A tagged file: its row reads "Artist – Title", and the desktop gets the
// title, artist, album, track number and the embedded cover as a file in the
// cover folder.
TEST_F(MprisProcessTest, ATaggedFileShowsItsTagsInTheRowAndTheMetadata) {
    launchOnBus();
    const std::string path = runs_.back().workDir + "/tagged file.mp3";
    std::filesystem::copy_file(std::string(TESSRA_TEST_FIXTURES) + "/tag_cover.mp3", path);
    // Half a second long: looped, so it is still the current track when asked.
    ctl({"loop", "Track"});
    ctl({"open", fileUri(path)});
    EXPECT_EQ(lastExit_, 0);
    // The tags come from the worker, a moment after the row.
    EXPECT_TRUE(waitForCtl({"metadata", "xesam:artist"}, "Picture Band"));
    EXPECT_EQ(ctl({"metadata", "xesam:title"}), "Covered");
    EXPECT_EQ(ctl({"metadata", "xesam:album"}), "With Art");
    EXPECT_EQ(ctl({"metadata", "xesam:trackNumber"}), "1");
    const std::string artUrl = ctl({"metadata", "mpris:artUrl"});
    const std::string covers = "file://" + runs_.back().workDir + "/cache/tessra/covers/";
    ASSERT_EQ(artUrl.rfind(covers, 0), 0u) << artUrl;
    EXPECT_EQ(readFileText(artUrl.substr(std::string("file://").size())),
              readFileText(std::string(TESSRA_TEST_FIXTURES) + "/tag_cover.png"));

    closeAndReadLog(runs_.back());
    const std::string stats = readFileText(runs_.back().statsPath);
    EXPECT_NE(stats.find("\nrow3=Picture Band \xE2\x80\x93 Covered\t0:00\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\nnowPlaying=Picture Band \xE2\x80\x93 Covered\n"), std::string::npos) << stats;
}

TEST_F(MprisProcessTest, RaiseFocusesTheWindowAndQuitClosesLikeTheCloseButton) {
    launchOnBus();
    XSetInputFocus(xvfb_.display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(xvfb_.display, False);
    EXPECT_EQ(call("org.mpris.MediaPlayer2.Raise").exitCode, 0);
    Window focused = 0;
    for (int i = 0; i < 100 && focused != window_; ++i) {
        int revert = 0;
        XGetInputFocus(xvfb_.display, &focused, &revert);
        if (focused != window_) pauseSeconds(0.05);
    }
    EXPECT_EQ(focused, window_);

    EXPECT_EQ(call("org.mpris.MediaPlayer2.Quit").exitCode, 0);
    TessraProcess& t = runs_.back();
    ASSERT_TRUE(waitForExit(t, kExitTimeoutSeconds));
    EXPECT_EQ(t.exitCode, 0);
    const std::vector<std::string> log = readDumpLines(t.dumpPath);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "GLFW terminated");
    EXPECT_TRUE(fileExists(t.workDir + "/config.ini")) << "the window's place is saved as on a close";
}

TEST_F(MprisProcessTest, WithoutABusItRunsAndSaysSoOnce) {
    for (const bool unreachable : {false, true}) {
        TessraProcess& t = unreachable ? launch(false, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}})
                                       : launch(false);
        window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
        ASSERT_NE(window_, 0u);
        const std::vector<std::string> log = closeAndReadLog(t);
        EXPECT_EQ(count(log, kNoBusLine), 1) << (unreachable ? "unreachable" : "unset");
        ASSERT_TRUE(waitForNoWindowTitled(xvfb_, "Tessra", 5.0));
    }
}

TEST_F(MprisProcessTest, ASecondCopyOnTheBusLeavesTheNameToTheFirst) {
    launchOnBus();
    const Window first = window_;
    // The bus's answer to the second copy's request for the name: "exists".
    BusWatcher requests;
    ASSERT_TRUE(startBusWatcher(bus_,
                                {"dbus-monitor", "--session", "member='RequestName'",
                                 "type='method_return',sender='org.freedesktop.DBus'"},
                                requests));
    // A new monitor is told it lost its own name once it is in place.
    ASSERT_TRUE(waitForOutput(requests, "member=NameLost", kSignalTimeoutSeconds)) << requests.text;
    TessraProcess& second = launch(true);
    for (int i = 0; i < 200 && countWindowsTitled(xvfb_, "Tessra") < 2; ++i) pauseSeconds(0.05);
    ASSERT_EQ(countWindowsTitled(xvfb_, "Tessra"), 2);
    const bool refused = waitForOutput(requests, "   uint32 3\n", kStateTimeoutSeconds);
    stopBusWatcher(requests);
    ASSERT_TRUE(refused) << requests.text;
    // The first still answers, and it is the first that acts.
    ctl({"next"});
    EXPECT_EQ(ctl({"status"}), "Playing");

    EXPECT_EQ(call("org.mpris.MediaPlayer2.Quit").exitCode, 0);
    ASSERT_TRUE(waitForExit(runs_.front(), kExitTimeoutSeconds));
    EXPECT_EQ(count(readDumpLines(runs_.front().dumpPath), kNameTakenLine), 0);
    EXPECT_EQ(count(readDumpLines(runs_.front().dumpPath), "Current track index (after Next): 0"), 1);

    for (int i = 0; i < 100 && findWindowTitled(xvfb_, "Tessra") == first; ++i) pauseSeconds(0.05);
    window_ = findWindowTitled(xvfb_, "Tessra");
    ASSERT_NE(window_, 0u);
    const std::vector<std::string> log = closeAndReadLog(second);
    EXPECT_EQ(count(log, kNameTakenLine), 1);
    EXPECT_EQ(count(log, "Current track index (after Next): 0"), 0) << "the second copy got the call";
}

TEST_F(MprisProcessTest, ABusThatNeverAnswersHoldsUpNeitherTheStartNorTheExit) {
    std::string error;
    ASSERT_TRUE(startSilentBus(silentBus_, error)) << error;
    // SDL's audio start-up opens a session bus connection of its own
    // (libdbus) on the program thread, before this service starts, and waits
    // for it without a limit. The address list keeps SDL off the bus:
    // libdbus refuses the whole list for its first entry, which has no colon,
    // where GIO skips that entry and tries the next.
    TessraProcess& t = launch(false, {{"DBUS_SESSION_BUS_ADDRESS", "off;" + silentBus_.address}});
    window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window_, 0u) << "the start waited for the bus";
    // It gives the connection up after a while and tries again later...
    EXPECT_TRUE(waitForSilentBusClient(silentBus_, kStateTimeoutSeconds));
    EXPECT_TRUE(waitForSilentBusHangUp(silentBus_, 20.0)) << "never gave up on the first attempt";
    EXPECT_TRUE(waitForSilentBusClient(silentBus_, 20.0)) << "never tried again";
    // ...and is closed while that attempt hangs.
    sendCloseRequest(xvfb_, window_);
    ASSERT_TRUE(waitForExit(t, kExitOnHungBusSeconds)) << "the exit waited for the bus";
    EXPECT_EQ(t.exitCode, 0);
    const std::vector<std::string> log = readDumpLines(t.dumpPath);
    EXPECT_EQ(count(log, kNoBusLine), 1) << "one line however often it tries";
}

// The same bus seen by the sound output too: SDL asks the session bus first
// when its audio starts, and waits for an answer with no limit. The output
// starts on a thread of its own, so the window, the player's rules and the
// exit go on without it.
TEST_F(MprisProcessTest, ABusThatNeverAnswersHoldsUpNeitherTheWindowNorTheExitWhileTheSoundWaitsForIt) {
    std::string error;
    ASSERT_TRUE(startSilentBus(silentBus_, error)) << error;
    TessraProcess& t = launch(false, {{"DBUS_SESSION_BUS_ADDRESS", silentBus_.address}});
    window_ = waitForWindow(xvfb_, "Tessra", kWindowTimeoutSeconds);
    ASSERT_NE(window_, 0u) << "the start waited for the bus";
    WindowGeometry g;
    ASSERT_TRUE(waitForGeometry(xvfb_, window_, [](const WindowGeometry& w) { return w.height == 227; }, 5.0, g));
    EXPECT_TRUE(waitForSilentBusClient(silentBus_, kStateTimeoutSeconds));
    // A play asked for meanwhile waits for the output.
    click(kNextButton);
    sendCloseRequest(xvfb_, window_);
    ASSERT_TRUE(waitForExit(t, kExitOnHungBusSeconds)) << "the exit waited for the bus";
    EXPECT_EQ(t.exitCode, 0);
    const std::vector<std::string> log = readDumpLines(t.dumpPath);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "GLFW terminated");
    EXPECT_EQ(count(log, "Waiting for the sound output to start."), 1);
    EXPECT_EQ(count(log, "The sound output did not start; closing without it."), 1);
    EXPECT_EQ(count(log, "FMOD System initialized successfully."), 0);
}

TEST_F(MprisProcessTest, ABusThatStopsAnsweringDoesNotHoldUpTheExit) {
    launchOnBus();
    TessraProcess& t = runs_.back();
    pauseSessionBus(bus_, true);
    sendCloseRequest(xvfb_, window_);
    const bool exited = waitForExit(t, kExitOnHungBusSeconds);
    pauseSessionBus(bus_, false);
    ASSERT_TRUE(exited) << "the exit waited for the bus";
    EXPECT_EQ(t.exitCode, 0);
    const std::vector<std::string> log = readDumpLines(t.dumpPath);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "GLFW terminated");
    EXPECT_EQ(count(log, kBusLostLine), 0) << "it left the bus; the bus did not go away";
}

TEST_F(MprisProcessTest, ABusThatGoesAwayIsToldOnceAndFoundAgainWhenItComesBack) {
    // A bus on a socket of the test's own, so that it can come back on the same address.
    stopSessionBus(bus_);
    busFolder_ = makeTempDir("tessra-bus-");
    ASSERT_FALSE(busFolder_.empty());
    std::string error;
    ASSERT_TRUE(startSessionBus(bus_, error, "unix:path=" + busFolder_ + "/bus")) << error;
    launchOnBus();
    const std::string address = bus_.address;

    stopSessionBus(bus_);
    ASSERT_TRUE(startSessionBus(bus_, error, address)) << error;
    ASSERT_TRUE(waitForName()) << "not on the bus again";
    EXPECT_EQ(ctl({"status"}), "Stopped");
    ctl({"next"});
    EXPECT_EQ(ctl({"status"}), "Playing") << "calls on the new connection do not act";

    const std::vector<std::string> log = closeAndReadLog(runs_.back());
    EXPECT_EQ(count(log, kBusLostLine), 1);
    EXPECT_EQ(count(log, kNameTakenLine), 0);
    EXPECT_EQ(count(log, kNoBusLine), 0) << "the attempts while it was gone add nothing";
    EXPECT_EQ(count(log, kBusBackLine), 1);
    EXPECT_EQ(count(log, "Current track index (after Next): 0"), 1);
}

TEST_F(MprisProcessTest, CallsBeyondWhatCanWaitAreRefusedAtOnceWhileTheProgramIsBusy) {
    launchOnBus();
    const pid_t pid = runs_.back().pid;
    GError* error = nullptr;
    GDBusConnection* client = g_dbus_connection_new_for_address_sync(
        bus_.address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(client, nullptr) << error->message;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    constexpr int kCalls = kWaitingCallsCap + 44;
    CallTally tally;
    const Freeze freeze = freezeProgramThread(pid);
    const bool frozen = freeze == Freeze::Frozen;
    for (int i = 0; frozen && i < kCalls; ++i) {
        g_dbus_connection_call(client, "org.mpris.MediaPlayer2.tessra", "/org/mpris/MediaPlayer2",
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "PlaybackStatus"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, tallyReply, &tally);
    }
    const bool refusedWhileFrozen =
        frozen && iterateUntil(context, [&] { return tally.busy + tally.other >= kCalls - kWaitingCallsCap; }, 20.0);
    const int answeredWhileFrozen = tally.answered;
    if (frozen) thawProgramThread(pid);
    const bool allReplied =
        frozen && iterateUntil(context, [&] { return tally.answered + tally.busy + tally.other == kCalls; }, 20.0);
    g_main_context_pop_thread_default(context);
    g_object_unref(client);
    g_main_context_unref(context);

    if (freeze == Freeze::NotPermitted) GTEST_SKIP() << "ptrace is not permitted here";
    ASSERT_TRUE(frozen) << "could not stop the program thread in its idle wait";
    EXPECT_TRUE(refusedWhileFrozen) << tally.busy << " refused";
    EXPECT_EQ(answeredWhileFrozen, 0) << "the program thread was not stopped";
    EXPECT_TRUE(allReplied) << tally.answered << " answered, " << tally.busy << " refused";
    EXPECT_EQ(tally.answered, kWaitingCallsCap);
    EXPECT_EQ(tally.busy, kCalls - kWaitingCallsCap);
    EXPECT_EQ(tally.other, 0) << tally.otherError;
    EXPECT_EQ(ctl({"status"}), "Stopped") << "still answers";
    closeAndReadLog(runs_.back());
}
