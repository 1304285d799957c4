/*
 * Shows one modal GTK error message and blocks until it is answered, or writes to standard error
 * when GTK cannot be initialised.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/error_box.h"

namespace mirelda::platform {

int run_error_box_helper(const char* caption, const char* text) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s\n%s\n", caption, text);
        return 0;
    }
    // The text goes in through "%s" because GTK reads this argument as a printf format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return 0;
}

}  // namespace mirelda::platform
