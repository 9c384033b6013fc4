// The file dialog through GTK 3's native chooser, so the desktop portal
// is used where there is one. GTK is brought up on first use only: a player
// that never adds a file never pays for it.
//
// The dialog is shown without a nested main loop: its "response" signal
// records the answer, and GTK's default main context is iterated from the
// program's own loop (pollAudioFileChooser) only while a dialog is open.
//
// Once the display is lost GTK is left alone: every call would go to a dead
// connection, and the process ends without taking the dialog down.
#include "platform/file_chooser.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/display_loss.h"

namespace {

// Program thread only, like all of GTK.
struct Chooser {
    GtkFileChooserNative* dialog = nullptr;  // the open dialog; ours to unref
    gulong responseHandler = 0;              // our "response" handler on it
    bool answered = false;                   // "response" came; the dialog is hidden
    ChooserPurpose purpose = ChooserPurpose::AddFiles;
    std::vector<std::string> chosenPaths;    // what "response" found accepted; empty otherwise
};

Chooser gChooser;

// The player's window, which the next dialog GTK maps is made transient for
// and placed over.
AudioFileChooserOwner gOwner;

#ifdef GDK_WINDOWING_X11
// Every widget GTK maps passes here, before it is mapped: a file chooser's
// window gets WM_TRANSIENT_FOR while a window manager has yet to see it.
// (GtkFileChooserNative makes its dialog inside gtk_native_dialog_show, so
// the dialog cannot be reached before then any other way.)
// Centred over the player, no larger than four fifths of the work area of
// the monitor the player is on, and not past its edges. GTK's sizes and places are in its
// own units, the pixels over its window scale.
void placeOverOwner(GtkWindow* dialog) {
    if (gOwner.width <= 0 || gOwner.height <= 0) return;
    const int factor = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(dialog)));
    const int ownerX = gOwner.x / factor, ownerY = gOwner.y / factor;
    const int ownerWidth = gOwner.width / factor, ownerHeight = gOwner.height / factor;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(dialog)),
                                                           ownerX + ownerWidth / 2, ownerY + ownerHeight / 2);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(dialog, &width, &height);
    // Four fifths at most: a window manager's frame goes round it too.
    width = std::min(width, area.width * 4 / 5);
    height = std::min(height, area.height * 4 / 5);
    gtk_window_resize(dialog, width, height);
    const int x = std::clamp(ownerX + (ownerWidth - width) / 2, area.x, area.x + area.width - width);
    const int y = std::clamp(ownerY + (ownerHeight - height) / 2, area.y, area.y + area.height - height);
    gtk_window_move(dialog, x, y);
}

gboolean onWidgetMap(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (gOwner.x11Window == 0 || !GTK_IS_FILE_CHOOSER_DIALOG(object)) return TRUE;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(object));
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
        XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), gdk_x11_window_get_xid(window), gOwner.x11Window);
        placeOverOwner(GTK_WINDOW(object));
    }
    return TRUE;  // stays for the next dialog
}

// The scale GTK was last given; 1 is what it starts with (its widgets at 1,
// its text at the desktop's Xft.dpi, which is what the player's scale comes
// from too).
float gAppliedScale = 1.0f;

// A whole scale scales GTK's widgets; the text's DPI is then what is left of
// the scale over them, so text and widgets match the player. Any other scale
// leaves the widgets at 1 and scales the text alone. Only a change is
// applied: the scale GTK starts with, and one the user set (GDK_SCALE), are
// left alone.
void applyScale(float scale) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || std::getenv("GDK_SCALE") != nullptr) return;
    if (std::fabs(scale - gAppliedScale) < 0.01f) return;
    float whole = std::round(scale);
    if (whole < 2.0f || std::fabs(scale - whole) > 0.01f) whole = 1.0f;
    gdk_x11_display_set_window_scale(display, static_cast<gint>(whole));
    // GTK reads Xft.dpi as the text's DPI and does not divide it by the
    // widgets' scale: 96 × the scale left over, in 1024ths.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<gint>(std::lround(96.0 * 1024.0 * scale / whole)),
                 nullptr);
    gAppliedScale = scale;
}
#endif

bool ensureGtk(float scale) {
    static int state = 0;  // 0 untried, 1 ready, -1 unavailable
    if (state == 0) {
        // GTK would otherwise switch the C locale to the user's, and numbers the
        // program prints (the volume in the log) must keep their '.'.
        gtk_disable_setlocale();
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        // GDK made its own handler Xlib's, which ends the process at once,
        // silently, whichever connection breaks: ours is put back, and GDK's
        // connection is watched like the program's own.
        watchForDisplayLoss(nullptr);
#ifdef GDK_WINDOWING_X11
        GdkDisplay* display = state == 1 ? gdk_display_get_default() : nullptr;
        if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
            watchForDisplayLoss(gdk_x11_display_get_xdisplay(display));
            g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onWidgetMap, nullptr, nullptr);
        }
#endif
    }
#ifdef GDK_WINDOWING_X11
    // At every opening: the desktop's scale may have changed since the last.
    if (state == 1) applyScale(scale);
#else
    (void)scale;
#endif
    return state == 1;
}

GtkFileFilter* makeFilter(const char* name, const char* const* patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* const* p = patterns; *p; ++p)
        gtk_file_filter_add_pattern(filter, *p);
    return filter;
}

// Dispatches what GTK has ready (X events for the dialog, its idle and timer
// callbacks) and returns without waiting. The cap only guards against a
// source that is ready again every time it runs; a dialog never has that
// much to do at once. Stops once a dispatch found the display gone.
void handlePendingGtkEvents() {
    constexpr int kMaxDispatchesPerCall = 1000;
    for (int i = 0; i < kMaxDispatchesPerCall && !displayLost() && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer) {
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = chosen; item != nullptr; item = item->next) {
            gChooser.chosenPaths.emplace_back(static_cast<const char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(chosen);
    }
    gChooser.answered = true;
}

// Takes the dialog down and lets GTK handle what is still queued for it
// before and after it goes, so no event reaches a destroyed window and the
// unmap reaches the X server now rather than at the next dialog.
void releaseDialog() {
    GtkFileChooserNative* dialog = gChooser.dialog;
    g_signal_handler_disconnect(dialog, gChooser.responseHandler);
    gChooser = Chooser{};
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    handlePendingGtkEvents();
    g_object_unref(dialog);
    handlePendingGtkEvents();
}

// The time to date a request to raise the dialog with. The request comes
// from a key or a click in the player's window, which GDK never saw: the last
// event time GDK knows (what gtk_window_present would use) is older than the
// focus change that click made, and the X server, or a window manager that
// guards against focus stealing, ignores a focus request dated before it.
guint32 raiseTime(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) return gdk_x11_get_server_time(gdkWindow);
#endif
    return GDK_CURRENT_TIME;
}

// Brings GTK's own dialog (used where there is no portal) to the front and
// gives it the keyboard. A portal's dialog belongs to another process, which
// offers no way to raise it; then this finds nothing and does nothing.
void raiseOpenDialog() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) {
            gtk_window_present_with_time(GTK_WINDOW(widget), raiseTime(widget));
            break;
        }
    }
    g_list_free(windows);
    handlePendingGtkEvents();
}

// The filters of the dialog that adds files: audio first (chosen), then
// playlists, then everything. Patterns match case-sensitively, so each letter
// gets both cases.
void addOpenFilters(GtkFileChooser* chooser) {
    static const char* const audioPatterns[] = {
        "*.[mM][pP]3", "*.[wW][aA][vV]", "*.[mM]4[aA]", "*.[mM]4[bB]", "*.[mM][pP]4", "*.[wW][vV]",
        "*.[aA][pP][eE]", "*.[wW][mM][aA]", "*.[mM][pP][cC]", "*.[tT][tT][aA]", nullptr};
    static const char* const playlistPatterns[] = {"*.[mM]3[uU]", "*.[mM]3[uU]8", "*.[pP][lL][sS]", nullptr};
    static const char* const allPatterns[] = {"*", nullptr};
    GtkFileFilter* audio = makeFilter("Audio Files", audioPatterns);
    gtk_file_chooser_add_filter(chooser, audio);
    gtk_file_chooser_add_filter(chooser, makeFilter("Playlists", playlistPatterns));
    gtk_file_chooser_add_filter(chooser, makeFilter("All Files", allPatterns));
    gtk_file_chooser_set_filter(chooser, audio);
}

GtkFileChooserAction actionFor(ChooserPurpose purpose) {
    switch (purpose) {
    case ChooserPurpose::AddFolder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case ChooserPurpose::SavePlaylist: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case ChooserPurpose::AddFiles: break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

bool openAudioFileChooser(const AudioFileChooserOwner& owner, ChooserPurpose purpose) {
    if (displayLost()) return false;
    if (gChooser.dialog != nullptr) {
        if (!gChooser.answered) raiseOpenDialog();
        return true;
    }
    if (!ensureGtk(owner.scale))
        return false;
    gOwner = owner;
    const bool saving = purpose == ChooserPurpose::SavePlaylist;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        saving ? "Save Playlist" : purpose == ChooserPurpose::AddFolder ? "Add Folder" : nullptr, nullptr,
        actionFor(purpose), saving ? "_Save" : purpose == ChooserPurpose::AddFolder ? "_Add" : nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The player's window stays usable beside it.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
    gtk_file_chooser_set_select_multiple(chooser, saving ? FALSE : TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, "Playlist.m3u8");
    } else if (purpose == ChooserPurpose::AddFiles) {
        addOpenFilters(chooser);
    } else {
        // GTK would start in "Recent", which lists files only, where no
        // folder can be chosen and a typed one is not taken.
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    }

    gChooser.purpose = purpose;
    gChooser.dialog = dialog;
    gChooser.responseHandler = g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    handlePendingGtkEvents();
    return true;
}

bool audioFileChooserOpen() { return gChooser.dialog != nullptr; }

AudioFileChoice pollAudioFileChooser() {
    AudioFileChoice choice;
    if (gChooser.dialog == nullptr || displayLost())
        return choice;
    handlePendingGtkEvents();
    if (!gChooser.answered || displayLost())
        return choice;
    choice.finished = true;
    choice.purpose = gChooser.purpose;
    choice.paths = std::move(gChooser.chosenPaths);
    releaseDialog();
    return choice;
}

void closeAudioFileChooser() {
    if (gChooser.dialog != nullptr && !displayLost())
        releaseDialog();
}
