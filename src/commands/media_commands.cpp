// Moving media into folders, trashing, restoring and deleting them for good.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/move.h"
#include "core/files/trash.h"

namespace mirelda {

using namespace platform;

namespace {

using IdsWork = Result<void> (*)(const AppHandle&, const std::vector<std::int64_t>&);

// The commands (ids, view): the work on the ids, then the view's Snapshot.
void ids_then_snapshot(Invocation& inv, IdsWork work) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_view_snapshot(inv, work(*app, *ids), *view);
}

}  // namespace

void trash_media_command(Invocation& inv) {
    ids_then_snapshot(inv, trash_media_work);
}
void restore_media_command(Invocation& inv) {
    ids_then_snapshot(inv, restore_media_work);
}
void delete_forever_command(Invocation& inv) {
    ids_then_snapshot(inv, delete_forever_work);
}

void move_to_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto folder = read_text(inv, "folder");
    if (!folder) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_view_snapshot(inv, move_to_folder_work(*app, *ids, *folder), *view);
}

void empty_trash_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_view_snapshot(inv, empty_trash_work(*app), *view);
}

}  // namespace mirelda
