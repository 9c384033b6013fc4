// Measures how long a desktop's PlayPause takes to be heard (not a test;
// scripts/bench_mpris.sh runs it): the real binary under a private Xvfb and a
// private session bus, SDL's disk driver writing what is mixed to a file. Each
// trial sends PlayPause over the bus and times the first non-silent sample
// appearing in that file.
//   resume   a paused track (the loop idles while paused)
//   start    a stopped track: PlayPause plays it from its start, as a click on Play
//   click    the same start by a click on the Play button (timed from the
//            button's release), for comparison
// Usage: mpris_bench <tessra binary> <shaders dir> [trials]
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

// Polls the file from `offset` (a whole float) until a sample above the
// noise floor appears; the time since `sent` in ms, or -1 after 2 s.
double msToFirstSound(const std::string& path, long offset, Clock::time_point sent) {
    offset -= offset % static_cast<long>(sizeof(float));
    std::ifstream in(path, std::ios::binary);
    while (msSince(sent) < 2000.0) {
        const long size = fileSize(path);
        if (size > offset) {
            std::vector<float> samples(static_cast<size_t>(size - offset) / sizeof(float));
            in.clear();
            in.seekg(offset);
            in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
            const double at = msSince(sent);
            for (float s : samples) {
                if (std::fabs(s) > 1e-4f) return at;
            }
            offset += static_cast<long>(samples.size() * sizeof(float));
        }
        g_usleep(200);
    }
    return -1.0;
}

bool callPlayer(GDBusConnection* bus, const char* method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.mpris.MediaPlayer2.tessra", "/org/mpris/MediaPlayer2",
                                                  "org.mpris.MediaPlayer2.Player", method, nullptr, nullptr,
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
        std::printf("%-7s no samples\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1) + 0.5)]; };
    std::printf("%-7s n=%zu  median %.1f ms  min %.1f  p10 %.1f  p90 %.1f  max %.1f\n", name, ms.size(), at(0.5),
                ms.front(), at(0.1), at(0.9), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mpris_bench <tessra binary> <shaders dir> [trials]\n");
        return 2;
    }
    const int trials = argc > 3 ? std::atoi(argv[3]) : 20;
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
        std::vector<double> resume, start, click;
        WindowGeometry g;
        readWindowGeometry(xvfb, findWindowTitled(xvfb, "Tessra"), g);
        for (int i = 0; i < trials; ++i) {
            // Paused: silence (or nothing) goes on being written.
            callPlayer(bus, "Pause");
            g_usleep(300000);
            Clock::time_point sent = Clock::now();
            long offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            if (const double ms = msToFirstSound(heard, offset, sent); ms >= 0) resume.push_back(ms);

            callPlayer(bus, "Stop");
            g_usleep(300000);
            sent = Clock::now();
            offset = fileSize(heard);
            callPlayer(bus, "PlayPause");
            if (const double ms = msToFirstSound(heard, offset, sent); ms >= 0) start.push_back(ms);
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
            if (const double ms = msToFirstSound(heard, offset, sent); ms >= 0) click.push_back(ms);
            g_usleep(200000);
        }
        std::printf("PlayPause over the session bus to the first mixed sample in the disk driver's file:\n");
        report("resume", resume);
        report("start", start);
        report("click", click);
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
