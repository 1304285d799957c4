// Moving media into folders, trashing, restoring and deleting them for good.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/move.h"
#include "core/files/trash.h"

namespace mirelda {

using namespace platform;

void trash_media_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_arg(inv, arg_i64_list(inv, "ids"));
    if (!ids) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    Result<void> done = trash_media_work(*app, *ids);
    if (!done.ok()) return reply_error(inv, done.error());
    reply_view_snapshot(inv, *view);
}

void move_to_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_arg(inv, arg_i64_list(inv, "ids"));
    if (!ids) return;
    auto folder = read_arg(inv, arg_string(inv, "folder"));
    if (!folder) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    Result<void> done = move_to_folder_work(*app, *ids, *folder);
    if (!done.ok()) return reply_error(inv, done.error());
    reply_view_snapshot(inv, *view);
}

void restore_media_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_arg(inv, arg_i64_list(inv, "ids"));
    if (!ids) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    Result<void> done = restore_media_work(*app, *ids);
    if (!done.ok()) return reply_error(inv, done.error());
    reply_view_snapshot(inv, *view);
}

void delete_forever_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto ids = read_arg(inv, arg_i64_list(inv, "ids"));
    if (!ids) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    Result<void> done = delete_forever_work(*app, *ids);
    if (!done.ok()) return reply_error(inv, done.error());
    reply_view_snapshot(inv, *view);
}

void empty_trash_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    Result<void> done = empty_trash_work(*app);
    if (!done.ok()) return reply_error(inv, done.error());
    reply_view_snapshot(inv, *view);
}

}  // namespace mirelda
