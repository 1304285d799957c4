// The people commands: faces mode and rescan, persons, and photos moved
// between persons.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void move_photo_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto media_id = read_id(inv, "mediaId");
    if (!media_id) return;
    auto from_id = read_id(inv, "fromId");
    if (!from_id) return;
    auto to_id = read_id(inv, "toId");
    if (!to_id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void merge_people_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto from_id = read_id(inv, "fromId");
    if (!from_id) return;
    auto into_id = read_id(inv, "intoId");
    if (!into_id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void reject_photo_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto media_id = read_id(inv, "mediaId");
    if (!media_id) return;
    auto person_id = read_id(inv, "personId");
    if (!person_id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void other_groups_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto person_id = read_id(inv, "personId");
    if (!person_id) return;
    reply_not_available(inv);
}

void rescan_faces_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto keep = read_bool(inv, "keep");
    if (!keep) return;
    reply_not_available(inv);
}

void rename_person_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto id = read_id(inv, "id");
    if (!id) return;
    auto name = read_text(inv, "name");
    if (!name) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void delete_person_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto id = read_id(inv, "id");
    if (!id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void reject_photos_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto ids = read_ids(inv, "ids");
    if (!ids) return;
    auto person_id = read_id(inv, "personId");
    if (!person_id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void set_faces_mode_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto mode = read_text(inv, "mode");
    if (!mode) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void set_group_cover_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto person_id = read_id(inv, "personId");
    if (!person_id) return;
    auto media_id = read_id(inv, "mediaId");
    if (!media_id) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void set_person_hidden_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto id = read_id(inv, "id");
    if (!id) return;
    auto hidden = read_bool(inv, "hidden");
    if (!hidden) return;
    auto view = read_text(inv, "view");
    if (!view) return;
    reply_not_available(inv);
}

void create_person_for_media_command(Invocation& inv) {
    if (!take_window(inv)) return;
    auto media_id = read_id(inv, "mediaId");
    if (!media_id) return;
    reply_not_available(inv);
}

}  // namespace mirelda
