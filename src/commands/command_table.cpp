// The table of the 47 commands.  Entries of one name length stand together,
// shortest names first; the offsets of each length are worked out at compile
// time from the table itself, so the two cannot disagree.
#include "commands/command_table.h"

#include <array>

#include "commands/handler_entry.h"
#include "commands/handlers.h"

namespace mirelda {

namespace {

using K = CommandKind;

// Each entry's arguments are those of the record its handler receives
// (handlers.h).
constexpr std::array<CommandEntry, kCommandCount> kTable = {{
    command<snapshot_command>("snapshot", K::RuntimePool, "Affichage interrompu : {}"),
    command<bootstrap_command>("bootstrap", K::RuntimePool, "Ouverture interrompue : {}"),
    command<move_photo_command>("move_photo", K::Call),
    command<set_backup_command>("set_backup", K::Call),
    command<run_backup_command>("run_backup", K::RuntimePool, "Sauvegarde interrompue : {}"),
    command<trash_media_command>("trash_media", K::Call),
    command<empty_trash_command>("empty_trash", K::Call),
    command<share_media_command>("share_media", K::RuntimePool, "Partage interrompu : {}"),
    command<import_phone_command>("import_phone", K::RuntimePool, "Import téléphone interrompu : {}"),
    command<set_thumb_px_command>("set_thumb_px", K::Call),
    command<preview_file_command>("preview_file", K::Call),
    command<system_label_command>("system_label", K::Call),
    command<merge_people_command>("merge_people", K::Call),
    command<reject_photo_command>("reject_photo", K::Call),
    command<other_groups_command>("other_groups", K::Call),
    command<export_media_command>("export_media", K::Call),
    command<task_control_command>("task_control", K::Call),
    command<folder_tally_command>("folder_tally", K::Call),
    command<rescan_faces_command>("rescan_faces", K::Call),
    command<import_folder_command>("import_folder", K::RuntimePool, "Import interrompu : {}"),
    command<create_folder_command>("create_folder", K::Call),
    command<rename_folder_command>("rename_folder", K::Call),
    command<delete_folder_command>("delete_folder", K::Call),
    command<restore_media_command>("restore_media", K::Call),
    command<ensure_thumbs_command>("ensure_thumbs", K::RuntimePool, "Miniatures interrompues : {}"),
    command<rename_person_command>("rename_person", K::Call),
    command<delete_person_command>("delete_person", K::Call),
    command<reject_photos_command>("reject_photos", K::Call),
    command<list_removable_command>("list_removable", K::Call),
    command<delete_folders_command>("delete_folders", K::Call),
    command<move_to_folder_command>("move_to_folder", K::Call),
    command<delete_forever_command>("delete_forever", K::Call),
    command<request_thumbs_command>("request_thumbs", K::Call),
    command<prewarm_thumbs_command>("prewarm_thumbs", K::Call),
    command<set_faces_mode_command>("set_faces_mode", K::Call),
    command<repair_library_command>("repair_library", K::Call),
    command<dismiss_summary_command>("dismiss_summary", K::Call),
    command<set_group_cover_command>("set_group_cover", K::Call),
    command<list_duplicates_command>("list_duplicates", K::Call),
    command<set_library_path_command>("set_library_path", K::Call),
    command<apply_duplicates_command>("apply_duplicates", K::Call),
    command<set_person_hidden_command>("set_person_hidden", K::Call),
    command<check_for_updates_command>("check_for_updates", K::Runtime),
    command<set_empty_folder_prompt_command>("set_empty_folder_prompt", K::Call),
    command<create_person_for_media_command>("create_person_for_media", K::Call),
    command<apply_update_and_restart_command>("apply_update_and_restart", K::Runtime),
    command<delete_verified_originals_command>("delete_verified_originals", K::Call),
}};

// Compares neighbours only, which is enough to prove the whole order. Equal lengths pass, so the
// order inside one length is free. The two ends must match the header's constants, since the
// offsets and the range check of commands_of_length are built on them. An entry left out of the
// initializer would stand at the end with an empty name and fail here too.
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
// One pass over the ordered table, with `i` never going back. Lengths 8, 9 and 10 have 1, 1 and 3
// entries, so the offsets begin 0, 1, 2, 5. A length without commands repeats the offset before
// it: 18 to 22 all start at 43, as does 23, which makes their ranges empty.
constexpr std::array<std::size_t, kLengths + 1> kOffsets = [] {
    std::array<std::size_t, kLengths + 1> offsets{};
    std::size_t i = 0;
    for (std::size_t n = 0; n < kLengths; ++n) {
        offsets[n] = i;
        while (i < kTable.size() && kTable[i].name.size() == n + kShortestCommandName) ++i;
    }
    // The extra last slot closes the range of the longest names, so that a lookup can read n + 1
    // for every length without a special case.
    offsets[kLengths] = i;
    return offsets;
}();
// The scan stops for good at an entry whose length is out of order or out of range, so reaching 47
// proves that each entry belongs to exactly one range.
static_assert(kOffsets[kLengths] == kCommandCount);

// Checks the entries as they stand in the table, and also refuses an empty key, which the record's
// own check for repeated keys lets through.
constexpr bool arguments_declared_once() {
    for (const CommandEntry& e : kTable) {
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            if (e.args[i].key.empty()) return false;
            // Only earlier arguments are compared, so each pair is seen once: for three arguments
            // (1,0), (2,0) and (2,1).
            for (std::size_t j = 0; j < i; ++j) {
                if (e.args[i].key == e.args[j].key) return false;
            }
        }
    }
    return true;
}
static_assert(arguments_declared_once(), "every argument of a command has a key of its own");

}  // namespace

// The span views the constant table, which lives as long as the program, so callers may keep it.
std::span<const CommandEntry> command_table() {
    return kTable;
}

std::span<const CommandEntry> commands_of_length(std::size_t length) {
    // Must come before the subtraction, which would wrap around for a length below 8 and index far
    // outside the offsets.
    if (length < kShortestCommandName || length > kLongestCommandName) return {};
    std::size_t n = length - kShortestCommandName;
    // For length 10, n is 2 and the offsets 2 and 5 give the three entries from "move_photo" to
    // "run_backup". For length 20 both offsets are 43 and the span is empty, so a caller's loop
    // simply finds no match.
    return std::span<const CommandEntry>(kTable).subspan(kOffsets[n], kOffsets[n + 1] - kOffsets[n]);
}

std::string_view command_kind_name(CommandKind kind) {
    // Without a default label, a compiler can warn when a new kind has no name here; the text
    // after the switch answers only for a value that is none of the enumerators.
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
    // Reached only by a value outside the enumeration, so the function returns a text in every
    // case.
    return "?";
}

}  // namespace mirelda
