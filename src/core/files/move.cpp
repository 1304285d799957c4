/*
 * Moves media files on disk and keeps the catalogue rows in step, from one rename up to a command
 * over many ids. Work on several ids goes through two passes: the first plans a destination for
 * each item in the IntentBatch, the second asks the batch for that destination and hands it the
 * row update to run with the move. Both passes build a move with media_file_move and leave items
 * out with stays_out_of, so a change to either rule reaches both. Planning reports no errors; it
 * stops, and the moving pass meets the cause again and returns it.
 */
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
#include "core/files/path_checks.h"
#include "core/state.h"
#include "platform/folder_sync.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Returns the failure as a value instead of throwing, since move_file takes it as the signal to
// copy instead.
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

// Compares component by component rather than as raw text.
bool same_path(const fs::path& a, const fs::path& b) {
    return path_components(a) == path_components(b);
}

// A "/" would add a step to the path and a NUL would cut the name short in a system call; "." and
// ".." name folders. So "a/b.jpg" is refused, while "..jpg" passes.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// Has no copy to fall back on and creates no parent folder, unlike move_file: a rename to another
// volume simply fails.
Result<void> rename_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return AppError::io(ec);
    return ok();
}

// `from` and `to` keep their meaning from the original move, so both calls below pass them
// swapped. A taken old place becomes an EEXIST failure without any attempt to move, and then
// shares the message of a move back that failed.
AppError move_back_after_failed_update(const fs::path& root, const fs::path& from, const fs::path& to,
                                       AppError update_error, Moved what) {
    // The move back must not replace what has taken the old place meanwhile.
    Result<void> back = is_taken(from)          ? Result<void>(AppError::io_errno(EEXIST))
                        : what == Moved::Folder ? rename_folder(to, from)
                                                : move_file(to, from);
    // The disk matches the unchanged rows again, so only the catalogue's error is left to tell.
    if (back.ok()) return update_error;
    // The placeholders take, in order, the catalogue error, what was moved, the error of the move
    // back and the place relative to the library root.
    constexpr const char* kBothFailed =
        "Le catalogue n'a pas pu être mis à jour ({}), et {} n'a pas pu revenir à sa place ({}) : il se "
        "trouve dans {}.";
    const char* what_text = what == Moved::Folder ? "le dossier" : "le fichier";
    return AppError::message(fmt::format(fmt::runtime(kBothFailed), update_error, what_text, back.error(),
                                         rel_path_text(root, to)));
}

Result<void> move_file(const fs::path& source, const fs::path& destination, const MoveFileSteps& steps) {
    // A bare file name has an empty parent: it lies in the current folder, and there is nothing to
    // create.
    if (fs::path folder = destination.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return AppError::io(ec);
    }
    // Must come before the rename: if that were refused for a file moved onto itself, the steps
    // below would copy it over itself and then delete it as the source.
    if (same_path(source, destination)) return ok();

    std::error_code renamed =
        steps.rename ? steps.rename(source, destination) : system_rename(source, destination);
    if (!renamed) return ok();

    // Another volume (or any other refusal of the rename, whose error says
    // less than the copy's): copy, and delete the source only once the copy
    // stands complete under its final name, on the disk: the deletion on the
    // other volume may reach its disk first.
    TRY(copy_file_via_part(source, destination));
    // The parent of a bare file name is empty, so the current folder is named "." to have
    // something to flush.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    if (Result<void> flushed = platform::sync_folder(folder); !flushed.ok()) {
        // The outcome of this removal is dropped, so that the caller learns of the flush that
        // failed.
        std::error_code ec;
        fs::remove(destination, ec);  // the source stays, whole: a copy left would be one too many
        return flushed;
    }
    std::error_code removed = steps.remove ? steps.remove(source) : system_remove(source);
    if (removed) return AppError::io(removed);
    return ok();
}

// Rows are searched by library-relative path. A file that has no such path under `root` counts as
// not held.
bool held_by_live_row(const fs::path& root, db::Connection& db, const fs::path& file) {
    auto rel = library_rel_path(root, file);
    if (!rel) return false;
    auto held = live_media_by_path(db, *rel);
    return held.ok() && held.value().has_value();
}

fs::path free_library_path(const fs::path& root, db::Connection& db, const fs::path& dir,
                           std::string_view name, const NameTaken& also_taken) {
    // `also_taken` may be empty, and calling an empty std::function throws, hence the test before
    // the call. It also runs first, which spares a query for names it already rules out.
    return unique_file_path(dir, name, [&](const fs::path& p) {
        return (also_taken && also_taken(p)) || held_by_live_row(root, db, p);
    });
}

// With the row name "a/b.jpg" and a source ending in "c.jpg" the result is "c.jpg"; "photo"
// remains for a source without a last name.
std::string file_name_for_move(std::string_view row_name, const fs::path& source) {
    if (is_plain_file_name(row_name)) return std::string(row_name);
    if (auto name = last_name(source)) return component_text(*name);
    return "photo";
}

Result<void> update_media_location(db::Connection& db, std::int64_t id, std::string_view name,
                                   std::string_view rel_path, const std::optional<std::string>& folder,
                                   bool unsorted) {
    // One statement writes the new place and clears both trash columns, so a row cannot keep a
    // trash mark beside its new path.
    TRY(db.execute(
        "UPDATE media SET name = ?1, rel_path = ?2, folder = ?3, unsorted = ?4, trashed_at = NULL, "
        "trash_rel = NULL WHERE id = ?5",
        name, rel_path, folder, unsorted, id));
    return ok();
}

namespace {

// Where move_media_file puts a row's file, and the name it takes there.
struct MediaFileMove {
    PlannedMove move;
    // Read from the final destination, so it includes any change made to avoid a clash.
    std::string name;
};

// The move of the row's file at `source`: to the destination planned for
// the item while it is free, else to a free name that no other item of the
// batch was given.
MediaFileMove media_file_move(const fs::path& root, db::Connection& db, const MediaRow& row,
                              const fs::path& source, const fs::path& dir,
                              const std::optional<std::string>& folder, bool unsorted,
                              const IntentBatch& batch) {
    std::optional<fs::path> destination = batch.planned_destination(row.id, row.rel_path);
    // A planned destination in another folder is not used: the row would get `folder` while its
    // file lay elsewhere.
    if (!destination || destination->parent_path() != dir) {
        // Names given to other items may not be on the disk yet. When two sources are both called
        // "a.jpg", the batch's own list is what makes the second one take another name.
        destination = free_library_path(root, db, dir, file_name_for_move(row.name, source),
                                        [&](const fs::path& p) { return batch.is_destination(p); });
    }
    auto moved_name = last_name(*destination);
    std::string name = moved_name ? component_text(*moved_name) : row.name;
    std::string rel = rel_path_text(root, *destination);
    // Carries both relative paths and the values the row update will write. `name` is read here,
    // before the next line moves it away.
    FileIntent intent{IntentOp::Move, row.id, row.rel_path, rel, location_detail(name, folder, unsorted)};
    return MediaFileMove{PlannedMove{std::move(intent), source, *destination}, std::move(name)};
}

// The items move_media_to_folder leaves where they are: in the trash, or
// sorted into the folder already.
bool stays_out_of(const MediaRow& row, const std::string& target) {
    // A row in the target folder that is still marked unsorted does move, which clears the mark. A
    // row without a folder never equals the target.
    return row.trashed_at || (row.folder == target && !row.unsorted);
}

}  // namespace

Result<void> move_media_file(const fs::path& root, db::Connection& db, const MediaRow& row,
                             const fs::path& dir, const std::optional<std::string>& folder, bool unsorted,
                             IntentBatch& batch) {
    fs::file_type found = fs::file_type::none;
    const fs::path source = TRY(safe_join(root, row.rel_path, found));
    // A folder or other entry at the row's path is reported like a missing file.
    if (found != fs::file_type::regular)
        return AppError::message(fmt::format("Fichier introuvable : {}", row.name));
    const MediaFileMove planned = media_file_move(root, db, row, source, dir, folder, unsorted, batch);
    // The row receives the very text recorded in the intent, so the two cannot name different
    // places.
    return batch.move(root, planned.move, [&] {
        return update_media_location(db, row.id, planned.name, planned.move.intent.to, folder, unsorted);
    });
}

void plan_media_files(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids,
                      const fs::path& dir, const std::optional<std::string>& folder, bool unsorted,
                      const std::function<bool(const MediaRow&)>& moves, IntentBatch& batch) {
    const auto reads = plan_reads(db);
    for (std::int64_t id : ids) {
        auto row = load_media_row(db, id);
        if (!row.ok()) return;
        // An id without a row or turned down by `moves` is only passed over; a failed read ends
        // the plan, and what was planned before it stays.
        if (!row.value() || !moves(*row.value())) continue;
        // The source is looked at when its turn comes; until then its
        // intent is only a plan, forgotten when the item does not move.
        auto source = join_rel_path(root, row.value()->rel_path);
        if (!source.ok()) return;
        // Each move is planned before the next is worked out, since the next one checks its name
        // against the batch.
        batch.plan(
            media_file_move(root, db, *row.value(), source.value(), dir, folder, unsorted, batch).move);
    }
}

Result<std::uint32_t> move_media_to_folder(const fs::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids, std::string_view folder,
                                           IntentBatch& batch) {
    const std::string target = TRY(parse_folder_path(folder));
    fs::file_type found = fs::file_type::none;
    const fs::path dir = TRY(folder_dir(root, target, found));
    // Folders are made by the folder commands only, never by a move.
    if (found != fs::file_type::directory) return AppError::message("Dossier introuvable.");

    std::uint32_t count = 0;
    for (std::int64_t id : ids) {
        // The row is read afresh on each turn, so an id listed twice is found already sorted the
        // second time: {7, 7} moves one file and counts 1.
        std::optional<MediaRow> row = TRY(load_media_row(db, id));
        if (!row || stays_out_of(*row, target)) continue;
        TRY(move_media_file(root, db, *row, dir, target, false, batch));
        ++count;
    }
    return count;
}

void plan_move_media_to_folder(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids,
                               std::string_view folder, IntentBatch& batch) {
    auto target = parse_folder_path(folder);
    if (!target.ok()) return;
    auto dir = folder_dir(root, target.value());
    if (!dir.ok() || !is_existing_dir(dir.value())) return;
    // Folder, unsorted flag and choice of rows mirror move_media_to_folder; if they differed, the
    // plans would not match the moves requested later.
    plan_media_files(
        root, db, ids, dir.value(), target.value(), false,
        [&](const MediaRow& row) { return !stays_out_of(row, target.value()); }, batch);
}

Result<std::uint32_t> move_media_to_folder(const fs::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids, std::string_view folder) {
    return run_as_batch(
        db, [&](IntentBatch& batch) { plan_move_media_to_folder(root, db, ids, folder, batch); },
        [&](IntentBatch& batch) { return move_media_to_folder(root, db, ids, folder, batch); });
}

Result<void> move_to_folder_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids,
                                 std::string_view folder) {
    AppState& state = app_state(app);
    // One copy serves the whole command, so a settings change midway cannot split the items
    // between two libraries.
    const fs::path root = state.settings.copy().libraryPath;
    auto db = state.catalog.lock();
    return run_as_batch(
        *db, [&](IntentBatch& batch) { plan_move_media_to_folder(root, *db, ids, folder, batch); },
        [&](IntentBatch& batch) {
            return run_items_under_task(app, "move", "Déplacement", ids,
                                        [&](std::int64_t id) -> Result<void> {
                                            // The plan covers all ids, but each item moves through
                                            // a list of one, so the task runner gets control
                                            // between items. The folder is checked again each
                                            // time, and the count is not needed.
                                            TRY(move_media_to_folder(root, *db, {id}, folder, batch));
                                            return ok();
                                        });
        });
}

}  // namespace mirelda
