// The desktop backend's own state and the pieces its files share; GTK and
// WebKit types stay inside src/platform/desktop/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/media_route.h"
#include "platform/runtime.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace mirelda::platform::desktop {

inline constexpr const char* kAppScheme = "mirelda";
inline constexpr const char* kAppOrigin = "mirelda://app";
inline constexpr const char* kFileScheme = "asset";
inline constexpr const char* kFileOrigin = "asset://localhost";

// Runs `fn` on the main loop later, whichever thread calls (never inline,
// so that WebKit is only ever touched from the main thread).
void on_main(std::function<void()> fn);

struct Shell;

struct ViewEntry {
    Shell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

struct Shell {
    AppContext context;
    std::shared_ptr<AppShared> shared;
    GMainLoop* loop = nullptr;
    bool exit_requested = false;
    int exit_code = 0;
    std::vector<std::unique_ptr<ViewEntry>> views;
    EventSubscriptions subscriptions;
    // Local files are opened and read here, never on the main thread.
    ThreadPool file_pool{"mirelda-files", 0, 8};
    std::string page_policy;
    // Videos reach the player over loopback HTTP (GStreamer reads no
    // asset:// address); none when the route could not listen.
    std::unique_ptr<MediaRoute> media;
};

bool is_app_uri(const char* uri);

// The two schemes of the default web context: interface files and local files.
void register_schemes(Shell& shell, WebKitWebContext* context);

// The folder dialog, modal to the view's window; `done` gets the reply's JSON
// value (a path, a list of paths, or null when cancelled) on the main thread.
void open_folder_dialog(ViewEntry& entry, const DialogOptions& options,
                        std::function<void(std::string)> done);

// The chooser of a folder on a phone or portable device, over `parent` (none:
// on its own); `done` gets the chosen location's URI, on the main thread.
void open_device_folder_dialog(GtkWindow* parent, const std::string& title, FolderChoiceDone done);

}  // namespace mirelda::platform::desktop
