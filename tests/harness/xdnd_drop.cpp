/*
 * Acts as the source of an XDND drag. dropFilesOnWindow turns the paths into a URI list, makes a
 * window that owns the drag selection, sends the enter and position messages and then runs an
 * event loop: an accepting status leads to the drop message, and a finished message ends it with
 * success. The same loop answers requests for the selection, so the target can fetch its data
 * while the source waits. The source window must live until the loop ends, because the target
 * addresses its replies to it.
 */
#include "tests/harness/xdnd_drop.h"

#include <X11/Xatom.h>

#include <chrono>
#include <thread>

namespace {

constexpr long kXdndVersion = 5;

struct XdndAtoms {
    Atom selection, enter, position, status, drop, finished, leave, actionCopy, uriList, typeList;
};

XdndAtoms internAtoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return {atom("XdndSelection"), atom("XdndEnter"),    atom("XdndPosition"),   atom("XdndStatus"),
            atom("XdndDrop"),      atom("XdndFinished"), atom("XdndLeave"),      atom("XdndActionCopy"),
            atom("text/uri-list"), atom("XdndTypeList")};
}

void sendClientMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the target
    // window, whatever events that client has selected.
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Answers the target's request for the selection with the URI list.
void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, const XdndAtoms& atoms,
                            const std::string& uriList) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // A property of None tells the requestor that the conversion was refused; it stays so for
    // every target type but the URI list.
    reply.xselection.property = None;
    if (request.target == atoms.uriList) {
        // Old clients may leave the property as None; the ICCCM convention is then to use the
        // target atom as its name.
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList.data()), static_cast<int>(uriList.size()));
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

}  // namespace

std::string fileUriForDrop(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        // Without the cast, a byte above 127 could be negative where char is signed, and c >> 4
        // would index before the start of kHex. A space, 0x20, becomes "%20", and a two-byte UTF-8
        // letter becomes two escapes.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

bool dropFilesOnWindow(XvfbSession& session, Window target, int x, int y, const std::vector<std::string>& paths,
                       double timeoutSeconds, std::string& error) {
    Display* display = session.display;
    const XdndAtoms atoms = internAtoms(display);
    std::string uriList;
    // The uri-list format ends each line with CR LF, the last one included.
    for (const std::string& path : paths) uriList += fileUriForDrop(path) + "\r\n";

    // The drag source: a window of ours that owns the drag's selection.
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Ownership is settled before the first message, since the target may ask for the data as soon
    // as it knows of the drag.
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    XSync(display, False);

    // The protocol version goes in the top byte: 5 << 24 is 0x05000000. Bit 0 stays clear, meaning
    // that the offered types fit in this message's three slots, so no type list property is
    // needed.
    sendClientMessage(display, target, atoms.enter, static_cast<long>(source), kXdndVersion << 24,
                      static_cast<long>(atoms.uriList), None, None);
    // Both root coordinates share one word, x in the upper 16 bits: (300, 200) is sent as
    // 0x012C00C8. A negative y would overwrite the x half.
    sendClientMessage(display, target, atoms.position, static_cast<long>(source), 0, (x << 16) | y, CurrentTime,
                      static_cast<long>(atoms.actionCopy));

    enum class Stage { AwaitStatus, AwaitFinished } stage = Stage::AwaitStatus;
    bool ok = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        // XNextEvent blocks on an empty queue and could sleep past the deadline, so it is called
        // only when an event is waiting.
        if (!XPending(display)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XNextEvent(display, &event);
        // Handled in either stage, since a target may read the list before the drop, to decide, or
        // after it.
        if (event.type == SelectionRequest && event.xselectionrequest.owner == source) {
            answerSelectionRequest(display, event.xselectionrequest, atoms, uriList);
            continue;
        }
        // Events read here are gone from the queue, so those meant for other windows on this
        // connection are discarded during a drop.
        if (event.type != ClientMessage || event.xclient.window != source) continue;
        if (stage == Stage::AwaitStatus && event.xclient.message_type == atoms.status) {
            // Bit 0 of this word is the target's consent. On a refusal the leave message ends the
            // drag on the target's side too.
            if ((event.xclient.data.l[1] & 1) == 0) {
                sendClientMessage(display, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
                error = "the window refused the drop";
                break;
            }
            sendClientMessage(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            // The target may send further status messages; moving to the next stage keeps them
            // from causing a second drop.
            stage = Stage::AwaitFinished;
        } else if (stage == Stage::AwaitFinished && event.xclient.message_type == atoms.finished) {
            ok = true;
            break;
        }
    }
    // A refusal has set its own text already; otherwise the stage reached tells which reply did
    // not come.
    if (!ok && error.empty())
        error = stage == Stage::AwaitStatus ? "no XdndStatus from the window" : "no XdndFinished from the window";
    XDestroyWindow(display, source);
    XSync(display, False);
    return ok;
}
