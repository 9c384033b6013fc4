/*
 * Runs a window manager as a child process of the test and asks the X server what it has done.
 * startWindowManager forks the program with a private home folder and polls the root window until
 * a manager has announced itself; the process id and folder it stores in WindowManager are what
 * stopWindowManager later signals, reaps and deletes. The other functions read what the manager
 * leaves on the display: the features it lists, its answer to a message, and the client window
 * somewhere inside its frame.
 */
#include "tests/harness/window_manager.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/harness/tessra_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPollIntervalSeconds = 0.01;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The single window a property of type WINDOW holds, or 0.
Window windowProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    // The length 1 is in 32-bit units, enough for one window id. An absent property still returns
    // Success, with type None, so the type test below is what rejects it.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) != Success) {
        return 0;
    }
    Window value = 0;
    // Xlib hands back format 32 items as unsigned longs, even where a long has 64 bits, so the
    // cast must not be to a 32-bit type.
    if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
        value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return value;
}

// The root property alone could be left over from a manager that has ended, so the window it names
// must carry the same property pointing back at itself.
bool windowManagerRunning(Display* display) {
    const Window check = windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    return check != 0 && windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// Compares the whole WM_NAME, case included; a window without a name does not match.
bool titled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// Depth first below `window`, the first mapped window with the title.
Window findTitledBelow(Display* display, Window window, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        // A child with the right title that is not viewable does not end the search: the else
        // branch still looks among its own children.
        if (titled(display, children[i], title) && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = children[i];
        } else {
            found = findTitledBelow(display, children[i], title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

bool startWindowManager(XvfbSession& session, const std::string& program, const std::vector<std::string>& arguments,
                        WindowManager& manager, std::string& error, double timeoutSeconds) {
    manager.homeDir = makeTempDir("tessra-wm-");
    if (manager.homeDir.empty()) {
        error = "cannot make a folder for the window manager";
        return false;
    }
    // Built before fork: only exec-safe calls after it.
    const std::string home = manager.homeDir;
    // This is the child's whole environment: nothing of the test's own settings is passed on, so
    // the user's configuration cannot change how the manager behaves.
    std::vector<std::string> environment = {"DISPLAY=" + session.displayName, "HOME=" + home,
                                            "XDG_CONFIG_HOME=" + home + "/config",
                                            "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                            "PATH=/usr/bin:/bin"};
    // envp and argv point into the strings of environment and words, so neither vector may be
    // changed once its pointers are taken. Both arrays end with the null pointer that execve
    // needs.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // execve does not search PATH, so program has to be a path to the file. It returns only on
        // failure; _exit then ends the child without running the exit handlers or flushing the
        // stdio buffers copied from the test.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    manager.pid = pid;
    const auto start = Clock::now();
    while (!windowManagerRunning(session.display)) {
        // A program that could not be started also ends up here, through its exit status 127.
        // waitpid has reaped the child by now, so pid is cleared first: stopWindowManager then
        // only deletes the folder and does not signal a process id the system may have given to
        // another process.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            manager.pid = -1;
            stopWindowManager(manager);
            error = program + " exited before it managed the screen";
            return false;
        }
        if (secondsSince(start) >= timeoutSeconds) {
            // Here the child is still running and pid is still set, so this call ends it as well
            // as deleting its folder.
            stopWindowManager(manager);
            error = program + " did not set _NET_SUPPORTING_WM_CHECK in time";
            return false;
        }
        pauseSeconds(kPollIntervalSeconds);
    }
    return true;
}

// Asks with SIGTERM first and polls for up to five seconds, then uses SIGKILL and a blocking wait,
// so the child does not stay behind as a zombie. Both fields are reset, which makes a second call
// do nothing.
void stopWindowManager(WindowManager& manager) {
    if (manager.pid > 0) {
        kill(manager.pid, SIGTERM);
        const auto start = Clock::now();
        while (waitpid(manager.pid, nullptr, WNOHANG) != manager.pid) {
            if (secondsSince(start) >= 5.0) {
                kill(manager.pid, SIGKILL);
                waitpid(manager.pid, nullptr, 0);
                break;
            }
            pauseSeconds(kPollIntervalSeconds);
        }
        manager.pid = -1;
    }
    // Deleted only after the process has been dealt with, since a running manager could write new
    // files into the folder. Errors from the removal are dropped.
    if (!manager.homeDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(manager.homeDir, ignored);
        manager.homeDir.clear();
    }
}

bool windowManagerSupports(XvfbSession& session, const char* name) {
    Display* display = session.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 atoms are read; a feature listed after those
    // would not be found.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0,
                           4096, False, XA_ATOM, &type, &format, &count, &after, &data) != Success) {
        return false;
    }
    const Atom wanted = XInternAtom(display, name, False);
    bool found = false;
    if (data != nullptr && type == XA_ATOM && format == 32) {
        const unsigned long* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    if (data != nullptr) XFree(data);
    return found;
}

// The probe window is new and has no properties, so frame extents appearing on it can only be the
// answer to this request. It is not mapped, and the manager is asked through a message alone.
bool waitForWindowManagerRoundTrip(XvfbSession& session, double timeoutSeconds) {
    Display* display = session.display;
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request;
    std::memset(&request, 0, sizeof(request));
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Sent to the root with the substructure masks, because the manager is the client that selects
    // those events there; the probe is named only inside the message.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSync(display, False);
    bool answered = false;
    const auto start = Clock::now();
    while (!answered && secondsSince(start) < timeoutSeconds) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Only the presence of the property matters: a type other than None means it was set, and
        // the four extents themselves are not looked at.
        answered = XGetWindowProperty(display, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data) == Success &&
                   type != None;
        if (data != nullptr) XFree(data);
        if (!answered) pauseSeconds(kPollIntervalSeconds);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

Window waitForClientWindow(XvfbSession& session, const std::string& title, double timeoutSeconds) {
    const auto start = Clock::now();
    // The search runs before the clock is checked, so a window already there is found even with a
    // timeout of zero. Each round walks the whole tree again, because the manager may move the
    // window into a frame between rounds.
    do {
        if (Window window = findTitledBelow(session.display, DefaultRootWindow(session.display), title))
            return window;
        pauseSeconds(kPollIntervalSeconds);
    } while (secondsSince(start) < timeoutSeconds);
    return 0;
}
