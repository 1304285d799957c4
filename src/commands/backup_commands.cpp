// Backup, export and share: the arms of the commands whose bodies belong to
// the backup and share code.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void set_backup_command(Invocation& inv, const AppHandle&, SetBackupArgs) {
    reply_not_available(inv);
}

// Reads nothing from the arguments; replies the new backupAt text when the backup ends.
void run_backup_command(Invocation& inv, const AppHandle&) {
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void share_media_command(Invocation& inv, const AppHandle&, ShareMediaArgs) {
    reply_from_blocking_pool(inv, []() -> Result<std::string> { return not_available_error(); });
}

void export_media_command(Invocation& inv, const AppHandle&, ExportMediaArgs) {
    reply_not_available(inv);
}

}  // namespace mirelda
