#include "platform/default_program.h"

#include <gio/gio.h>

namespace mirelda::platform {

Result<void> open_with_default_program(const std::string& uri) {
    GError* error = nullptr;
    // No launch context: this runs off the main thread, where GDK may not be used.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return ok();
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return AppError::io_other(std::move(text));
}

}  // namespace mirelda::platform
