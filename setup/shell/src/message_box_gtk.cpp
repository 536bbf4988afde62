/*
 * Shows a modal GTK dialog and waits for the answer, or writes the text to standard error when no
 * display can be opened.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "setup/shell/src/message_box.h"

namespace ruvo::setup {

namespace {

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Unlike gtk_init, this check returns false instead of ending the program.
    return ((x11 && *x11) || (wayland && *wayland)) && gtk_init_check(nullptr, nullptr);
}

}  // namespace

bool message_box(const std::string& text, BoxIcon icon, bool yes_no) {
    if (!display_available()) {
        std::fprintf(stderr, "Quib Ruvo Setup: %s\n", text.c_str());
        return false;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, icon == BoxIcon::question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quib Ruvo Setup");
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    // The pending events are run afterwards so the window leaves the screen before the caller
    // starts work without an event loop.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return answer == GTK_RESPONSE_YES;
}

}  // namespace ruvo::setup
