// A private D-Bus session bus for a test, and the command-line clients
// (playerctl, gdbus) that talk to Tessra on it.
//
//   SessionBus bus;
//   if (!startSessionBus(bus, error)) FAIL() << error;
//   launch.extraEnv.push_back({"DBUS_SESSION_BUS_ADDRESS", bus.address});
//   CommandResult r = runOnBus(bus, {"playerctl", "-p", "tessra", "status"});
//   stopSessionBus(bus);  // safe on a bus that never started
//
// The bus daemon is the test's child and dies with the test process even when
// the test crashes (parent-death signal), so no daemon outlives a run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SessionBus {
    pid_t pid = -1;       // the dbus-daemon; -1 when not running
    std::string address;  // for DBUS_SESSION_BUS_ADDRESS
};

bool startSessionBus(SessionBus& bus, std::string& error);
void stopSessionBus(SessionBus& bus);

struct CommandResult {
    int exitCode = -1;  // exit status, 128 + signal, or -1 when it could not run or timed out
    std::string out;    // standard output
};

// Runs a client on the bus (argv[0] looked up in PATH) and waits for it, at
// most timeoutSeconds, after which it is killed.
CommandResult runOnBus(const SessionBus& bus, const std::vector<std::string>& argv, double timeoutSeconds = 10.0);

// A client left running while the test goes on (gdbus monitor, playerctl
// --follow), its output collected as it comes.
struct BusWatcher {
    pid_t pid = -1;
    int fd = -1;       // read end of its standard output
    std::string text;  // all it wrote so far
};

bool startBusWatcher(const SessionBus& bus, const std::vector<std::string>& argv, BusWatcher& watcher);
// Reads until the output holds `needle` (true) or timeoutSeconds pass.
bool waitForOutput(BusWatcher& watcher, const std::string& needle, double timeoutSeconds);
// How often `needle` occurs in what the watcher wrote so far (reads what is waiting first).
int countOutput(BusWatcher& watcher, const std::string& needle);
void stopBusWatcher(BusWatcher& watcher);
