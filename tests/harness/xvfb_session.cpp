/*
 * Runs a private Xvfb server as a child process and drives a program on it with synthetic input.
 * startXvfb must succeed first: it fills the session with the child's pid and the two Xlib
 * connections that the window and input calls share, and stopXvfb undoes this. Windows are found
 * among the root's children, and conditions are awaited by polling against a steady clock. Input
 * goes out on the main connection; ping rounds then tell when the program has taken it in, their
 * answers arriving on the second connection. clickAt combines these steps.
 */
#include "tests/harness/xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartTimeoutSeconds = 20.0;
constexpr double kPollIntervalSeconds = 0.01;
// Ping answers in a row that make sure a frame was built after the input
// before them: the program's loop reads events both while it waits and just
// before it builds a frame, and answers what it read only once that read is
// done. The first answer may come from the wait, the second from the read
// just before the frame; the third then comes after that frame. A frame
// reads the pointer's position live from the server, so a move needs all
// three; a press, release or key is kept by the program until a frame takes
// it, and the frame comes before any later read of events: two do.
constexpr int kPingRoundsForAFrame = 3;
constexpr int kPingRoundsForAPress = 2;
// For a window that takes no pings: long enough for a frame on a busy machine.
constexpr double kUnpingablePauseSeconds = 0.15;

// A window may vanish between finding it and asking about it (the program
// under test exits); Xlib's default handler would end the test process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the display number Xvfb writes to the -displayfd pipe once it is ready.
bool readDisplayNumber(int fd, std::string& number) {
    const auto start = Clock::now();
    char c = 0;
    while (secondsSince(start) < kStartTimeoutSeconds) {
        // The 100 ms limit brings the loop back to its timeout check while the pipe is silent. A
        // poll that fails or times out is simply tried again.
        pollfd descriptor{fd, POLLIN, 0};
        if (poll(&descriptor, 1, 100) <= 0) continue;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return false;  // Xvfb exited
        if (c == '\n') return !number.empty();
        number += c;
    }
    return false;
}

// pid must be a child of this process, because waitpid both detects its end and reaps it. A child
// that has already exited but was not reaped is collected on the first turn.
void endProcess(pid_t pid) {
    kill(pid, SIGTERM);
    const auto start = Clock::now();
    while (secondsSince(start) < 5.0) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        pauseSeconds(kPollIntervalSeconds);
    }
    // After five seconds SIGKILL, which a process cannot catch, ends it, so the blocking waitpid
    // below can wait without a limit.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A window without a WM_NAME and one that has vanished both give "", so callers cannot tell them
// apart. Xlib allocates the name, hence the copy before XFree.
std::string windowTitle(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return "";
    std::string title = name;
    XFree(name);
    return title;
}

bool isMapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Without a window manager the program's windows are children of the root.
template <typename Visit>
void forEachTopLevelTitled(XvfbSession& session, const std::string& title, Visit visit) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The children come in stacking order, bottom first, so visit sees the lowest matching window
    // first. The list is a snapshot: a window destroyed during the walk has no title or attributes
    // left to read and is normally skipped.
    if (XQueryTree(session.display, DefaultRootWindow(session.display), &root, &parent, &children,
                   &count) == 0) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (windowTitle(session.display, children[i]) == title && isMapped(session.display, children[i])) {
            visit(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
}

// False makes the server create a name it does not know yet, so the result can be compared without
// a check for None. Atoms belong to the server, so both connections get the same value for a name.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

bool takesPings(Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    // Zero means the property could not be read, as when the window sets no WM_PROTOCOLS or is
    // gone; waitForPingRounds then falls back to a fixed pause.
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
    const Atom ping = atom(display, "_NET_WM_PING");
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == ping;
    XFree(protocols);
    return found;
}

std::vector<Window> mappedTopLevels(Display* display) {
    std::vector<Window> mapped;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return mapped;
    for (unsigned i = 0; i < count; ++i) {
        if (isMapped(display, children[i])) mapped.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return mapped;
}

// How one ping ended. waitForPingRounds goes on after Answered, counts WindowGone and NewWindow as
// success, and fails on NoAnswer alone.
enum class PingOutcome { Answered, WindowGone, NewWindow, NoAnswer };

// One _NET_WM_PING to `window`, then waits for its answer, which the client
// sends to the root window (where `answers` listens).
PingOutcome pingOnce(XvfbSession& session, Window window, bool wasMapped,
                     const std::vector<Window>& mappedBefore, double timeoutSeconds) {
    Display* display = session.display;
    // A fresh number per ping lets stale answers be told apart: if ping 7 timed out and ping 8 is
    // waiting, a late 7 is read from the queue and dropped.
    const long serial = ++session.pingSerial;
    XEvent ping;
    std::memset(&ping, 0, sizeof(ping));
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = atom(display, "WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(atom(display, "_NET_WM_PING"));
    ping.xclient.data.l[1] = serial;  // the timestamp slot, echoed back unchanged
    ping.xclient.data.l[2] = static_cast<long>(window);
    // With an empty event mask the server delivers the event to the client that created the
    // window. It queues behind the events that client was already sent, which is why an answer
    // shows those were read.
    XSendEvent(display, window, False, NoEventMask, &ping);
    XSync(display, False);

    const Atom protocols = atom(session.answers, "WM_PROTOCOLS");
    const auto start = Clock::now();
    for (;;) {
        // Empties Xlib's own queue before the poll below, which sees only the socket and would
        // miss an event already read into memory. Other root notifications are discarded here too.
        while (XPending(session.answers) > 0) {
            XEvent event;
            XNextEvent(session.answers, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                event.xclient.data.l[1] == serial) {
                return PingOutcome::Answered;
            }
        }
        XWindowAttributes attributes;
        // Being unmapped counts as gone only if the window was mapped when the rounds began;
        // otherwise a window not yet shown would end the wait at once.
        if (XGetWindowAttributes(display, window, &attributes) == 0 ||
            (wasMapped && attributes.map_state != IsViewable)) {
            return PingOutcome::WindowGone;
        }
        for (Window mapped : mappedTopLevels(display)) {
            if (std::find(mappedBefore.begin(), mappedBefore.end(), mapped) == mappedBefore.end()) {
                return PingOutcome::NewWindow;
            }
        }
        // Checked after the queue and the windows, so a timeout of 0 still gets one full look.
        if (secondsSince(start) >= timeoutSeconds) return PingOutcome::NoAnswer;
        pollfd descriptor{ConnectionNumber(session.answers), POLLIN, 0};
        // Returns early when something arrives, and after 10 ms (0.01 * 1000) at the latest,
        // because the window checks above must be repeated even if no answer comes.
        poll(&descriptor, 1, static_cast<int>(kPollIntervalSeconds * 1000));
    }
}

bool waitForPingRounds(XvfbSession& session, Window window, int rounds, double timeoutSeconds) {
    if (window == 0 || !takesPings(session.display, window)) {
        pauseSeconds(kUnpingablePauseSeconds);
        return true;
    }
    // Taken once, before the first ping, so a dialog that appears during any round is still new
    // when a later round compares.
    const std::vector<Window> mappedBefore = mappedTopLevels(session.display);
    const bool wasMapped = isMapped(session.display, window);
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        // The rounds share one time limit: with 10 seconds in total and 4 spent on the first
        // answer, the second round has 6 left.
        const double left = timeoutSeconds - secondsSince(start);
        switch (pingOnce(session, window, wasMapped, mappedBefore, left > 0.0 ? left : 0.0)) {
        case PingOutcome::Answered: break;
        case PingOutcome::WindowGone:
        case PingOutcome::NewWindow: return true;
        case PingOutcome::NoAnswer: return false;
        }
    }
    return true;
}

}  // namespace

void pauseSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool startXvfb(XvfbSession& session, std::string& error) {
    // The handler applies to the whole process, not to one connection, so it is set before the
    // first connection is opened.
    XSetErrorHandler(ignoreXError);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    // Formatted before the fork, so the child does not have to allocate memory between fork and
    // exec.
    const std::string fdText = std::to_string(pipeFds[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // The write end must survive exec for -displayfd.
        fcntl(pipeFds[1], F_SETFD, 0);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The screen size must match kXvfbScreenWidth and kXvfbScreenHeight in the header.
        // -noreset keeps the server's state, such as the resources on the root window, when its
        // last client disconnects.
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1920x1080x24",
               "+extension", "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. Exiting closes the child's write end, so the parent reads
        // end of file instead of waiting out the timeout; _exit skips the exit handlers and
        // buffered output copied from the parent.
        _exit(127);
    }
    // The parent must drop its own write end before reading, or the pipe would never report end of
    // file after Xvfb exits.
    close(pipeFds[1]);
    std::string number;
    const bool ready = readDisplayNumber(pipeFds[0], number);
    close(pipeFds[0]);
    if (!ready) {
        endProcess(pid);
        error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    session.pid = pid;
    session.displayName = ":" + number;
    session.display = XOpenDisplay(session.displayName.c_str());
    session.answers = XOpenDisplay(session.displayName.c_str());
    if (session.display == nullptr || session.answers == nullptr) {
        // One of the two connections may have opened; stopXvfb closes whichever did and ends the
        // server. It leaves displayName alone, so the message below can still use it.
        stopXvfb(session);
        error = "cannot connect to Xvfb on " + session.displayName;
        return false;
    }
    // Clients answer a ping with an event sent to the root for
    // SubstructureNotify listeners. (SubstructureRedirect would make the
    // harness a window manager: maps would wait for it.)
    XSelectInput(session.answers, DefaultRootWindow(session.answers), SubstructureNotifyMask);
    // Makes sure the selection is in force before returning, so the answer to the very first ping
    // is not missed.
    XSync(session.answers, False);
    return true;
}

void stopXvfb(XvfbSession& session) {
    // The connections are closed before the server ends, because Xlib by default exits the process
    // when it finds a connection broken. Resetting the fields makes a second call do nothing.
    for (Display** connection : {&session.display, &session.answers}) {
        if (*connection != nullptr) {
            XCloseDisplay(*connection);
            *connection = nullptr;
        }
    }
    if (session.pid > 0) {
        endProcess(session.pid);
        session.pid = -1;
    }
}

void setXResources(XvfbSession& session, const std::string& resources) {
    XChangeProperty(session.display, DefaultRootWindow(session.display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(session.display, False);
}

int countWindowsTitled(XvfbSession& session, const std::string& title) {
    int count = 0;
    forEachTopLevelTitled(session, title, [&](Window) { ++count; });
    return count;
}

Window findWindowTitled(XvfbSession& session, const std::string& title) {
    Window found = 0;
    forEachTopLevelTitled(session, title, [&](Window window) {
        // The walk cannot be stopped early, so later matches are ignored here instead.
        if (found == 0) found = window;
    });
    return found;
}

Window waitForWindow(XvfbSession& session, const std::string& title, double timeoutSeconds) {
    const auto start = Clock::now();
    // Looks before it checks the time, so even a timeout of 0 gets one try.
    do {
        if (Window window = findWindowTitled(session, title)) return window;
        pauseSeconds(kPollIntervalSeconds);
    } while (secondsSince(start) < timeoutSeconds);
    return 0;
}

bool waitForNoWindowTitled(XvfbSession& session, const std::string& title, double timeoutSeconds) {
    const auto start = Clock::now();
    do {
        if (countWindowsTitled(session, title) == 0) return true;
        pauseSeconds(kPollIntervalSeconds);
    } while (secondsSince(start) < timeoutSeconds);
    return false;
}

bool readWindowGeometry(XvfbSession& session, Window window, WindowGeometry& geometry) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(session.display, window, &attributes) == 0) return false;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    // Translating the window's own corner (0, 0) gives a position relative to the root at any
    // nesting depth, whereas the x and y in the attributes are relative to the parent.
    if (!XTranslateCoordinates(session.display, window, DefaultRootWindow(session.display), 0, 0,
                               &rootX, &rootY, &child)) {
        return false;
    }
    geometry = {rootX, rootY, attributes.width, attributes.height};
    return true;
}

bool waitForGeometry(XvfbSession& session, Window window,
                     const std::function<bool(const WindowGeometry&)>& accept,
                     double timeoutSeconds, WindowGeometry& last) {
    const auto start = Clock::now();
    do {
        // accept runs only after a successful read. If a read fails, last keeps its earlier value
        // and polling goes on until the timeout, even for a window that is gone.
        if (readWindowGeometry(session, window, last) && accept(last)) return true;
        pauseSeconds(kPollIntervalSeconds);
    } while (secondsSince(start) < timeoutSeconds);
    return false;
}

void movePointer(XvfbSession& session, int x, int y) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is generated
    // without one.
    XTestFakeMotionEvent(session.display, DefaultScreen(session.display), x, y, CurrentTime);
    XSync(session.display, False);
}

// Needs a matching releaseLeftButton: the server keeps the button down until then, and normally
// sends pointer events to the client that got the press.
void pressLeftButton(XvfbSession& session) {
    XTestFakeButtonEvent(session.display, 1, True, CurrentTime);
    XSync(session.display, False);
}

void releaseLeftButton(XvfbSession& session) {
    XTestFakeButtonEvent(session.display, 1, False, CurrentTime);
    XSync(session.display, False);
}

void clickAt(XvfbSession& session, int x, int y) {
    movePointer(session, x, y);
    // Looked up after the move and kept for all three waits, since the press itself may close the
    // window or open another over this point.
    const Window target = topLevelWindowAt(session, x, y);
    // The results of the waits are not checked, so a slow program cannot leave the button held
    // down: the release is sent in any case.
    waitForInputSeen(session, target);
    pressLeftButton(session);
    waitForPressSeen(session, target);
    releaseLeftButton(session);
    waitForPressSeen(session, target);
}

Window topLevelWindowAt(XvfbSession& session, int x, int y) {
    const Window root = DefaultRootWindow(session.display);
    Window child = 0;
    int localX = 0, localY = 0;
    // Translating from the root to itself leaves the point unchanged; the call is made for child,
    // the root's mapped child containing that point, or 0 over bare background.
    if (!XTranslateCoordinates(session.display, root, root, x, y, &localX, &localY, &child)) return 0;
    return child;
}

Window topLevelWindowWithFocus(XvfbSession& session) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(session.display, &focus, &revert);
    const Window root = DefaultRootWindow(session.display);
    if (focus == None || focus == PointerRoot || focus == root) {
        Window pointerRoot = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        XQueryPointer(session.display, root, &pointerRoot, &child, &rootX, &rootY, &winX, &winY, &mask);
        return child;
    }
    // Up to the child of the root: a client may focus a window inside its own.
    for (;;) {
        Window parent = 0, queriedRoot = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(session.display, focus, &queriedRoot, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        // With focus on a field inside a top-level window, the first turn moves up to that window
        // and the second finds the root as its parent and returns it.
        if (parent == root || parent == 0) return focus;
        focus = parent;
    }
}


void sendCloseRequest(XvfbSession& session, Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(session.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(session.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Delivers a request, not a result: the program decides whether and when to close, so callers
    // that need the window gone must wait for that separately.
    XSendEvent(session.display, window, False, NoEventMask, &event);
    XSync(session.display, False);
}

// True does not always mean an answer came: it is also returned after the fixed pause, when the
// window goes away and when a new one appears.
bool waitForInputSeen(XvfbSession& session, Window window, double timeoutSeconds) {
    return waitForPingRounds(session, window, kPingRoundsForAFrame, timeoutSeconds);
}

bool waitForPressSeen(XvfbSession& session, Window window, double timeoutSeconds) {
    return waitForPingRounds(session, window, kPingRoundsForAPress, timeoutSeconds);
}
