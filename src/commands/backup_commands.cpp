// Backup, export and share: the arms of the commands whose bodies belong to
// the backup and share code (src/backup/).
#include <nlohmann/json.hpp>

#include "backup/backup.h"
#include "backup/export.h"
#include "backup/share.h"
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void set_backup_command(Invocation& inv, const AppHandle& app, SetBackupArgs args) {
    Result<void> saved = set_backup_settings(app, args.get<"path">(), args.get<"mirror">());
    reply_view_snapshot(inv, saved, args.get<"view">());
}

// Reads nothing from the arguments; replies the new backupAt text when the backup ends.
void run_backup_command(Invocation& inv, const AppHandle& app) {
    reply_from_blocking_pool(inv, [app]() -> Result<std::string> {
        const std::string at = TRY(backup_library(app));
        return nlohmann::json(at).dump();
    });
}

void share_media_command(Invocation& inv, const AppHandle& app, ShareMediaArgs args) {
    reply_from_blocking_pool(inv, [app, args = std::move(args)]() -> Result<std::string> {
        const std::uint32_t count =
            TRY(share_media_files(app, args.get<"ids">(), args.get<"compressed">(), window_layer_desk(app)));
        return std::to_string(count);
    });
}

void export_media_command(Invocation& inv, const AppHandle& app, ExportMediaArgs args) {
    Result<std::uint32_t> written =
        export_media_files(app, args.get<"ids">(), args.get<"compressed">(), args.get<"dest">());
    if (!written.ok()) return reply_error(inv, written.error());
    reply_json_text(inv, std::to_string(written.value()));
}

}  // namespace mirelda
