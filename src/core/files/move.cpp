#include "core/files/move.h"

#include <fmt/format.h>

#include <cerrno>

#include "core/db/media_rows.h"
#include "core/files/components.h"
#include "core/files/copy.h"
#include "core/files/intents.h"
#include "core/files/item_task.h"
#include "core/files/layout.h"
#include "core/files/names.h"
#include "core/state.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

std::error_code system_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

std::error_code system_remove(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);  // a file already gone is no failure
    return ec;
}

bool same_path(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_existing_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Anything there, a dangling link included.
bool is_taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

}  // namespace

Result<void> rename_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return AppError::io(ec);
    return ok();
}

AppError move_back_after_failed_update(const fs::path& root, const fs::path& from, const fs::path& to,
                                       AppError update_error, Moved what) {
    // The move back must not replace what has taken the old place meanwhile.
    Result<void> back = is_taken(from)          ? Result<void>(AppError::io_errno(EEXIST))
                        : what == Moved::Folder ? rename_folder(to, from)
                                                : move_file(to, from);
    if (back.ok()) return update_error;
    constexpr const char* kBothFailed =
        "Le catalogue n'a pas pu être mis à jour ({}), et {} n'a pas pu revenir à sa place ({}) : il se "
        "trouve dans {}.";
    const char* what_text = what == Moved::Folder ? "le dossier" : "le fichier";
    return AppError::message(fmt::format(fmt::runtime(kBothFailed), update_error, what_text, back.error(),
                                         rel_path_text(root, to)));
}

Result<void> move_file(const fs::path& source, const fs::path& destination, const MoveFileSteps& steps) {
    if (fs::path folder = destination.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return AppError::io(ec);
    }
    if (same_path(source, destination)) return ok();

    std::error_code renamed =
        steps.rename ? steps.rename(source, destination) : system_rename(source, destination);
    if (!renamed) return ok();

    // Another volume (or any other refusal of the rename, whose error says
    // less than the copy's): copy, and delete the source only once the copy
    // stands complete under its final name.
    TRY(copy_file_via_part(source, destination));
    std::error_code removed = steps.remove ? steps.remove(source) : system_remove(source);
    if (removed) return AppError::io(removed);
    return ok();
}

bool held_by_live_row(const fs::path& root, db::Connection& db, const fs::path& file) {
    auto rel = library_rel_path(root, file);
    if (!rel) return false;
    auto held = live_media_by_path(db, *rel);
    return held.ok() && held.value().has_value();
}

fs::path free_library_path(const fs::path& root, db::Connection& db, const fs::path& dir,
                           std::string_view name) {
    return unique_file_path(dir, name, [&](const fs::path& p) { return held_by_live_row(root, db, p); });
}

std::string file_name_for_move(std::string_view row_name, const fs::path& source) {
    if (is_plain_file_name(row_name)) return std::string(row_name);
    if (auto name = last_name(source)) return component_text(*name);
    return "photo";
}

Result<void> update_media_location(db::Connection& db, std::int64_t id, std::string_view name,
                                   std::string_view rel_path, const std::optional<std::string>& folder,
                                   bool unsorted) {
    TRY(db.execute(
        "UPDATE media SET name = ?1, rel_path = ?2, folder = ?3, unsorted = ?4, trashed_at = NULL, "
        "trash_rel = NULL WHERE id = ?5",
        name, rel_path, folder, unsorted, id));
    return ok();
}

Result<void> move_media_file(const fs::path& root, db::Connection& db, const MediaRow& row,
                             const fs::path& dir, const std::optional<std::string>& folder, bool unsorted) {
    const fs::path source = TRY(safe_join(root, row.rel_path));
    if (!is_existing_file(source))
        return AppError::message(fmt::format("Fichier introuvable : {}", row.name));
    const fs::path destination = free_library_path(root, db, dir, file_name_for_move(row.name, source));
    auto moved_name = last_name(destination);
    const std::string name = moved_name ? component_text(*moved_name) : row.name;
    const std::string rel = rel_path_text(root, destination);
    FileIntent intent{IntentOp::Move, row.id, row.rel_path, rel, location_detail(name, folder, unsorted)};
    return move_under_intent(root, db, intent, source, destination,
                             [&] { return update_media_location(db, row.id, name, rel, folder, unsorted); });
}

Result<std::uint32_t> move_media_to_folder(const fs::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids, std::string_view folder) {
    const std::string target = TRY(parse_folder_path(folder));
    const fs::path dir = TRY(folder_dir(root, target));
    // Folders are made by the folder commands only, never by a move.
    if (!is_existing_dir(dir)) return AppError::message("Dossier introuvable.");

    std::uint32_t count = 0;
    for (std::int64_t id : ids) {
        std::optional<MediaRow> row = TRY(load_media_row(db, id));
        if (!row) continue;
        if (row->trashed_at) continue;
        if (row->folder == target && !row->unsorted) continue;
        TRY(move_media_file(root, db, *row, dir, target, false));
        ++count;
    }
    return count;
}

Result<void> move_to_folder_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                 std::string_view folder) {
    AppState& state = app_state(app);
    const fs::path root = state.settings.copy().libraryPath;
    auto db = state.catalog.lock();
    return run_items_under_task(app, "move", "Déplacement", ids, [&](std::int64_t id) -> Result<void> {
        TRY(move_media_to_folder(root, *db, {id}, folder));
        return ok();
    });
}

}  // namespace mirelda
