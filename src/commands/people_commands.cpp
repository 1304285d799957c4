// The people commands: faces mode and rescan, persons, and photos moved
// between persons.
#include "commands/handlers.h"
#include "commands/invocation.h"

namespace mirelda {

using namespace platform;

void move_photo_command(Invocation& inv, const AppHandle&, MovePhotoArgs) {
    reply_not_available(inv);
}

void merge_people_command(Invocation& inv, const AppHandle&, MergePeopleArgs) {
    reply_not_available(inv);
}

void reject_photo_command(Invocation& inv, const AppHandle&, RejectPhotoArgs) {
    reply_not_available(inv);
}

void other_groups_command(Invocation& inv, const AppHandle&, OtherGroupsArgs) {
    reply_not_available(inv);
}

void rescan_faces_command(Invocation& inv, const AppHandle&, RescanFacesArgs) {
    reply_not_available(inv);
}

void rename_person_command(Invocation& inv, const AppHandle&, RenamePersonArgs) {
    reply_not_available(inv);
}

void delete_person_command(Invocation& inv, const AppHandle&, DeletePersonArgs) {
    reply_not_available(inv);
}

void reject_photos_command(Invocation& inv, const AppHandle&, RejectPhotosArgs) {
    reply_not_available(inv);
}

void set_faces_mode_command(Invocation& inv, const AppHandle&, SetFacesModeArgs) {
    reply_not_available(inv);
}

void set_group_cover_command(Invocation& inv, const AppHandle&, SetGroupCoverArgs) {
    reply_not_available(inv);
}

void set_person_hidden_command(Invocation& inv, const AppHandle&, SetPersonHiddenArgs) {
    reply_not_available(inv);
}

void create_person_for_media_command(Invocation& inv, const AppHandle&, CreatePersonForMediaArgs) {
    reply_not_available(inv);
}

}  // namespace mirelda
