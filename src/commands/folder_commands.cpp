// Creating, renaming and deleting the library's folders.
#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/files/folders.h"

namespace mirelda {

using namespace platform;

void create_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto name = read_text(inv, "name");
    if (!name) return;
    auto parent = read_optional_text(inv, "parent");
    if (!parent) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_view_snapshot(inv, create_folder_work(*app, *parent, *name), *view);
}

void rename_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto path = read_text(inv, "path");
    if (!path) return;
    auto new_name = read_text(inv, "newName");
    if (!new_name) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_view_snapshot(inv, rename_folder_work(*app, *path, *new_name), *view);
}

void delete_folder_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto name = read_text(inv, "name");
    if (!name) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_snapshot(*inv.responder, remove_folders(*app, {*name}, "trash", *view));
}

void delete_folders_command(Invocation& inv) {
    auto app = take_window(inv);
    if (!app) return;
    auto paths = read_texts(inv, "paths");
    if (!paths) return;
    auto destination = read_text(inv, "destination");
    if (!destination) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_snapshot(*inv.responder, remove_folders(*app, *paths, *destination, *view));
}

}  // namespace mirelda
