// The table of the 47 commands.  Entries of one name length stand together,
// shortest names first; the offsets of each length are worked out at compile
// time from the table itself, so the two cannot disagree.
#include "commands/command_table.h"

#include <array>

#include "commands/handlers.h"

namespace mirelda {

namespace {

using K = CommandKind;
using T = ArgType;

// One command per line, its arguments on a second one when they do not fit
// (clang-format would give every field of such an entry a line of its own).
// clang-format off
constexpr std::array<CommandEntry, kCommandCount> kTable = {{
    {"snapshot", K::RuntimePool, snapshot_command, "Affichage interrompu : {}", {{"view", T::Text}}},
    {"bootstrap", K::RuntimePool, bootstrap_command, "Ouverture interrompue : {}", {}},
    {"move_photo", K::Call, move_photo_command, {},
     {{"mediaId", T::Id}, {"fromId", T::Id}, {"toId", T::Id}, {"view", T::Text}}},
    {"set_backup", K::Call, set_backup_command, {},
     {{"path", T::Text}, {"mirror", T::Boolean}, {"view", T::Text}}},
    {"run_backup", K::RuntimePool, run_backup_command, "Sauvegarde interrompue : {}", {}},
    {"trash_media", K::Call, trash_media_command, {}, {{"ids", T::IdList}, {"view", T::Text}}},
    {"empty_trash", K::Call, empty_trash_command, {}, {{"view", T::Text}}},
    {"share_media", K::RuntimePool, share_media_command, "Partage interrompu : {}",
     {{"ids", T::IdList}, {"compressed", T::Boolean}}},
    {"import_phone", K::RuntimePool, import_phone_command, "Import téléphone interrompu : {}", {}},
    {"set_thumb_px", K::Call, set_thumb_px_command, {}, {{"px", T::Size}}},
    {"preview_file", K::Call, preview_file_command, {}, {{"id", T::Id}}},
    {"system_label", K::Call, system_label_command, {}, {}},
    {"merge_people", K::Call, merge_people_command, {},
     {{"fromId", T::Id}, {"intoId", T::Id}, {"view", T::Text}}},
    {"reject_photo", K::Call, reject_photo_command, {},
     {{"mediaId", T::Id}, {"personId", T::Id}, {"view", T::Text}}},
    {"other_groups", K::Call, other_groups_command, {}, {{"ids", T::IdList}, {"personId", T::Id}}},
    {"export_media", K::Call, export_media_command, {},
     {{"ids", T::IdList}, {"compressed", T::Boolean}, {"dest", T::Text}}},
    {"task_control", K::Call, task_control_command, {}, {{"id", T::Text}, {"action", T::Text}}},
    {"folder_tally", K::Call, folder_tally_command, {}, {{"paths", T::TextList}}},
    {"rescan_faces", K::Call, rescan_faces_command, {}, {{"keep", T::Boolean}}},
    {"import_folder", K::RuntimePool, import_folder_command, "Import interrompu : {}", {{"path", T::Text}}},
    {"create_folder", K::Call, create_folder_command, {},
     {{"name", T::Text}, {"parent", T::OptionalText}, {"view", T::Text}}},
    {"rename_folder", K::Call, rename_folder_command, {},
     {{"path", T::Text}, {"newName", T::Text}, {"view", T::Text}}},
    {"delete_folder", K::Call, delete_folder_command, {}, {{"name", T::Text}, {"view", T::Text}}},
    {"restore_media", K::Call, restore_media_command, {}, {{"ids", T::IdList}, {"view", T::Text}}},
    {"ensure_thumbs", K::RuntimePool, ensure_thumbs_command, "Miniatures interrompues : {}",
     {{"ids", T::IdList}}},
    {"rename_person", K::Call, rename_person_command, {},
     {{"id", T::Id}, {"name", T::Text}, {"view", T::Text}}},
    {"delete_person", K::Call, delete_person_command, {}, {{"id", T::Id}, {"view", T::Text}}},
    {"reject_photos", K::Call, reject_photos_command, {},
     {{"ids", T::IdList}, {"personId", T::Id}, {"view", T::Text}}},
    {"list_removable", K::Call, list_removable_command, {}, {}},
    {"delete_folders", K::Call, delete_folders_command, {},
     {{"paths", T::TextList}, {"destination", T::Text}, {"view", T::Text}}},
    {"move_to_folder", K::Call, move_to_folder_command, {},
     {{"ids", T::IdList}, {"folder", T::Text}, {"view", T::Text}}},
    {"delete_forever", K::Call, delete_forever_command, {}, {{"ids", T::IdList}, {"view", T::Text}}},
    {"request_thumbs", K::Call, request_thumbs_command, {}, {{"ids", T::IdList}}},
    {"prewarm_thumbs", K::Call, prewarm_thumbs_command, {}, {}},
    {"set_faces_mode", K::Call, set_faces_mode_command, {}, {{"mode", T::Text}, {"view", T::Text}}},
    {"repair_library", K::Call, repair_library_command, {}, {}},
    {"dismiss_summary", K::Call, dismiss_summary_command, {}, {}},
    {"set_group_cover", K::Call, set_group_cover_command, {},
     {{"personId", T::Id}, {"mediaId", T::Id}, {"view", T::Text}}},
    {"list_duplicates", K::Call, list_duplicates_command, {}, {}},
    {"set_library_path", K::Call, set_library_path_command, {}, {{"path", T::Text}}},
    {"apply_duplicates", K::Call, apply_duplicates_command, {}, {{"keys", T::TextList}, {"view", T::Text}}},
    {"set_person_hidden", K::Call, set_person_hidden_command, {},
     {{"id", T::Id}, {"hidden", T::Boolean}, {"view", T::Text}}},
    {"check_for_updates", K::Runtime, check_for_updates_command, {}, {}},
    {"set_empty_folder_prompt", K::Call, set_empty_folder_prompt_command, {},
     {{"ask", T::Boolean}, {"view", T::Text}}},
    {"create_person_for_media", K::Call, create_person_for_media_command, {}, {{"mediaId", T::Id}}},
    {"apply_update_and_restart", K::Runtime, apply_update_and_restart_command, {}, {{"msiUrl", T::Text}}},
    {"delete_verified_originals", K::Call, delete_verified_originals_command, {}, {}},
}};
// clang-format on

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

constexpr bool arguments_declared_once() {
    for (const CommandEntry& e : kTable) {
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            if (e.args[i].key.empty()) return false;
            for (std::size_t j = 0; j < i; ++j) {
                if (e.args[i].key == e.args[j].key) return false;
            }
        }
    }
    return true;
}
static_assert(arguments_declared_once(), "every argument of a command has a key of its own");

}  // namespace

std::span<const CommandEntry> command_table() {
    return kTable;
}

std::span<const CommandEntry> commands_of_length(std::size_t length) {
    if (length < kShortestCommandName || length > kLongestCommandName) return {};
    std::size_t n = length - kShortestCommandName;
    return std::span<const CommandEntry>(kTable).subspan(kOffsets[n], kOffsets[n + 1] - kOffsets[n]);
}

std::string_view command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::Call:
            return "call";
        case CommandKind::RuntimePool:
            return "runtime + pool";
        case CommandKind::Runtime:
            return "runtime";
    }
    return "?";
}

std::string_view arg_type_name(ArgType type) {
    switch (type) {
        case ArgType::Id:
            return "id";
        case ArgType::IdList:
            return "id list";
        case ArgType::Text:
            return "text";
        case ArgType::OptionalText:
            return "optional text";
        case ArgType::TextList:
            return "text list";
        case ArgType::Boolean:
            return "boolean";
        case ArgType::Size:
            return "size";
    }
    return "?";
}

}  // namespace mirelda
