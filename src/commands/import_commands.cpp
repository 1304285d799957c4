// Imports from a folder or a phone, and what follows an import (its summary,
// the originals that may be deleted).
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void import_folder_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto path = read_text(inv, "path");
    if (!path) return;
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void import_phone_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void dismiss_summary_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_not_available(inv);
}

void delete_verified_originals_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_not_available(inv);
}

}  // namespace mirelda
