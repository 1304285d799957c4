// Backup, export and share: the arms of the commands whose bodies belong to
// the backup and share code.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void set_backup_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto path = read_text(inv, "path");
    if (!path) return;
    auto mirror = read_bool(inv, "mirror");
    if (!mirror) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

// Reads nothing from the arguments; replies the new backupAt text when the backup ends.
void run_backup_command(Invocation& inv) {
    if (!take_window(inv)) return;
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void share_media_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto compressed = read_bool(inv, "compressed");
    if (!compressed) return;
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void export_media_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto compressed = read_bool(inv, "compressed");
    if (!compressed) return;
    auto dest = read_text(inv, "dest");
    if (!dest) return;
    reply_not_available(inv);
}

}  // namespace mirelda
