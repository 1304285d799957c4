// The folder picker of the desktop window: GtkFileChooserNative (the
// desktop portal's chooser where there is one), modal to the window, shown
// without blocking the main loop.  Locations that are not local (a phone
// through gvfs) are allowed: their mounted path is answered when gvfs
// offers one, else their URI.
#include <nlohmann/json.hpp>

#include "platform/desktop/desktop_shell.h"
#include "platform/utf8.h"

namespace mirelda::platform::desktop {

namespace {

struct DialogCall {
    GtkFileChooserNative* dialog = nullptr;
    bool multiple = false;
    std::function<void(std::string)> done;
};

std::string file_text(GFile* file) {
    char* path = g_file_get_path(file);
    char* text = path != nullptr ? path : g_file_get_uri(file);
    std::string out = to_valid_utf8(text != nullptr ? text : "");
    g_free(text);
    return out;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        nlohmann::json list = nlohmann::json::array();
        for (GSList* f = files; f != nullptr; f = f->next) list.push_back(file_text(G_FILE(f->data)));
        g_slist_free_full(files, g_object_unref);
        if (call->multiple) {
            answer = std::move(list);
        } else if (!list.empty()) {
            answer = list.front();
        }
    }
    call->done(answer.dump());
    g_object_unref(call->dialog);
    delete call;
}

}  // namespace

void open_folder_dialog(ViewEntry& entry, const DialogOptions& options,
                        std::function<void(std::string)> done) {
    GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto* call = new DialogCall;
    call->multiple = options.multiple;
    call->done = std::move(done);
    call->dialog = gtk_file_chooser_native_new(options.title.c_str(), GTK_WINDOW(entry.window), action,
                                               nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(call->dialog);
    gtk_file_chooser_set_local_only(chooser, FALSE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
    if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(call->dialog), TRUE);
    g_signal_connect(call->dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(call->dialog));
}

}  // namespace mirelda::platform::desktop
