// The table of the 47 commands.  Entries of one name length stand together,
// shortest names first; the offsets of each length are worked out at compile
// time from the table itself, so the two cannot disagree.
#include "commands/command_table.h"

#include <array>

#include "commands/handlers.h"
#include "core/tasks.h"

namespace mirelda {

namespace {

using K = CommandKind;

constexpr std::array<CommandEntry, kCommandCount> kTable = {{
    {"snapshot", K::RuntimePool, snapshot_command, "Affichage interrompu : {}"},
    {"bootstrap", K::RuntimePool, bootstrap_command, "Ouverture interrompue : {}"},
    {"move_photo", K::Call, move_photo_command, {}},
    {"set_backup", K::Call, set_backup_command, {}},
    {"run_backup", K::RuntimePool, run_backup_command, "Sauvegarde interrompue : {}"},
    {"trash_media", K::Call, trash_media_command, {}},
    {"empty_trash", K::Call, empty_trash_command, {}},
    {"share_media", K::RuntimePool, share_media_command, "Partage interrompu : {}"},
    {"import_phone", K::RuntimePool, import_phone_command, "Import téléphone interrompu : {}"},
    {"set_thumb_px", K::Call, set_thumb_px_command, {}},
    {"preview_file", K::Call, preview_file_command, {}},
    {"system_label", K::Call, system_label_command, {}},
    {"merge_people", K::Call, merge_people_command, {}},
    {"reject_photo", K::Call, reject_photo_command, {}},
    {"other_groups", K::Call, other_groups_command, {}},
    {"export_media", K::Call, export_media_command, {}},
    {"task_control", K::Call, task_control, {}},
    {"folder_tally", K::Call, folder_tally_command, {}},
    {"rescan_faces", K::Call, rescan_faces_command, {}},
    {"import_folder", K::RuntimePool, import_folder_command, "Import interrompu : {}"},
    {"create_folder", K::Call, create_folder_command, {}},
    {"rename_folder", K::Call, rename_folder_command, {}},
    {"delete_folder", K::Call, delete_folder_command, {}},
    {"restore_media", K::Call, restore_media_command, {}},
    {"ensure_thumbs", K::RuntimePool, ensure_thumbs_command, "Miniatures interrompues : {}"},
    {"rename_person", K::Call, rename_person_command, {}},
    {"delete_person", K::Call, delete_person_command, {}},
    {"reject_photos", K::Call, reject_photos_command, {}},
    {"list_removable", K::Call, list_removable_command, {}},
    {"delete_folders", K::Call, delete_folders_command, {}},
    {"move_to_folder", K::Call, move_to_folder_command, {}},
    {"delete_forever", K::Call, delete_forever_command, {}},
    {"request_thumbs", K::Call, request_thumbs_command, {}},
    {"prewarm_thumbs", K::Call, prewarm_thumbs_command, {}},
    {"set_faces_mode", K::Call, set_faces_mode_command, {}},
    {"repair_library", K::Call, repair_library_command, {}},
    {"dismiss_summary", K::Call, dismiss_summary_command, {}},
    {"set_group_cover", K::Call, set_group_cover_command, {}},
    {"list_duplicates", K::Call, list_duplicates_command, {}},
    {"set_library_path", K::Call, set_library_path_command, {}},
    {"apply_duplicates", K::Call, apply_duplicates_command, {}},
    {"set_person_hidden", K::Call, set_person_hidden_command, {}},
    {"check_for_updates", K::Runtime, check_for_updates_command, {}},
    {"set_empty_folder_prompt", K::Call, set_empty_folder_prompt_command, {}},
    {"create_person_for_media", K::Call, create_person_for_media_command, {}},
    {"apply_update_and_restart", K::Runtime, apply_update_and_restart_command, {}},
    {"delete_verified_originals", K::Call, delete_verified_originals_command, {}},
}};

constexpr bool ordered_by_length() {
    for (std::size_t i = 1; i < kTable.size(); ++i) {
        if (kTable[i].name.size() < kTable[i - 1].name.size()) return false;
    }
    return kTable.front().name.size() == kShortestCommandName &&
           kTable.back().name.size() == kLongestCommandName;
}
static_assert(ordered_by_length(), "the command table must stay ordered by name length");

// offsets[n - shortest] .. offsets[n - shortest + 1]: the entries of length n.
constexpr std::size_t kLengths = kLongestCommandName - kShortestCommandName + 1;
constexpr std::array<std::size_t, kLengths + 1> kOffsets = [] {
    std::array<std::size_t, kLengths + 1> offsets{};
    std::size_t i = 0;
    for (std::size_t n = 0; n < kLengths; ++n) {
        offsets[n] = i;
        while (i < kTable.size() && kTable[i].name.size() == n + kShortestCommandName) ++i;
    }
    offsets[kLengths] = i;
    return offsets;
}();
static_assert(kOffsets[kLengths] == kCommandCount);

}  // namespace

std::span<const CommandEntry> command_table() {
    return kTable;
}

std::span<const CommandEntry> commands_of_length(std::size_t length) {
    if (length < kShortestCommandName || length > kLongestCommandName) return {};
    std::size_t n = length - kShortestCommandName;
    return std::span<const CommandEntry>(kTable).subspan(kOffsets[n], kOffsets[n + 1] - kOffsets[n]);
}

}  // namespace mirelda
