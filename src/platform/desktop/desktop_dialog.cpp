// The folder choosers of the desktop window: GtkFileChooserNative (the
// desktop portal's chooser where there is one), shown without blocking the
// main loop.  Locations that are not local (a phone through gvfs) are
// allowed.  The page's own dialog answers their mounted path when gvfs
// offers one, else their URI; the chooser of a phone's folder answers the
// URI, which GIO reads whether or not gvfs mounts the device as a path.
#include <nlohmann/json.hpp>

#include "platform/desktop/desktop_shell.h"
#include "platform/utf8.h"

namespace mirelda::platform::desktop {

namespace {

// Whether the user accepted, and the chosen locations (none when cancelled).
using ChooserDone = std::function<void(bool accepted, const std::vector<GFile*>& files)>;

struct ChooserCall {
    GtkFileChooserNative* dialog = nullptr;
    ChooserDone done;
};

struct ChooserOptions {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    std::string title;
    bool multiple = false;
    bool modal = true;
    std::optional<std::string> default_path;
};

std::string owned_text(char* text) {
    std::string out = to_valid_utf8(text != nullptr ? text : "");
    g_free(text);
    return out;
}

std::string path_or_uri(GFile* file) {
    char* path = g_file_get_path(file);
    return owned_text(path != nullptr ? path : g_file_get_uri(file));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<ChooserCall*>(data);
    std::vector<GFile*> files;
    GSList* list = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        list = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = list; f != nullptr; f = f->next) files.push_back(G_FILE(f->data));
    }
    call->done(response == GTK_RESPONSE_ACCEPT, files);
    g_slist_free_full(list, g_object_unref);
    g_object_unref(call->dialog);
    delete call;
}

void show_chooser(GtkWindow* parent, const ChooserOptions& options, ChooserDone done) {
    auto* call = new ChooserCall;
    call->done = std::move(done);
    call->dialog =
        gtk_file_chooser_native_new(options.title.c_str(), parent, options.action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(call->dialog);
    gtk_file_chooser_set_local_only(chooser, FALSE);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
    if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(call->dialog), options.modal ? TRUE : FALSE);
    g_signal_connect(call->dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(call->dialog));
}

}  // namespace

void open_folder_dialog(ViewEntry& entry, const DialogOptions& options,
                        std::function<void(std::string)> done) {
    ChooserOptions chooser;
    chooser.action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    chooser.title = options.title;
    chooser.multiple = options.multiple;
    chooser.default_path = options.default_path;
    const bool multiple = options.multiple;
    show_chooser(GTK_WINDOW(entry.window), chooser,
                 [multiple, done = std::move(done)](bool accepted, const std::vector<GFile*>& files) {
                     // Cancelled: null, whatever the options.
                     nlohmann::json answer = nullptr;
                     nlohmann::json list = nlohmann::json::array();
                     for (GFile* f : files) list.push_back(path_or_uri(f));
                     if (accepted && multiple) {
                         answer = std::move(list);
                     } else if (!list.empty()) {
                         answer = list.front();
                     }
                     done(answer.dump());
                 });
}

void open_device_folder_dialog(GtkWindow* parent, const std::string& title, FolderChoiceDone done) {
    ChooserOptions chooser;
    chooser.title = title;
    // Placed over the window, which stays usable while the user looks
    // through the device (the import waits on a thread of its own).
    chooser.modal = false;
    show_chooser(parent, chooser, [done = std::move(done)](bool accepted, const std::vector<GFile*>& files) {
        if (!accepted) return done({FolderChoice::Outcome::Cancelled, "", ""});
        std::string uri = files.empty() ? std::string() : owned_text(g_file_get_uri(files.front()));
        done({FolderChoice::Outcome::Chosen, std::move(uri), ""});
    });
}

}  // namespace mirelda::platform::desktop
