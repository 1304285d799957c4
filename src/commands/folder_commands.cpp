// Creating, renaming and deleting the library's folders.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/folders.h"

namespace mirelda {

using namespace platform;

// Each handler finishes its folder work while the reply's arguments are evaluated, so the reply
// carries the outcome. Creating and renaming hand the view to the reply helper, whereas both
// deletions give it to remove_folders and send what that returns.
void create_folder_command(Invocation& inv, const AppHandle& app, CreateFolderArgs args) {
    reply_view_snapshot(inv, create_folder_work(app, args.get<"parent">(), args.get<"name">()),
                        args.get<"view">());
}

void rename_folder_command(Invocation& inv, const AppHandle& app, RenameFolderArgs args) {
    reply_view_snapshot(inv, rename_folder_work(app, args.get<"path">(), args.get<"newName">()),
                        args.get<"view">());
}

void delete_folder_command(Invocation& inv, const AppHandle& app, DeleteFolderArgs args) {
    // The single name becomes a one-element list, and the destination is fixed to "trash" rather
    // than chosen by the caller.
    reply_snapshot(*inv.responder, remove_folders(app, {args.get<"name">()}, "trash", args.get<"view">()));
}

void delete_folders_command(Invocation& inv, const AppHandle& app, DeleteFoldersArgs args) {
    reply_snapshot(*inv.responder,
                   remove_folders(app, args.get<"paths">(), args.get<"destination">(), args.get<"view">()));
}

}  // namespace mirelda
