// Creating, renaming and deleting the library's folders.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/folders.h"

namespace mirelda {

using namespace platform;

void create_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto name = read_arg(inv, arg_string(inv, "name"));
    if (!name) return;
    auto parent = read_arg(inv, arg_optional_string(inv, "parent"));
    if (!parent) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    reply_view_snapshot(inv, create_folder_work(*app, *parent, *name), *view);
}

void rename_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto path = read_arg(inv, arg_string(inv, "path"));
    if (!path) return;
    auto new_name = read_arg(inv, arg_string(inv, "newName"));
    if (!new_name) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    reply_view_snapshot(inv, rename_folder_work(*app, *path, *new_name), *view);
}

void delete_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto name = read_arg(inv, arg_string(inv, "name"));
    if (!name) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    reply_snapshot(*inv.responder, remove_folders(*app, {*name}, "trash", *view));
}

void delete_folders_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto paths = read_arg(inv, arg_string_list(inv, "paths"));
    if (!paths) return;
    auto destination = read_arg(inv, arg_string(inv, "destination"));
    if (!destination) return;
    auto view = read_arg(inv, arg_string(inv, "view"));
    if (!view) return;
    reply_snapshot(*inv.responder, remove_folders(*app, *paths, *destination, *view));
}

}  // namespace mirelda
