#include "app/mpris_service.h"

#include <GLFW/glfw3.h>
#include <gio/gio.h>
#include <sys/stat.h>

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
constexpr const char* kNoBusLine = "No session bus; media keys and desktop controls are off.";
constexpr const char* kNameTakenLine =
    "Another program holds org.mpris.MediaPlayer2.tessra; media keys and desktop controls are off.";
// Bounds the draining of the objects' context at shutdown.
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
    <property name="Shuffle" type="b" access="read"/>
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

enum class BusEventKind { Call, NameLost };

struct BusEvent {
    BusEventKind kind;
    GDBusMethodInvocation* invocation;  // owned, for Call
};

struct MprisService {
    // Program thread; set by start, cleared by stop.
    bool running = false;
    GLFWwindow* window = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    GMainContext* context = nullptr;  // the objects' and the name's callbacks run here, on the bus thread
    guint rootRegistration = 0;
    guint playerRegistration = 0;
    guint nameOwner = 0;
    std::thread busThread;
    MprisSnapshot announced;           // what the bus was last told
    double announcedAtSeconds = 0.0;   // glfwGetTime of that snapshot
    bool nameLostLogged = false;

    std::atomic<bool> stopping{false};  // set by the program thread, read by the bus thread

    std::mutex queueLock;
    std::vector<BusEvent> queue;  // guarded by queueLock; filled by the bus thread, drained by the program thread
};

MprisService gService;

// ---- Bus thread -------------------------------------------------------------------

void enqueue(BusEvent event) {
    {
        std::lock_guard<std::mutex> lock(gService.queueLock);
        gService.queue.push_back(event);
    }
    // The frame loop may sleep for a quarter second; the call runs at once.
    glfwPostEmptyEvent();
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
    enqueue({BusEventKind::Call, invocation});
}

void onNameLost(GDBusConnection*, const gchar*, gpointer) { enqueue({BusEventKind::NameLost, nullptr}); }

void runBusThread() {
    g_main_context_push_thread_default(gService.context);
    while (!gService.stopping.load()) g_main_context_iteration(gService.context, TRUE);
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
    if (name == "Shuffle") return g_variant_new_boolean(FALSE);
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

void emitSeeked(int64_t positionUs) {
    g_dbus_connection_emit_signal(gService.connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", positionUs), nullptr);
}

void emitPropertiesChanged(const std::vector<const char*>& names, const MprisSnapshot& s) {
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

std::vector<BusEvent> takeQueue() {
    std::vector<BusEvent> events;
    std::lock_guard<std::mutex> lock(gService.queueLock);
    events.swap(gService.queue);
    return events;
}

// ---- Program thread: start and stop -----------------------------------------------

// The session bus's address, or "" when there is none. Deliberately not
// GLib's own lookup: that may start a bus of its own (X11 autolaunch), which
// would outlive Tessra.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return "";
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
    gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
    const std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

GDBusConnection* connectToSessionBus() {
    const std::string address = sessionBusAddress();
    if (address.empty()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return connection;
}

const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

bool registerObjects() {
    GDBusInterfaceInfo* root = g_dbus_node_info_lookup_interface(gService.node, kRootInterface);
    GDBusInterfaceInfo* player = g_dbus_node_info_lookup_interface(gService.node, kPlayerInterface);
    gService.rootRegistration =
        g_dbus_connection_register_object(gService.connection, kObjectPath, root, &kVTable, nullptr, nullptr, nullptr);
    gService.playerRegistration = g_dbus_connection_register_object(gService.connection, kObjectPath, player,
                                                                    &kVTable, nullptr, nullptr, nullptr);
    return gService.rootRegistration != 0 && gService.playerRegistration != 0;
}

// Answers, with an error, the calls that came in but were never run, so
// their callers do not wait for a timeout.
void refuseQueuedCalls() {
    for (const BusEvent& event : takeQueue()) {
        if (event.invocation != nullptr)
            g_dbus_method_invocation_return_dbus_error(event.invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "Tessra is closing");
    }
}

// Runs what GDBus left for the objects' context (calls on their way in, its
// own clean-up), bounded.
void drainContext() {
    for (int i = 0; i < kMaxShutdownIterations && g_main_context_iteration(gService.context, FALSE); ++i) {
    }
}

// Undoes whatever start did, in reverse; safe on a partial start. The bus
// thread must have ended.
void releaseService() {
    if (gService.context != nullptr) g_main_context_push_thread_default(gService.context);
    if (gService.nameOwner != 0) g_bus_unown_name(gService.nameOwner);
    if (gService.playerRegistration != 0)
        g_dbus_connection_unregister_object(gService.connection, gService.playerRegistration);
    if (gService.rootRegistration != 0)
        g_dbus_connection_unregister_object(gService.connection, gService.rootRegistration);
    if (gService.context != nullptr) drainContext();
    refuseQueuedCalls();
    if (gService.connection != nullptr) {
        g_dbus_connection_flush_sync(gService.connection, nullptr, nullptr);
        g_dbus_connection_close_sync(gService.connection, nullptr, nullptr);
        g_object_unref(gService.connection);
    }
    if (gService.context != nullptr) {
        drainContext();
        g_main_context_pop_thread_default(gService.context);
        g_main_context_unref(gService.context);
    }
    if (gService.node != nullptr) g_dbus_node_info_unref(gService.node);
    gService.nameOwner = gService.playerRegistration = gService.rootRegistration = 0;
    gService.connection = nullptr;
    gService.context = nullptr;
    gService.node = nullptr;
}

}  // namespace

void startMprisService(GLFWwindow* window) {
    gService.connection = connectToSessionBus();
    if (gService.connection == nullptr) {
        logMessage(kNoBusLine);
        return;
    }
    gService.window = window;
    gService.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    gService.context = g_main_context_new();
    // The objects and the name answer on the context current while they are
    // set up: the bus thread's.
    g_main_context_push_thread_default(gService.context);
    const bool registered = gService.node != nullptr && registerObjects();
    if (registered) {
        gService.nameOwner = g_bus_own_name_on_connection(gService.connection, kBusName,
                                                          G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                          onNameLost, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(gService.context);
    if (!registered) {
        releaseService();
        logMessage(kNoBusLine);
        return;
    }
    gService.announced = currentSnapshot();
    gService.announcedAtSeconds = glfwGetTime();
    gService.stopping = false;
    gService.busThread = std::thread(runBusThread);
    gService.running = true;
}

void updateMprisService() {
    if (!gService.running) return;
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
        if (event.kind == BusEventKind::Call) {
            answer(event.invocation);
        } else if (!gService.nameLostLogged) {
            gService.nameLostLogged = true;
            logMessage(kNameTakenLine);
        }
    }
    // The loop may otherwise sleep before the next iteration announces it.
    if (playerRevision() != revision) glfwPostEmptyEvent();
}

void stopMprisService() {
    if (!gService.running) return;
    gService.stopping = true;
    g_main_context_wakeup(gService.context);
    gService.busThread.join();
    releaseService();
    gService.running = false;
    gService.window = nullptr;
}
