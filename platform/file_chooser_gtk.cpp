// The open-file dialog through GTK 3's native chooser, so the desktop portal
// is used where there is one. GTK is brought up on first use only: a player
// that never adds a file never pays for it.
#include "platform/file_chooser.h"

#include <gtk/gtk.h>

namespace {

bool ensureGtk() {
    static int state = 0;  // 0 untried, 1 ready, -1 unavailable
    if (state == 0) {
        // GTK would otherwise switch the C locale to the user's, and numbers the
        // program prints (the volume in the log) must keep their '.'.
        gtk_disable_setlocale();
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    return state == 1;
}

GtkFileFilter* makeFilter(const char* name, const char* const* patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* const* p = patterns; *p; ++p)
        gtk_file_filter_add_pattern(filter, *p);
    return filter;
}

// Lets GTK finish unmapping the dialog before the program's loop resumes.
void drainGtkEvents() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

}  // namespace

std::string runOpenAudioFileDialog() {
    if (!ensureGtk())
        return "";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);

    // Patterns match case-sensitively, so each letter gets both cases.
    static const char* const audioPatterns[] = {"*.[mM][pP]3", "*.[wW][aA][vV]", nullptr};
    static const char* const allPatterns[] = {"*", nullptr};
    GtkFileFilter* audio = makeFilter("Audio Files", audioPatterns);
    gtk_file_chooser_add_filter(chooser, audio);
    gtk_file_chooser_add_filter(chooser, makeFilter("All Files", allPatterns));
    gtk_file_chooser_set_filter(chooser, audio);

    std::string path;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* chosen = gtk_file_chooser_get_filename(chooser)) {
            path = chosen;
            g_free(chosen);
        }
    }
    // The dialog is hidden now; let GTK handle what is still queued for it
    // before it goes, so no event reaches a destroyed widget.
    drainGtkEvents();
    g_object_unref(dialog);
    drainGtkEvents();
    return path;
}
