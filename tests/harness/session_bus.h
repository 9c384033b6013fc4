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
//
// A bus that goes away and comes back: start it on an address of the test's
// own (a socket path), stop it, and start it again on the same address.
//
//   startSessionBus(bus, error, "unix:path=" + folder + "/bus");
//   const std::string address = bus.address;
//   stopSessionBus(bus);
//   startSessionBus(bus, error, address);
//
// A bus that hangs: pauseSessionBus stops the daemon (SIGSTOP), so it keeps
// its connections and answers nothing; SilentBus below never answered at all.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SessionBus {
    pid_t pid = -1;       // the dbus-daemon; -1 when not running
    std::string address;  // for DBUS_SESSION_BUS_ADDRESS
};

// With listenAddress, the daemon listens there and bus.address is that
// address as given, with no server GUID in it, so clients that have it still
// reach a daemon started again on it. A socket left at its path is removed
// first.
bool startSessionBus(SessionBus& bus, std::string& error, const std::string& listenAddress = "");
// Ends the daemon, paused or not; safe on a bus that never started.
void stopSessionBus(SessionBus& bus);
// Stops (true) or resumes (false) the daemon.
void pauseSessionBus(const SessionBus& bus, bool paused);

// A Unix socket that takes connections and never writes a byte: what a client
// meets at a bus that hangs before it even says hello. Connections are
// accepted only when the test asks, and what they send is read and dropped,
// so the test can see a client come and give up.
struct SilentBus {
    int listenFd = -1;
    std::string folder;            // a private folder holding the socket
    std::string address;           // for DBUS_SESSION_BUS_ADDRESS
    std::vector<int> clients;      // accepted and still open
};

bool startSilentBus(SilentBus& bus, std::string& error);
// True once a new client connected (it is accepted); false after timeoutSeconds.
bool waitForSilentBusClient(SilentBus& bus, double timeoutSeconds);
// True once an accepted client closed its end (it is closed here too);
// false after timeoutSeconds.
bool waitForSilentBusHangUp(SilentBus& bus, double timeoutSeconds);
void stopSilentBus(SilentBus& bus);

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
