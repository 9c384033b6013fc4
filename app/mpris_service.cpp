#include "app/mpris_service.h"

#include <GLFW/glfw3.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/mpris_values.h"
#include "app/player_session.h"
#include "audio/player_intents.h"
#include "base/message_log.h"

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.tessra";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr const char* kNoBusLine = "No session bus; media keys and desktop controls are off.";
constexpr const char* kNameTakenLine =
    "Another program holds org.mpris.MediaPlayer2.tessra; media keys and desktop controls are off.";
constexpr const char* kBusLostLine = "Session bus lost; media keys are off.";
constexpr const char* kBusBackLine = "On the session bus; media keys and desktop controls are on.";

// A bus that takes the connection but never answers must not hold the
// service up for longer than this: the connect (and its Hello) is cancelled
// then, and so is a name request that has had no answer.
constexpr guint kConnectLimitMs = 5000;
constexpr int kNameRequestLimitMs = 5000;
// While there is no bus, the bus thread tries again after this long, twice as
// long after each failure up to the longest, and from the shortest again once
// it was connected. A restarted bus is found within seconds; no bus at all
// costs one wake a minute.
constexpr guint kRetryFirstMs = 2000;
constexpr guint kRetryLongestMs = 60000;
// Calls waiting for the program thread. A client that sends faster than the
// program thread answers (or a program thread that is stuck) gets
// LimitsExceeded for the rest rather than growing the queue without end.
constexpr size_t kMaxWaitingCalls = 256;
// At stop: how long the last replies may take to leave, and the close (or a
// connect in flight) to be done. A bus that does not read (a stopped daemon,
// a full socket) gets no longer than these.
constexpr guint kFlushLimitMs = 200;
constexpr guint kCloseLimitMs = 200;
// Bounds the running of what is left on the context at stop.
constexpr int kMaxShutdownIterations = 100;

// Property getters and setters are left to the method handler (no get/set
// functions in the vtable), so that they too run on the program thread and
// read the player as it is at that moment.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

const char* const kRootProperties[] = {"CanQuit",      "CanRaise",            "HasTrackList",      "Identity",
                                       "DesktopEntry", "SupportedUriSchemes", "SupportedMimeTypes"};
const char* const kPlayerProperties[] = {"PlaybackStatus", "LoopStatus", "Rate",       "Shuffle",   "Metadata",
                                         "Volume",         "Position",   "MinimumRate", "MaximumRate",
                                         "CanGoNext",      "CanGoPrevious", "CanPlay", "CanPause",  "CanSeek",
                                         "CanControl"};

// ---- State --------------------------------------------------------------------------

enum class BusEventKind { Call, Line };

// What the bus thread hands to the program thread.
struct BusEvent {
    BusEventKind kind;
    GDBusMethodInvocation* invocation;  // Call: owned until answered
    const char* line;                   // Line: a static string to log
};

// The bus thread's connection, as a state machine:
//   Waiting    no connection; `retry` (if set) starts the next attempt
//   Connecting the connect runs; done -> Connected, failed or out of time
//              (`connectLimit`) -> Waiting
//   Connected  the objects are registered and the name is asked for or held;
//              "closed", or a name request the bus does not answer -> Waiting
// Every way into Waiting sets `retry`, except at stop.
enum class LinkState { Waiting, Connecting, Connected };

// Bus thread only (the program thread resets it after the bus thread ended).
struct BusLink {
    LinkState state = LinkState::Waiting;
    GDBusConnection* connection = nullptr;  // Connected: our reference
    GCancellable* cancellable = nullptr;    // the connect, or the name request, in flight
    GSource* connectLimit = nullptr;        // Connecting: cancels the connect when it fires
    GSource* retry = nullptr;               // Waiting: starts the next connect when it fires
    guint retryMs = kRetryFirstMs;          // the wait before the next attempt after this one fails
    guint rootRegistration = 0;
    guint playerRegistration = 0;
    guint nameLostSubscription = 0;
    gulong closedHandler = 0;
    bool offLogged = false;        // the last line about the bus said media keys are off
    bool nameTakenLogged = false;  // on this connection
    bool flushDone = false;        // at stop: the last replies left
    bool closeDone = false;        // at stop: the connection is closed
};

struct MprisService {
    // Program thread; set by start, cleared by stop.
    bool running = false;
    GLFWwindow* window = nullptr;
    MprisSnapshot announced;           // what the bus was last told
    double announcedAtSeconds = 0.0;   // glfwGetTime of that snapshot
    // The program thread's reference to `sharedConnection` as it last saw it:
    // the signals go out on it. Null while there is no bus.
    GDBusConnection* connection = nullptr;
    std::thread busThread;

    // Made by start before the bus thread runs and freed by stop after it
    // ended; in between only read. The context is iterated by the bus thread
    // only.
    GDBusNodeInfo* node = nullptr;
    GMainContext* context = nullptr;
    std::string addressVariable;  // DBUS_SESSION_BUS_ADDRESS; "" when unset
    std::string runtimeBusPath;   // $XDG_RUNTIME_DIR/bus; "" without XDG_RUNTIME_DIR

    std::atomic<bool> stopping{false};  // set by the program thread, read by the bus thread

    BusLink link;  // bus thread only

    // Shared, guarded by queueLock.
    std::mutex queueLock;
    std::vector<BusEvent> queue;  // filled by the bus thread, drained by the program thread
    size_t waitingCalls = 0;      // the Call events in `queue`; at most kMaxWaitingCalls
    // The bus thread's connection while Connected, a reference of its own; else null.
    GDBusConnection* sharedConnection = nullptr;
};

MprisService gService;

// ---- Bus thread: the queue ------------------------------------------------------

void wakeProgramThread() {
    // The frame loop may sleep for a quarter second; the call runs at once.
    if (!gService.stopping.load()) glfwPostEmptyEvent();
}

void postLine(const char* line) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        wasEmpty = gService.queue.empty();
        gService.queue.push_back({BusEventKind::Line, nullptr, line});
    }
    // A loop that has not yet taken what is queued was woken already.
    if (wasEmpty) wakeProgramThread();
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
    bool full = false;
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        full = gService.waitingCalls >= kMaxWaitingCalls;
        if (!full) {
            wasEmpty = gService.queue.empty();
            gService.queue.push_back({BusEventKind::Call, invocation, nullptr});
            ++gService.waitingCalls;
        }
    }
    if (full) {
        g_dbus_method_invocation_return_dbus_error(invocation, kLimitsExceeded, "Tessra is busy");
        return;
    }
    if (wasEmpty) wakeProgramThread();
}

// Answers, with an error, the calls the program thread will not run, so their
// callers do not wait for a timeout. Lines stay for the program thread.
void refuseWaitingCalls() {
    std::vector<BusEvent> calls;
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        auto firstCall = std::stable_partition(gService.queue.begin(), gService.queue.end(),
                                               [](const BusEvent& e) { return e.kind == BusEventKind::Line; });
        calls.assign(firstCall, gService.queue.end());
        gService.queue.erase(firstCall, gService.queue.end());
        gService.waitingCalls = 0;
    }
    for (const BusEvent& call : calls)
        g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "Tessra is closing");
}

void publishConnection(GDBusConnection* connection) {
    GDBusConnection* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        previous = gService.sharedConnection;
        gService.sharedConnection = connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr;
    }
    if (previous != nullptr) g_object_unref(previous);
}

// ---- Bus thread: connecting ---------------------------------------------------------

GSource* addTimeout(guint ms, GSourceFunc function) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, function, nullptr, nullptr);
    g_source_attach(source, gService.context);
    return source;
}

void dropSource(GSource*& source) {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// Logs `line` unless the log already says media keys are off.
void noteOff(const char* line) {
    if (gService.link.offLogged) return;
    gService.link.offLogged = true;
    postLine(line);
}

// The session bus's address, or "" when there is none. Deliberately not
// GLib's own lookup: that may start a bus of its own (X11 autolaunch), which
// would outlive Tessra. Looked at anew for every attempt, as the runtime
// folder's socket may come and go.
std::string sessionBusAddress() {
    if (!gService.addressVariable.empty()) return gService.addressVariable;
    if (gService.runtimeBusPath.empty()) return "";
    struct stat info {};
    if (stat(gService.runtimeBusPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
    gchar* escaped = g_dbus_address_escape_value(gService.runtimeBusPath.c_str());
    const std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

void tryConnect();

gboolean onRetry(gpointer) {
    dropSource(gService.link.retry);
    tryConnect();
    return G_SOURCE_REMOVE;
}

void waitAndRetry() {
    BusLink& link = gService.link;
    link.state = LinkState::Waiting;
    if (gService.stopping.load()) return;
    dropSource(link.retry);
    link.retry = addTimeout(link.retryMs, onRetry);
    link.retryMs = std::min(link.retryMs * 2, kRetryLongestMs);
}

void connectFailed() {
    noteOff(kNoBusLine);
    waitAndRetry();
}

// Undoes what attach() did and hands back the connection, still open, or
// null when there was none.
GDBusConnection* detach() {
    BusLink& link = gService.link;
    GDBusConnection* connection = link.connection;
    if (connection == nullptr) return nullptr;
    if (link.closedHandler != 0) g_signal_handler_disconnect(connection, link.closedHandler);
    if (link.nameLostSubscription != 0) g_dbus_connection_signal_unsubscribe(connection, link.nameLostSubscription);
    if (link.playerRegistration != 0) g_dbus_connection_unregister_object(connection, link.playerRegistration);
    if (link.rootRegistration != 0) g_dbus_connection_unregister_object(connection, link.rootRegistration);
    if (link.cancellable != nullptr) g_cancellable_cancel(link.cancellable);
    g_clear_object(&link.cancellable);
    publishConnection(nullptr);
    link.closedHandler = 0;
    link.nameLostSubscription = link.playerRegistration = link.rootRegistration = 0;
    link.connection = nullptr;
    return connection;
}

// Closes without waiting; the bus frees the name when the socket closes.
void closeAndRelease(GDBusConnection* connection) {
    if (!g_dbus_connection_is_closed(connection)) g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
}

void onClosed(GDBusConnection*, gboolean, GError*, gpointer) {
    g_object_unref(detach());
    gService.link.offLogged = true;
    postLine(kBusLostLine);
    waitAndRetry();
}

void nameTaken() {
    BusLink& link = gService.link;
    if (link.nameTakenLogged) return;
    link.nameTakenLogged = true;
    link.offLogged = true;
    postLine(kNameTakenLine);
}

void onNameLost(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer) {
    nameTaken();
}

void nameAcquired() {
    BusLink& link = gService.link;
    if (link.offLogged) postLine(kBusBackLine);
    link.offLogged = false;
    // With no queueing and no replacement allowed the bus takes the name
    // back only from a connection that ends, but should it, say so.
    link.nameLostSubscription = g_dbus_connection_signal_subscribe(
        link.connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameLost", "/org/freedesktop/DBus",
        kBusName, G_DBUS_SIGNAL_FLAGS_NONE, onNameLost, nullptr, nullptr);
}

void onNameReply(GObject* source, GAsyncResult* result, gpointer) {
    GDBusConnection* connection = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    BusLink& link = gService.link;
    // A reply for a connection given up on, or one that has just closed:
    // "closed" says what happened.
    if (cancelled || connection != link.connection || g_dbus_connection_is_closed(connection)) {
        if (reply != nullptr) g_variant_unref(reply);
        return;
    }
    g_clear_object(&link.cancellable);
    if (reply == nullptr) {
        // The bus took the connection but does not answer: as good as none.
        closeAndRelease(detach());
        connectFailed();
        return;
    }
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    constexpr guint32 kPrimaryOwner = 1;
    constexpr guint32 kAlreadyOwner = 4;
    if (code == kPrimaryOwner || code == kAlreadyOwner) nameAcquired();
    else nameTaken();
}

void requestName() {
    BusLink& link = gService.link;
    constexpr guint32 kDoNotQueue = 4;
    link.cancellable = g_cancellable_new();
    g_dbus_connection_call(link.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", kBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kNameRequestLimitMs, link.cancellable, onNameReply, nullptr);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

// The objects answer on the context that is the thread's default while they
// are registered: this thread's.
bool registerObjects() {
    BusLink& link = gService.link;
    GDBusInterfaceInfo* root = g_dbus_node_info_lookup_interface(gService.node, kRootInterface);
    GDBusInterfaceInfo* player = g_dbus_node_info_lookup_interface(gService.node, kPlayerInterface);
    link.rootRegistration =
        g_dbus_connection_register_object(link.connection, kObjectPath, root, &kVTable, nullptr, nullptr, nullptr);
    link.playerRegistration =
        g_dbus_connection_register_object(link.connection, kObjectPath, player, &kVTable, nullptr, nullptr, nullptr);
    return link.rootRegistration != 0 && link.playerRegistration != 0;
}

void attach(GDBusConnection* connection) {
    BusLink& link = gService.link;
    link.connection = connection;
    link.state = LinkState::Connected;
    link.nameTakenLogged = false;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    link.closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(onClosed), nullptr);
    if (!registerObjects()) {
        closeAndRelease(detach());
        connectFailed();
        return;
    }
    link.retryMs = kRetryFirstMs;
    publishConnection(connection);
    requestName();
}

void onConnected(GObject*, GAsyncResult* result, gpointer) {
    BusLink& link = gService.link;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    dropSource(link.connectLimit);
    g_clear_object(&link.cancellable);
    if (gService.stopping.load()) {
        // A bus that was not there is still worth the line; one given up on
        // for the stop is not known to be missing.
        link.state = LinkState::Waiting;
        if (connection != nullptr) closeAndRelease(connection);
        else if (!cancelled) noteOff(kNoBusLine);
    } else if (connection == nullptr) {
        connectFailed();
    } else {
        attach(connection);
    }
}

gboolean onConnectLimit(gpointer) {
    dropSource(gService.link.connectLimit);
    g_cancellable_cancel(gService.link.cancellable);  // onConnected follows, with "cancelled"
    return G_SOURCE_REMOVE;
}

void tryConnect() {
    BusLink& link = gService.link;
    const std::string address = sessionBusAddress();
    if (address.empty()) {
        connectFailed();
        return;
    }
    link.state = LinkState::Connecting;
    link.cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(address.c_str(),
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, link.cancellable, onConnected, nullptr);
    link.connectLimit = addTimeout(kConnectLimitMs, onConnectLimit);
}

// ---- Bus thread: leaving ----------------------------------------------------------

// Runs the context until `done` or until limitMs pass.
template <typename Done>
void iterateUntil(Done done, guint limitMs) {
    bool timedOut = false;
    GSource* limit = g_timeout_source_new(limitMs);
    g_source_set_callback(
        limit, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(limit, gService.context);
    while (!done() && !timedOut) g_main_context_iteration(gService.context, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
}

// Runs what is ready on the context (calls on their way in, GDBus's own
// clean-up), bounded.
void drainContext() {
    for (int i = 0; i < kMaxShutdownIterations && g_main_context_iteration(gService.context, FALSE); ++i) {
    }
}

// Leaves the bus in bounded time: a connect in flight is cancelled; an open
// connection gets the objects unregistered, the calls still waiting refused,
// a moment for those replies to leave, and is closed. The bus frees the name
// when the connection closes, so it is not released with a call of its own (a
// bus that does not answer would hold that call up for GDBus's 25 s).
void leaveBus() {
    BusLink& link = gService.link;
    dropSource(link.retry);
    if (link.state == LinkState::Connecting) {
        g_cancellable_cancel(link.cancellable);
        iterateUntil([&] { return link.state != LinkState::Connecting; }, kCloseLimitMs);
        dropSource(link.connectLimit);
    }
    GDBusConnection* connection = detach();
    drainContext();
    refuseWaitingCalls();
    if (connection != nullptr && !g_dbus_connection_is_closed(connection)) {
        link.flushDone = false;
        g_dbus_connection_flush(
            connection, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
                g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
                gService.link.flushDone = true;
            }, nullptr);
        iterateUntil([&] { return link.flushDone; }, kFlushLimitMs);
        link.closeDone = false;
        g_dbus_connection_close(
            connection, nullptr, [](GObject* source, GAsyncResult* result, gpointer) {
                g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
                gService.link.closeDone = true;
            }, nullptr);
        iterateUntil([&] { return link.closeDone; }, kCloseLimitMs);
    }
    if (connection != nullptr) g_object_unref(connection);
    drainContext();
}

void runBusThread() {
    g_main_context_push_thread_default(gService.context);
    tryConnect();
    while (!gService.stopping.load()) g_main_context_iteration(gService.context, TRUE);
    leaveBus();
    g_main_context_pop_thread_default(gService.context);
}

// ---- Program thread: values -------------------------------------------------------

MprisSnapshot currentSnapshot() { return mprisSnapshotOf(playerState()); }

GVariant* stringArray(std::initializer_list<const char*> items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const char* item : items) g_variant_builder_add(&builder, "s", item);
    return g_variant_builder_end(&builder);
}

GVariant* metadataOf(const MprisSnapshot& s) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (!s.trackId.empty()) {
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(s.trackId.c_str()));
        if (s.lengthUs > 0) g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(s.lengthUs));
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(s.title.c_str()));
        if (!s.url.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:url", g_variant_new_string(s.url.c_str()));
        if (!s.artist.empty()) {
            const char* artists[] = {s.artist.c_str()};
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        }
        if (!s.album.empty())
            g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(s.album.c_str()));
        if (s.trackNumber > 0)
            g_variant_builder_add(&builder, "{sv}", "xesam:trackNumber", g_variant_new_int32(s.trackNumber));
        if (!s.artUrl.empty())
            g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(s.artUrl.c_str()));
    }
    return g_variant_builder_end(&builder);
}

// A floating reference to the property's value; null for a name not exported.
GVariant* rootProperty(const std::string& name) {
    if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
    if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "Identity") return g_variant_new_string("Tessra");
    if (name == "DesktopEntry") return g_variant_new_string("tessra");
    if (name == "SupportedUriSchemes") return stringArray({"file"});
    if (name == "SupportedMimeTypes")
        return stringArray({"audio/mpeg", "audio/wav", "audio/x-wav", "audio/flac", "audio/ogg", "audio/x-vorbis+ogg",
                            "audio/x-opus+ogg"});
    return nullptr;
}

GVariant* playerProperty(const std::string& name, const MprisSnapshot& s) {
    if (name == "PlaybackStatus") return g_variant_new_string(mprisPlaybackName(s.playback));
    if (name == "LoopStatus") return g_variant_new_string(mprisLoopName(s.loop));
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Shuffle") return g_variant_new_boolean(s.shuffle);
    if (name == "Metadata") return metadataOf(s);
    if (name == "Volume") return g_variant_new_double(s.volume);
    if (name == "Position") return g_variant_new_int64(s.positionUs);
    if (name == "CanGoNext") return g_variant_new_boolean(s.canGoNext);
    if (name == "CanGoPrevious") return g_variant_new_boolean(s.canGoPrevious);
    if (name == "CanPlay") return g_variant_new_boolean(s.canPlay);
    if (name == "CanPause") return g_variant_new_boolean(s.canPause);
    if (name == "CanSeek") return g_variant_new_boolean(s.canSeek);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

GVariant* interfaceProperty(const std::string& interface, const std::string& name) {
    if (interface == kRootInterface) return rootProperty(name);
    if (interface == kPlayerInterface) return playerProperty(name, currentSnapshot());
    return nullptr;
}

// ---- Program thread: signals ------------------------------------------------------

// Both send nothing while there is no bus.
void emitSeeked(int64_t positionUs) {
    if (gService.connection == nullptr) return;
    g_dbus_connection_emit_signal(gService.connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", positionUs), nullptr);
}

void emitPropertiesChanged(const std::vector<const char*>& names, const MprisSnapshot& s) {
    if (gService.connection == nullptr) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, playerProperty(name, s));
    g_dbus_connection_emit_signal(gService.connection, nullptr, kObjectPath, kPropertiesInterface,
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}

// ---- Program thread: requests -----------------------------------------------------

// Tells the bus where a seek landed, and notes that it was told.
void announceSeek(uint32_t ms) {
    emitSeeked(int64_t{ms} * 1000);
    // Announced here; the next snapshot must not take it for a jump of its own.
    gService.announced.positionUs = int64_t{ms} * 1000;
    gService.announcedAtSeconds = glfwGetTime();
}

void applySeek(const MprisSeek& seek) {
    if (seek.kind != MprisSeek::Kind::SeekTo) return;
    playerSeekMs(seek.ms);
    announceSeek(seek.ms);
}

// Seek by an offset in microseconds: the player's rule keeps it within the
// track (past the end lands on the end, as the Right key does).
void seekBy(int64_t offsetUs) {
    uint32_t landedMs = 0;
    if (playerSeekBy(offsetUs / 1000, &landedMs)) announceSeek(landedMs);
}

void setLoopStatus(const std::string& name, GDBusMethodInvocation* invocation) {
    MprisLoop wanted = MprisLoop::None;
    if (!parseMprisLoop(name, wanted)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs,
                                                   "LoopStatus is None, Track or Playlist");
        return;
    }
    playerSetLoopMode(wanted);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void setProperty(GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* interface = nullptr;
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &interface, &name, &value);
    const std::string property = name;
    // Type and access were checked against the introspection data already.
    if (property == "LoopStatus") {
        setLoopStatus(g_variant_get_string(value, nullptr), invocation);
    } else if (property == "Shuffle") {
        playerSetShuffle(g_variant_get_boolean(value) != FALSE);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (property == "Volume") {
        playerSetVolume(static_cast<float>(g_variant_get_double(value)));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Rate: 1.0 is the only rate there is; others are ignored, as asked of a player.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    g_variant_unref(value);
}

void answerProperties(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "Get") {
        const gchar* interface = nullptr;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(&s&s)", &interface, &name);
        GVariant* value = interfaceProperty(interface, name);
        if (value == nullptr) {
            g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, "No such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (method == "GetAll") {
        const gchar* interface = nullptr;
        g_variant_get(parameters, "(&s)", &interface);
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
        const std::string which = interface;
        if (which == kRootInterface) {
            for (const char* name : kRootProperties) g_variant_builder_add(&all, "{sv}", name, rootProperty(name));
        } else if (which == kPlayerInterface) {
            const MprisSnapshot s = currentSnapshot();
            for (const char* name : kPlayerProperties)
                g_variant_builder_add(&all, "{sv}", name, playerProperty(name, s));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    } else {
        setProperty(parameters, invocation);
    }
}

void openUri(GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    std::string path;
    if (!localPathOfUri(uri, path)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kNotSupported, "Only local file:// URIs open");
        return;
    }
    // A drop can only name a file that exists; a URI can name anything.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, "No such file");
        return;
    }
    playerOpenFiles({path});
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void answerPlayer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "Play") playerResume();
    else if (method == "Pause") playerPause();
    else if (method == "PlayPause") playerPlayPause();
    else if (method == "Stop") playerStop();
    else if (method == "Next") playerNext();
    else if (method == "Previous") playerPrevious();
    else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        seekBy(offset);
    } else if (method == "SetPosition") {
        const gchar* trackId = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &trackId, &position);
        applySeek(mprisSetPosition(currentSnapshot(), trackId, position));
    } else if (method == "OpenUri") {
        openUri(parameters, invocation);
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void answer(GDBusMethodInvocation* invocation) {
    const std::string interface = g_dbus_method_invocation_get_interface_name(invocation);
    const std::string method = g_dbus_method_invocation_get_method_name(invocation);
    GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
    if (interface == kPropertiesInterface) {
        answerProperties(method, parameters, invocation);
    } else if (interface == kPlayerInterface) {
        answerPlayer(method, parameters, invocation);
    } else if (method == "Raise") {
        raiseMainWindow();
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "Quit") {
        // The same way out as the window's close button.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        glfwSetWindowShouldClose(gService.window, GLFW_TRUE);
        glfwPostEmptyEvent();  // an idle loop would otherwise see it only at its next timeout
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, kNotSupported, "No such method");
    }
}


// ---- Program thread: start, update and stop ---------------------------------------

std::vector<BusEvent> takeQueue() {
    std::vector<BusEvent> events;
    std::lock_guard<std::mutex> lock(gService.queueLock);
    events.swap(gService.queue);
    gService.waitingCalls = 0;
    return events;
}

// Takes a reference to the bus thread's current connection, when it changed.
void followConnection() {
    GDBusConnection* current = nullptr;
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        if (gService.sharedConnection == gService.connection) return;
        if (gService.sharedConnection != nullptr) current = G_DBUS_CONNECTION(g_object_ref(gService.sharedConnection));
    }
    if (gService.connection != nullptr) g_object_unref(gService.connection);
    gService.connection = current;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

void startMprisService(GLFWwindow* window) {
    if (gService.running) return;
    gService.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (gService.node == nullptr) {
        logMessage(kNoBusLine);
        return;
    }
    gService.window = window;
    gService.addressVariable = environmentValue("DBUS_SESSION_BUS_ADDRESS");
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    gService.runtimeBusPath = runtime.empty() ? "" : runtime + "/bus";
    gService.context = g_main_context_new();
    gService.announced = currentSnapshot();
    gService.announcedAtSeconds = glfwGetTime();
    gService.stopping = false;
    gService.busThread = std::thread(runBusThread);
    gService.running = true;
}

void updateMprisService() {
    if (!gService.running) return;
    followConnection();
    // Announced first, from the state this iteration's playerUpdate() read:
    // what the calls below change is announced by the next iteration, once
    // the player has read the new track's length and position.
    const MprisSnapshot now = currentSnapshot();
    const double nowSeconds = glfwGetTime();
    const std::vector<const char*> changed = mprisChangedProperties(gService.announced, now);
    if (!changed.empty()) emitPropertiesChanged(changed, now);
    if (mprisPositionJumped(gService.announced, gService.announcedAtSeconds, now, nowSeconds))
        emitSeeked(now.positionUs);
    gService.announced = now;
    gService.announcedAtSeconds = nowSeconds;

    const uint64_t revision = playerRevision();
    for (const BusEvent& event : takeQueue()) {
        if (event.kind == BusEventKind::Call) answer(event.invocation);
        else logMessage(event.line);
    }
    // The loop may otherwise sleep before the next iteration announces it.
    if (playerRevision() != revision) glfwPostEmptyEvent();
}

void stopMprisService() {
    if (!gService.running) return;
    gService.stopping = true;
    g_main_context_wakeup(gService.context);
    gService.busThread.join();
    // The bus thread refused the calls; what it had to say is still told.
    for (const BusEvent& event : takeQueue()) {
        if (event.kind == BusEventKind::Line) logMessage(event.line);
    }
    if (gService.connection != nullptr) g_object_unref(gService.connection);
    publishConnection(nullptr);
    g_main_context_unref(gService.context);
    g_dbus_node_info_unref(gService.node);
    gService.connection = nullptr;
    gService.context = nullptr;
    gService.node = nullptr;
    gService.link = BusLink{};
    gService.running = false;
    gService.window = nullptr;
}
