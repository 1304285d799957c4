// The people commands: faces mode and rescan, persons, and photos moved
// between persons.  The work lies in the faces layer (faces_mode.h,
// person_edits.h); each handler replies its outcome.
#include <fmt/format.h>

#include "commands/handlers.h"
#include "commands/invocation.h"
#include "core/state.h"
#include "faces/faces_mode.h"
#include "faces/person_edits.h"

namespace mirelda {

using namespace platform;

// ---- Faces mode and rescan ----

void set_faces_mode_command(Invocation& inv, const AppHandle& app, SetFacesModeArgs args) {
    // The mode text is passed on as received; no check of its value happens here.
    reply_view_snapshot(inv, set_faces_mode(app, args.get<"mode">()), args.get<"view">());
}

void rescan_faces_command(Invocation& inv, const AppHandle& app, RescanFacesArgs args) {
    // Unlike its neighbours, this command takes no view: success replies null and a failure
    // replies its error.
    Result<void> done = rescan_faces(app, args.get<"keep">());
    if (!done.ok()) return reply_error(inv, done.error());
    reply_null(inv);
}

// ---- Persons ----

void rename_person_command(Invocation& inv, const AppHandle& app, RenamePersonArgs args) {
    reply_view_snapshot(inv, rename_person(app_state(app), args.get<"id">(), args.get<"name">()),
                        args.get<"view">());
}

void merge_people_command(Invocation& inv, const AppHandle& app, MergePeopleArgs args) {
    // Both ids are declared as arg::Id, so the compiler would not catch a swap. The first is the
    // person merged away from, the second the one merged into.
    reply_view_snapshot(inv, merge_people(app_state(app), args.get<"fromId">(), args.get<"intoId">()),
                        args.get<"view">());
}

void delete_person_command(Invocation& inv, const AppHandle& app, DeletePersonArgs args) {
    reply_view_snapshot(inv, delete_person(app_state(app), args.get<"id">()), args.get<"view">());
}

void set_person_hidden_command(Invocation& inv, const AppHandle& app, SetPersonHiddenArgs args) {
    reply_view_snapshot(inv, set_person_hidden(app_state(app), args.get<"id">(), args.get<"hidden">()),
                        args.get<"view">());
}

// ---- Photos and persons ----

void reject_photo_command(Invocation& inv, const AppHandle& app, RejectPhotoArgs args) {
    // The braces make a one-element list, so one photo takes the same path as the several photos
    // of reject_photos_command.
    reply_view_snapshot(inv, reject_photos(app_state(app), {args.get<"mediaId">()}, args.get<"personId">()),
                        args.get<"view">());
}

void reject_photos_command(Invocation& inv, const AppHandle& app, RejectPhotosArgs args) {
    reply_view_snapshot(inv, reject_photos(app_state(app), args.get<"ids">(), args.get<"personId">()),
                        args.get<"view">());
}

void move_photo_command(Invocation& inv, const AppHandle& app, MovePhotoArgs args) {
    reply_view_snapshot(
        inv,
        move_photo_faces(app_state(app), args.get<"mediaId">(), args.get<"fromId">(), args.get<"toId">()),
        args.get<"view">());
}

void set_group_cover_command(Invocation& inv, const AppHandle& app, SetGroupCoverArgs args) {
    // The person goes first and the photo second, the reverse of move_photo_command, where the
    // photo leads.
    reply_view_snapshot(inv, set_group_cover(app_state(app), args.get<"personId">(), args.get<"mediaId">()),
                        args.get<"view">());
}

void create_person_for_media_command(Invocation& inv, const AppHandle& app, CreatePersonForMediaArgs args) {
    // The result holds the new person's id, which is needed below to name the view.
    Result<std::int64_t> person = create_person_for_media(app_state(app), args.get<"mediaId">());
    // Must come before person.value() is read, since a failed result has no id to build a view
    // from.
    if (!person.ok()) return reply_error(inv, person.error());
    // The caller sends no view, so one is made from the id: person 12 gives "person:12". The
    // outcome passed is a plain ok() because failure has already been answered.
    reply_view_snapshot(inv, ok(), fmt::format("person:{}", person.value()));
}

void other_groups_command(Invocation& inv, const AppHandle& app, OtherGroupsArgs args) {
    Result<std::vector<std::string>> names =
        other_groups(app_state(app), args.get<"ids">(), args.get<"personId">());
    // Returning here keeps the command to one reply and leaves value() unread on failure.
    if (!names.ok()) return reply_error(inv, names.error());
    // The vector converts to a JSON array of strings, so no names gives an empty array rather than
    // null.
    reply_value(inv, nlohmann::ordered_json(names.value()));
}

}  // namespace mirelda
