// Measures how long a desktop's PlayPause takes to be heard (not a test;
// scripts/bench_mpris.sh runs it): the real binary under a private Xvfb and a
// private session bus, SDL's disk driver writing what is mixed to a file. Each
// trial sends PlayPause over the bus and times two moments in that file:
//   mixed    the first sample that is not exactly zero: the track's first
//            mixed sample (a stopped or paused output writes exact zeros)
//   audible  the first sample above -80 dBFS. This includes whatever quiet
//            lead-in the track itself opens with: the first two built-in
//            tracks are composed with 50 ms of silence before the first beat,
//            which the encoder leaves at about -87 dBFS, so their "audible"
//            figure is some 44 ms above their "mixed" one by content alone.
// Cases:
//   resume   a paused track (the loop idles while paused)
//   start    a stopped built-in track: PlayPause plays it from its start, as a
//            click on Play
//   click    the same start by a click on the Play button (timed from the
//            button's release), for comparison
//   idle     the same start after 1 s stopped: the library has suspended its
//            output by then and resumes it in the call that starts the track
//   closed   the same after 6 s stopped: the SDL device has been closed by
//            then and is reopened by that call (a few trials only, as each
//            waits 6 s); reopening makes the disk driver start its file anew
//   file     a stopped added MP3 file whose length was already measured (it
//            was opened over the bus and played once before the trials)
// The disk driver writes one device period (2048 frames, 46 ms) at a time
// and then sleeps for as long, so every figure carries 0..46 ms of waiting
// for the next period on top of the player's own work, as a real device's
// period does; a stdio buffer between the driver and the file may add to it,
// which no player would show on a real device.
// Usage: mpris_bench <tessra binary> <shaders dir> [trials] [MP3 file]
//
// With --start-exit first, it times instead the start (launch to the first
// frame presented) and the exit (the window's close request to the process's
// end) with no bus, a working bus, and buses that hang:
//   none      DBUS_SESSION_BUS_ADDRESS unset, no bus in the runtime folder
//   bus       a private dbus-daemon
//   silent    a socket that takes the connection and never answers, given
//             as "off;<address>": libdbus (SDL's audio start-up) refuses that
//             list outright, GIO skips its first entry, so only Tessra's own
//             connection meets the silent bus
//   stopped   a private dbus-daemon stopped (SIGSTOP) once Tessra holds its
//             name, before the close
//   silent+SDL the silent socket as the plain address, which SDL's audio
//             start-up meets too (one trial; it reports a start that hangs)
// Usage: mpris_bench --start-exit <tessra binary> <shaders dir> [trials]
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/session_bus.h"
#include "tests/harness/tessra_process.h"
#include "tests/harness/xvfb_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPlayButtonX = 83, kPlayButtonY = 188;  // window-local, as the player's process tests click it

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

constexpr float kAudibleLevel = 1e-4f;  // -80 dBFS

// When the first mixed and the first audible sample appeared, in ms since
// `sent`; -1 for one that did not within 2 s.
struct Heard {
    double mixedMs = -1.0;
    double audibleMs = -1.0;
};

// Polls the file from `offset` (a whole float) until a sample above the
// audible level appears.
Heard waitForSound(const std::string& path, long offset, Clock::time_point sent) {
    offset -= offset % static_cast<long>(sizeof(float));
    std::ifstream in(path, std::ios::binary);
    Heard heard;
    while (msSince(sent) < 2000.0) {
        const long size = fileSize(path);
        if (size < offset) offset = 0;  // the device was reopened: a new file
        if (size > offset) {
            std::vector<float> samples(static_cast<size_t>(size - offset) / sizeof(float));
            in.clear();
            in.seekg(offset);
            in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
            const double at = msSince(sent);
            for (float s : samples) {
                if (s != 0.0f && heard.mixedMs < 0) heard.mixedMs = at;
                if (std::fabs(s) > kAudibleLevel) {
                    heard.audibleMs = at;
                    return heard;
                }
            }
            offset += static_cast<long>(samples.size() * sizeof(float));
        }
        g_usleep(200);
    }
    return heard;
}

// Figures of one case: first mixed and first audible sample.
struct Timings {
    std::vector<double> mixed, audible;
    void add(const Heard& heard) {
        if (heard.mixedMs >= 0) mixed.push_back(heard.mixedMs);
        if (heard.audibleMs >= 0) audible.push_back(heard.audibleMs);
    }
};

bool callPlayer(GDBusConnection* bus, const char* method, GVariant* parameters = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.mpris.MediaPlayer2.tessra", "/org/mpris/MediaPlayer2",
                                                  "org.mpris.MediaPlayer2.Player", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
        std::fprintf(stderr, "%s: %s\n", method, error->message);
        g_error_free(error);
        return false;
    }
    return true;
}

void report(const char* name, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-15s no samples\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1) + 0.5)]; };
    std::printf("%-15s n=%zu  median %.1f ms  min %.1f  p10 %.1f  p90 %.1f  max %.1f\n", name, ms.size(), at(0.5),
                ms.front(), at(0.1), at(0.9), ms.back());
}

enum class BusCase { NoBus, WorkingBus, NeverAnswers, Stopped, NeverAnswersWithSdl };

// One run: start and exit in ms, or -1 for a start or exit that did not come
// within 15 s.
struct StartExit {
    double startMs = -1.0;
    double exitMs = -1.0;
};

StartExit timeStartAndExit(XvfbSession& xvfb, const std::string& binary, const std::string& shaders, BusCase which) {
    StartExit result;
    std::string error;
    SessionBus bus;
    SilentBus silent;
    TessraLaunch launch;
    launch.binaryPath = binary;
    launch.shadersDir = shaders;
    launch.extraEnv = {{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}};
    if (which == BusCase::WorkingBus || which == BusCase::Stopped) {
        if (!startSessionBus(bus, error)) return result;
        launch.extraEnv.push_back({"DBUS_SESSION_BUS_ADDRESS", bus.address});
    } else if (which == BusCase::NeverAnswers || which == BusCase::NeverAnswersWithSdl) {
        if (!startSilentBus(silent, error)) return result;
        launch.extraEnv.push_back(
            {"DBUS_SESSION_BUS_ADDRESS", which == BusCase::NeverAnswers ? "off;" + silent.address : silent.address});
    }
    TessraProcess tessra;
    if (launchTessra(xvfb, launch, tessra, error)) {
        const Window window = waitForWindow(xvfb, "Tessra", 15.0);
        // Time for the first frame and, on a bus, for the name; the start
        // itself is read from the stats file the exit writes.
        g_usleep(which == BusCase::Stopped ? 1500000 : 1000000);
        if (which == BusCase::Stopped) pauseSessionBus(bus, true);
        if (window != 0) {
            const Clock::time_point closed = Clock::now();
            sendCloseRequest(xvfb, window);
            if (waitForExit(tessra, 15.0)) result.exitMs = msSince(closed);
        }
        const int64_t firstFrameNs = readStat(tessra.statsPath, "firstSwapRealtimeNs");
        if (result.exitMs >= 0 && firstFrameNs > 0)
            result.startMs = static_cast<double>(firstFrameNs - tessra.launchRealtimeNs) / 1e6;
    }
    endTessra(tessra);
    stopSessionBus(bus);
    stopSilentBus(silent);
    return result;
}

int benchStartAndExit(const std::string& binary, const std::string& shaders, int trials) {
    std::string error;
    XvfbSession xvfb;
    if (!startXvfb(xvfb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const struct {
        const char* name;
        BusCase which;
        int trials;
    } cases[] = {{"none", BusCase::NoBus, trials},
                 {"bus", BusCase::WorkingBus, trials},
                 {"silent", BusCase::NeverAnswers, trials},
                 {"stopped", BusCase::Stopped, trials},
                 {"silent+SDL", BusCase::NeverAnswersWithSdl, 1}};
    std::printf("Launch to first frame (start) and close request to exit (exit):\n");
    for (const auto& c : cases) {
        std::vector<double> starts, exits;
        int hung = 0;
        for (int i = 0; i < c.trials; ++i) {
            const StartExit r = timeStartAndExit(xvfb, binary, shaders, c.which);
            if (r.startMs >= 0) starts.push_back(r.startMs);
            if (r.exitMs >= 0) exits.push_back(r.exitMs);
            if (r.startMs < 0 || r.exitMs < 0) ++hung;
        }
        report((std::string(c.name) + " start").c_str(), starts);
        report((std::string(c.name) + " exit").c_str(), exits);
        if (hung > 0) std::printf("%-15s %d of %d runs did not start or exit within 15 s\n", c.name, hung, c.trials);
    }
    stopXvfb(xvfb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--start-exit")
        return benchStartAndExit(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 10);
    if (argc < 3) {
        std::fprintf(stderr, "usage: mpris_bench <tessra binary> <shaders dir> [trials] [MP3 file]\n");
        return 2;
    }
    const int trials = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string addedFile = argc > 4 ? argv[4] : "";
    std::string error;
    XvfbSession xvfb;
    SessionBus sessionBus;
    if (!startXvfb(xvfb, error) || !startSessionBus(sessionBus, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        stopXvfb(xvfb);
        return 1;
    }
    TessraLaunch launch;
    launch.binaryPath = argv[1];
    launch.shadersDir = argv[2];
    launch.audioDriver = "disk";
    TessraProcess tessra;
    launch.workDir = makeTempDir("tessra-mpris-bench-");
    const std::string heard = launch.workDir + "/heard.raw";
    launch.extraEnv = {{"SDL_DISKAUDIOFILE", heard},
                       {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address},
                       {"NO_AT_BRIDGE", "1"},
                       {"GSETTINGS_BACKEND", "memory"}};
    int status = 1;
    GDBusConnection* bus = nullptr;
    GError* connectError = nullptr;
    if (!launchTessra(xvfb, launch, tessra, error)) {
        error = "cannot launch: " + error;
    } else if (tessra.ownsWorkDir = true; waitForWindow(xvfb, "Tessra", 20.0) == 0) {
        error = "no window";
        if (waitForExit(tessra, 0.1)) error += ", exit code " + std::to_string(tessra.exitCode);
    } else {
        bus = g_dbus_connection_new_for_address_sync(
            sessionBus.address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &connectError);
        if (connectError != nullptr) {
            error = connectError->message;
            g_error_free(connectError);
        }
    }
    bool ready = false;
    for (int i = 0; bus != nullptr && i < 100 && !ready; ++i) {
        ready = callPlayer(bus, "Next");  // answers once the name is there; plays the first row
        if (!ready) g_usleep(100000);
    }
    if (ready) {
        Timings resume, start, click, idle, closed, file;
        WindowGeometry g;
        readWindowGeometry(xvfb, findWindowTitled(xvfb, "Tessra"), g);
        for (int i = 0; i < trials; ++i) {
            // Paused: silence (or nothing) goes on being written.
            callPlayer(bus, "Pause");
            g_usleep(300000);
            Clock::time_point sent = Clock::now();
            long offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            resume.add(waitForSound(heard, offset, sent));

            callPlayer(bus, "Stop");
            g_usleep(300000);
            sent = Clock::now();
            offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            start.add(waitForSound(heard, offset, sent));
            g_usleep(200000);

            callPlayer(bus, "Stop");
            g_usleep(300000);
            movePointer(xvfb, g.x + kPlayButtonX, g.y + kPlayButtonY);
            g_usleep(50000);
            pressLeftButton(xvfb);
            g_usleep(50000);
            offset = fileSize(heard);
            sent = Clock::now();
            releaseLeftButton(xvfb);
            click.add(waitForSound(heard, offset, sent));
            g_usleep(200000);

            callPlayer(bus, "Stop");
            g_usleep(1000000);
            sent = Clock::now();
            offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            idle.add(waitForSound(heard, offset, sent));
            g_usleep(200000);
        }
        for (int i = 0; i < std::max(1, trials / 4); ++i) {
            callPlayer(bus, "Stop");
            g_usleep(6000000);
            const Clock::time_point sent = Clock::now();
            const long offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            closed.add(waitForSound(heard, offset, sent));
            g_usleep(200000);
        }
        // The file is added and played once, which measures its length; every
        // start after that is the one timed.
        if (!addedFile.empty()) {
            gchar* uri = g_filename_to_uri(addedFile.c_str(), nullptr, nullptr);
            const bool opened = uri != nullptr && callPlayer(bus, "OpenUri", g_variant_new("(s)", uri));
            g_free(uri);
            g_usleep(500000);
            for (int i = 0; opened && i < trials; ++i) {
                callPlayer(bus, "Stop");
                g_usleep(300000);
                const Clock::time_point sent = Clock::now();
                const long offset = fileSize(heard);
                callPlayer(bus, "PlayPause");
                file.add(waitForSound(heard, offset, sent));
                g_usleep(200000);
            }
        }
        std::printf("PlayPause over the session bus to the first mixed (not zero) and the first audible (above "
                    "-80 dBFS) sample in the disk driver's file:\n");
        report("resume mixed", resume.mixed);
        report("resume audible", resume.audible);
        report("start mixed", start.mixed);
        report("start audible", start.audible);
        report("click mixed", click.mixed);
        report("click audible", click.audible);
        report("idle mixed", idle.mixed);
        report("idle audible", idle.audible);
        report("closed mixed", closed.mixed);
        report("closed audible", closed.audible);
        if (!addedFile.empty()) {
            report("file mixed", file.mixed);
            report("file audible", file.audible);
        }
        status = 0;
    } else {
        std::fprintf(stderr, "Tessra did not come up on the bus: %s\n", error.c_str());
    }
    if (bus != nullptr) g_object_unref(bus);
    endTessra(tessra);
    stopSessionBus(sessionBus);
    stopXvfb(xvfb);
    return status;
}
