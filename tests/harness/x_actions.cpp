/*
 * Plays the user at the X server and reads back what the screen shows. Keys and clicks are sent as
 * XTest events, and after each one the code waits until the program has seen it, so that the next
 * is not merged with it. Window helpers list the root's mapped children, and the waits for a
 * dialog to open or close poll that list. Pixel readings come from the root window, so they show
 * what is really visible, including whatever covers the program.
 */
#include "tests/harness/x_actions.h"

#include <X11/XKBlib.h>
#include <algorithm>
#include <cstdio>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// XSync returns only after the server has processed the event, so a following key or wait starts
// from a keyboard state that already includes this one.
void fakeKey(XvfbSession& session, KeyCode code, bool down) {
    XTestFakeKeyEvent(session.display, code, down ? True : False, CurrentTime);
    XSync(session.display, False);
}

// The keysym for one ASCII character: letters, digits and most punctuation
// have keysyms equal to their code; space is the exception that has a name.
KeySym keysymFor(char c) { return c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c)); }

}  // namespace

// Each step is seen in a frame of its own (a press and release read by the
// same frame would count once), and the waits are short enough that both
// clicks fall within a double click's time.
void doubleClickAt(XvfbSession& session, int x, int y) {
    movePointer(session, x, y);
    const Window target = topLevelWindowAt(session, x, y);
    // Lets the program take in the new pointer position before the first press arrives.
    waitForInputSeen(session, target);
    for (int i = 0; i < 2; ++i) {
        pressLeftButton(session);
        waitForPressSeen(session, target);
        releaseLeftButton(session);
        waitForPressSeen(session, target);
    }
}

void typeText(XvfbSession& session, const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(session.display, XK_Shift_L);
    for (char c : text) {
        const KeySym sym = keysymFor(c);
        const KeyCode code = XKeysymToKeycode(session.display, sym);
        // No key on the map gives this character, so it is skipped and the rest of the text is
        // still typed.
        if (code == 0)
            continue;
        // Column 0 of the map is the unshifted symbol; anything else needs shift.
        const bool needShift = XkbKeycodeToKeysym(session.display, code, 0, 0) != sym;
        // For 'A' the key's column 0 holds 'a', which differs, so Shift goes down first and comes
        // up last; for 'a' the two are equal and the key is sent alone.
        if (needShift)
            fakeKey(session, shift, true);
        fakeKey(session, code, true);
        fakeKey(session, code, false);
        if (needShift)
            fakeKey(session, shift, false);
        // The focus is looked up again for each character, since a key may have opened or closed a
        // window.
        waitForPressSeen(session, topLevelWindowWithFocus(session));
    }
}

void pressKey(XvfbSession& session, const char* keysymName, bool control) {
    const KeyCode ctrl = XKeysymToKeycode(session.display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(session.display, XStringToKeysym(keysymName));
    // An unknown name gives no keysym and so key code 0; the function then returns without
    // pressing or waiting.
    if (code == 0)
        return;
    if (control)
        fakeKey(session, ctrl, true);
    fakeKey(session, code, true);
    fakeKey(session, code, false);
    if (control)
        fakeKey(session, ctrl, false);
    waitForPressSeen(session, topLevelWindowWithFocus(session));
}

void focusWindow(XvfbSession& session, Window window) {
    // The window has to be viewable, or the server answers with a BadMatch error. If it is
    // unmapped later, the focus goes to its parent.
    XSetInputFocus(session.display, window, RevertToParent, CurrentTime);
    XSync(session.display, False);
}

std::vector<Window> mappedTopLevelWindows(XvfbSession& session) {
    std::vector<Window> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(session.display, DefaultRootWindow(session.display), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // IsViewable leaves out unmapped children, and the class test leaves out InputOnly
        // windows, which have no pixels.
        if (XGetWindowAttributes(session.display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.c_class == InputOutput)
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

// Take `before` ahead of the action that opens the window, or the new window may already be in it.
// There are 200 rounds of 0.05 seconds, and the first round with a match decides: a larger window
// that appears later is not considered.
Window waitForNewLargeWindow(XvfbSession& session, const std::vector<Window>& before) {
    for (int i = 0; i < 200; ++i) {
        pauseSeconds(0.05);
        Window found = 0;
        // The area must be above 10000 pixels: 100 by 100 is passed over, 101 by 100 counts.
        // Raising the limit with each match leaves the largest.
        int largest = 100 * 100;
        for (Window w : mappedTopLevelWindows(session)) {
            WindowGeometry g;
            if (std::find(before.begin(), before.end(), w) == before.end() && readWindowGeometry(session, w, g) &&
                g.width * g.height > largest) {
                largest = g.width * g.height;
                found = w;
            }
        }
        if (found != 0) return found;
    }
    return 0;
}

bool waitForWindowGone(XvfbSession& session, Window window, double timeoutSeconds) {
    // Only the pauses are counted, not the time the queries take, so the real wait can be somewhat
    // longer. A window that was merely unmapped counts as gone, as does a destroyed one.
    for (double waited = 0; waited < timeoutSeconds; waited += 0.05) {
        const std::vector<Window> open = mappedTopLevelWindows(session);
        if (std::find(open.begin(), open.end(), window) == open.end()) return true;
        pauseSeconds(0.05);
    }
    return false;
}

std::vector<Rgb> readScreenPixels(XvfbSession& session, int x, int y, int width, int height) {
    std::vector<Rgb> pixels;
    // The rectangle must lie within the root window; the server rejects one that reaches outside
    // it.
    XImage* image = XGetImage(session.display, DefaultRootWindow(session.display), x, y,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8040
            // becomes 255, 128, 64.
            pixels.push_back(Rgb{static_cast<uint8_t>((p >> 16) & 0xff), static_cast<uint8_t>((p >> 8) & 0xff),
                                 static_cast<uint8_t>(p & 0xff)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

int countDifferentPixels(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size()) return -1;
    int different = 0;
    // A pixel counts once however many channels differ: (10, 20, 30) against (11, 25, 30) adds 1.
    for (size_t i = 0; i < a.size(); ++i)
        different += a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b;
    return different;
}

void unmapWindowPlainly(XvfbSession& session, Window window) {
    XUnmapWindow(session.display, window);
    XFlush(session.display);
}

void iconifyWindow(XvfbSession& session, Window window) {
    Display* d = session.display;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    // ICCCM: the state, then the icon window (none).
    const long state[2] = {IconicState, None};
    // The property is written before the unmap, and the server keeps that order, so the program
    // can already read IconicState when it learns that its window is gone.
    XChangeProperty(d, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    unmapWindowPlainly(session, window);
}

void mapWindowAgain(XvfbSession& session, Window window) {
    XMapWindow(session.display, window);
    XFlush(session.display);
}

Window coverScreen(XvfbSession& session) {
    Display* d = session.display;
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from framing or moving the cover, and the server
    // paints the background pixel by itself, so no expose events need handling.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window cover =
        XCreateWindow(d, DefaultRootWindow(d), 0, 0, kXvfbScreenWidth, kXvfbScreenHeight, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, cover);
    XSync(d, False);
    return cover;
}

void uncoverScreen(XvfbSession& session, Window cover) {
    XDestroyWindow(session.display, cover);
    XSync(session.display, False);
}

bool writePpm(const std::string& path, const std::vector<Rgb>& pixels, int width, int height) {
    // Checked before the file is opened, so a wrong size does not create or empty a file.
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    // Rgb is three bytes without padding, which is exactly the pixel layout of P6, so the vector
    // is written as it stands; another field in Rgb would break the picture.
    const bool ok = std::fwrite(pixels.data(), sizeof(Rgb), pixels.size(), file) == pixels.size();
    // fclose comes first so that the file is closed even after a short write; its result also
    // reports data that could not be flushed.
    return std::fclose(file) == 0 && ok;
}
