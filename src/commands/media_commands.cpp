// Moving media into folders, trashing, restoring and deleting them for good.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/move.h"
#include "core/files/trash.h"

namespace mirelda {

using namespace platform;

// Each handler runs its work function to the end as an argument of reply_view_snapshot, so the
// change has been tried before the reply starts. The outcome goes along with the view named by the
// caller, and no handler inspects it first. Emptying the trash takes no ids, only the view.
void trash_media_command(Invocation& inv, const AppHandle& app, IdsViewArgs args) {
    reply_view_snapshot(inv, trash_media_work(app, args.get<"ids">()), args.get<"view">());
}
void restore_media_command(Invocation& inv, const AppHandle& app, IdsViewArgs args) {
    reply_view_snapshot(inv, restore_media_work(app, args.get<"ids">()), args.get<"view">());
}
void delete_forever_command(Invocation& inv, const AppHandle& app, IdsViewArgs args) {
    reply_view_snapshot(inv, delete_forever_work(app, args.get<"ids">()), args.get<"view">());
}

void move_to_folder_command(Invocation& inv, const AppHandle& app, MoveToFolderArgs args) {
    // Arguments are fetched by key, so their order here is independent of the record's reading
    // order.
    reply_view_snapshot(inv, move_to_folder_work(app, args.get<"ids">(), args.get<"folder">()),
                        args.get<"view">());
}

void empty_trash_command(Invocation& inv, const AppHandle& app, ViewArgs args) {
    reply_view_snapshot(inv, empty_trash_work(app), args.get<"view">());
}

}  // namespace mirelda
