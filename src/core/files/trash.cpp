#include "core/files/trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/db/sqlite_error.h"
#include "core/files/components.h"
#include "core/files/intents.h"
#include "core/files/item_task.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/names.h"
#include "core/files/no_links.h"
#include "core/files/path_checks.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/time_text.h"
#include "core/views/media_list.h"
#include "platform/local_time.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

fs::path item_trash_dir(const fs::path& root, std::int64_t id) {
    return trash_dir(root) / fmt::format("{}", id);
}

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Nothing at all is there, not even a link.
bool is_free(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

std::vector<std::string> rel_parts(std::string_view rel) {
    std::vector<std::string> parts;
    while (true) {
        std::size_t slash = rel.find('/');
        std::string_view piece = rel.substr(0, slash);
        if (!piece.empty()) parts.emplace_back(piece);
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return parts;
}

AppError unknown_origin() {
    return AppError::message("Emplacement d'origine inconnu.");
}

// Where a restore puts one item, worked out before anything is touched.
struct RestorePlan {
    fs::path current;                                   // the file in the trash (possibly gone)
    fs::file_type current_found = fs::file_type::none;  // what lies there (Look::Now)
    fs::path dir;                                       // the folder it goes back into
    fs::path destination;                               // a free path in `dir`
    std::string name;
    std::string rel;
    std::optional<std::string> folder;
    bool unsorted = false;
};

// Whether a plan looks at the disk for links and for the item's file now,
// when the item's turn has come, or leaves that until then (a plan of many).
enum class Look { Now, Later };

// The destination must be a free path in a folder below the library root
// that the folder rules accept, or directly in "À trier".  Everything else
// (the root itself, a place outside the root, the data folder with the trash)
// is refused here, so a damaged row never moves a file anywhere.
// A destination another item of `batch` was given is taken, and the one
// planned for this item is kept while it is free.
Result<RestorePlan> plan_restore(const fs::path& root, db::Connection& db, const MediaRow& row,
                                 const IntentBatch& batch, Look look = Look::Now) {
    RestorePlan plan;
    const std::string origin = row.trash_rel.value_or(row.rel_path);
    const fs::path place = TRY(look == Look::Now ? safe_join(root, origin) : join_rel_path(root, origin));
    if (!library_rel_path(root, place)) return unknown_origin();
    plan.dir = place.parent_path();
    if (plan.dir.empty()) plan.dir = inbox_dir(root);
    auto place_name = last_name(place);
    const std::string name = place_name ? component_text(*place_name) : row.name;
    const auto given = [&](const fs::path& p) { return batch.is_destination(p); };
    if (auto planned = batch.planned_destination(row.id, row.rel_path);
        planned && planned->parent_path() == plan.dir) {
        plan.destination = *planned;
    } else if (is_free(place) && !held_by_live_row(root, db, place) && !given(place)) {
        plan.destination = place;
    } else {
        plan.destination = free_library_path(root, db, plan.dir, name, given);
    }

    auto dest_name = last_name(plan.destination);
    plan.name = dest_name ? component_text(*dest_name) : name;
    auto rel = library_rel_path(root, plan.destination);
    if (!rel) return unknown_origin();
    std::vector<std::string> parts = rel_parts(*rel);
    if (parts.size() < 2) return unknown_origin();
    plan.rel = *rel;
    parts.pop_back();
    if (parts.size() == 1 && parts.front() == "À trier") {
        plan.unsorted = true;
    } else {
        std::string joined;
        for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
        plan.folder = TRY(parse_folder_path(joined));
    }
    plan.current = TRY(look == Look::Now ? safe_join(root, row.rel_path, plan.current_found)
                                         : join_rel_path(root, row.rel_path));
    return plan;
}

// The outermost folder on the way from the root down to `dir` that does not
// exist yet; empty when `dir` exists.
fs::path outermost_missing_folder(const fs::path& root, const fs::path& dir) {
    fs::path missing;
    for (fs::path p = dir; !p.empty() && p != root && p != p.parent_path(); p = p.parent_path()) {
        if (is_taken(p)) break;
        missing = p;
    }
    return missing;
}

// Removes `dir` and the folders above it up to `top`, each only while empty.
void remove_empty_folders_up_to(const fs::path& dir, const fs::path& top) {
    if (top.empty()) return;
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
        if (!fs::remove(p, ec) || p == top) break;
    }
}

Result<void> create_folder_tree(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return AppError::io(ec);
    return ok();
}

// create_folder_tree for an item's trash folder, whose parent is there but
// for the first: one system call in place of three.
Result<void> create_item_trash_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directory(dir, ec);  // no error when it is a folder already
    if (!ec) return ok();
    return create_folder_tree(dir);
}

Result<std::vector<std::int64_t>> trashed_before(db::Connection& db, const std::string& cutoff) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT id FROM media WHERE trashed_at IS NOT NULL AND trashed_at < ?1"));
    TRY(st.bind(1, cutoff));
    return st.all_rows([](const db::Statement& row) { return row.get<std::int64_t>(0); });
}

FileIntent removal_intent(const MediaRow& row) {
    return FileIntent{IntentOp::Delete, row.id, row.rel_path, "", nlohmann::json::object()};
}

// A row deleted for ever, with the intent that removes its files.
struct DeletedItem {
    MediaRow row;
    std::int64_t intent = 0;
};

// On a full disk, how often and how long a deletion waits for the room its
// removed files give back.
constexpr int kFullDiskRetries = 10;
constexpr std::chrono::milliseconds kFullDiskRetryWait{50};

// Rows deleted for ever per transaction: one commit for many rows, and a
// bounded write-ahead log however large the trash.
constexpr std::size_t kDeleteBatch = 500;

// One attempt at deleting the trashed rows among ids[start, end) in one
// transaction; the rows deleted are appended to `deleted`, and the persons
// left without faces go with them.  With `row_savepoints`, each row is
// deleted in a savepoint of its own: the first failing row is left whole and
// the rows before it are committed.  Without, a failing row undoes the whole
// attempt.  When the sweep of the persons or the commit fails, nothing is
// appended and nothing changed.
Result<void> delete_rows_in_one_transaction(db::Connection& db, const std::vector<std::int64_t>& ids,
                                            std::size_t start, std::size_t end,
                                            std::vector<DeletedItem>& deleted, bool row_savepoints) {
    const std::size_t listed = deleted.size();
    db::Savepoint batch = TRY(db::Savepoint::begin(db, "delete_batch"));
    Result<void> outcome = ok();
    for (std::size_t i = start; i < end; ++i) {
        auto row = load_media_row(db, ids[i]);
        if (!row.ok()) {
            outcome = row.error();
            break;
        }
        if (!row.value() || !row.value()->trashed_at) continue;  // live media are never deleted here
        std::optional<db::Savepoint> item;
        if (row_savepoints) {
            auto begun = db::Savepoint::begin(db, "delete_item");
            if (!begun.ok()) {
                outcome = begun.error();
                break;
            }
            item.emplace(std::move(begun).release_value());
        }
        // The files go after the commit; the intent, committed with the
        // deletion, has them removed at the next opening should the program
        // end before.
        Result<void> removed = delete_media_row_and_faces(db, ids[i]);
        Result<std::int64_t> intent = removed.ok()
                                          ? record_intent_in_transaction(db, removal_intent(*row.value()))
                                          : Result<std::int64_t>(removed.error());
        if (intent.ok())
            removed = item ? item->release() : ok();
        else
            removed = intent.error();
        if (!removed.ok()) {
            outcome = removed.error();
            break;  // the item's savepoint, or the batch's, undoes what it did as it ends
        }
        deleted.push_back(DeletedItem{std::move(*row.value()), intent.value()});
    }
    if (!outcome.ok() && !row_savepoints) {
        deleted.resize(listed);
        return outcome;
    }
    // The persons left without faces go once for the whole batch, with its
    // rows: a failure here undoes the batch as a failed commit does.
    if (deleted.size() > listed) {
        if (Result<void> swept = delete_persons_without_faces(db); !swept.ok()) {
            deleted.resize(listed);
            return swept;
        }
    }
    if (Result<void> committed = batch.release(); !committed.ok()) {
        deleted.resize(listed);
        return committed;
    }
    return outcome;
}

// Deletes the trashed rows among ids[start, end) in one transaction: the
// first failing row is left whole, the rows before it are committed and
// appended to `deleted`, with the persons left without faces.  When the
// commit itself fails, nothing is appended and nothing changed.
// A savepoint per row would copy every page the row changes once more (into
// a temporary file past SQLite's 64 KiB): the batch is first deleted without,
// and only a failure has it done again row by row.
Result<void> delete_rows_of_batch(db::Connection& db, const std::vector<std::int64_t>& ids, std::size_t start,
                                  std::size_t end, std::vector<DeletedItem>& deleted) {
    if (delete_rows_in_one_transaction(db, ids, start, end, deleted, false).ok()) return ok();
    return delete_rows_in_one_transaction(db, ids, start, end, deleted, true);
}

// Clean-up after the row is gone: file-system failures are ignored (a file
// already gone, a thumbnail that cannot be removed), and no link is followed.
void remove_files_of(const fs::path& root, const MediaRow& row) {
    const fs::path trash_folder = item_trash_dir(root, row.id);
    // A file in its own trash folder goes with the folder.
    if ((root / row.rel_path).parent_path() != trash_folder) {
        if (auto file = safe_join(root, row.rel_path); file.ok()) remove_below_quietly(root, file.value());
    }
    remove_below_quietly(root, trash_folder);
    remove_below_quietly(root, thumb_path(root, row.id));
    remove_below_quietly(root, preview_path(root, row.id));
}

// The files of the deleted rows are gone: their intents go, in one
// transaction.  Should that fail, the next opening removes the files again,
// which are no longer there.
void forget_removal_intents(db::Connection& db, const std::vector<DeletedItem>& deleted) {
    if (deleted.empty()) return;
    auto all = db::Savepoint::begin(db, "forget_removals");
    if (!all.ok()) return;
    for (const DeletedItem& item : deleted) {
        if (!forget_intent(db, item.intent).ok()) return;  // the savepoint undoes the rest
    }
    // A failed commit keeps the intents, which only remove again what is gone.
    (void)all.value().release();
}

// The files of the batch's trashed items, removed before their rows: on a
// disk without room the catalogue cannot log the deletion of a single row
// until some room is made.
void remove_files_first(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids,
                        std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) {
        auto row = load_media_row(db, ids[i]);
        if (row.ok() && row.value() && row.value()->trashed_at) remove_files_of(root, *row.value());
    }
}

}  // namespace

Result<void> delete_row_then_files(const fs::path& root, db::Connection& db, const MediaRow& row) {
    std::vector<DeletedItem> deleted;
    {
        db::Savepoint both = TRY(db::Savepoint::begin(db, "delete_row"));
        TRY(delete_media_row(db, row.id));
        const std::int64_t intent = TRY(record_intent_in_transaction(db, removal_intent(row)));
        TRY(both.release());
        deleted.push_back(DeletedItem{row, intent});
    }
    kill_point("delete:committed");
    remove_files_of(root, row);
    forget_removal_intents(db, deleted);
    return ok();
}

void remove_files_of_deleted_row(const fs::path& root, db::Connection& db, std::int64_t id,
                                 std::string_view rel_path) {
    // A file or an id that a row holds again is that row's: never touched.
    auto path_held = media_at_path(db, rel_path);
    if (path_held.ok() && !path_held.value()) {
        if (auto file = safe_join(root, rel_path); file.ok()) remove_below_quietly(root, file.value());
    }
    auto id_held = load_media_row(db, id);
    if (!id_held.ok() || id_held.value()) return;
    remove_below_quietly(root, item_trash_dir(root, id));
    remove_below_quietly(root, thumb_path(root, id));
    remove_below_quietly(root, preview_path(root, id));
}

Result<void> mark_trashed(db::Connection& db, std::int64_t id, std::string_view trashed_at,
                          std::string_view trash_rel, std::string_view rel_path) {
    TRY(db.execute(
        "UPDATE media SET trashed_at = ?1, trash_rel = ?2, rel_path = ?3, unsorted = 0 WHERE id = ?4",
        trashed_at, trash_rel, rel_path, id));
    return ok();
}

namespace {

// Where trashing one live item takes its file at `source`: its own trash
// folder.  The move's intent comes with it.
PlannedMove trash_move(const fs::path& root, const MediaRow& row, const fs::path& source,
                       const std::string& trashed_at, bool set_hash_aside) {
    const fs::path destination = item_trash_dir(root, row.id) / file_name_for_move(row.name, source);
    nlohmann::json detail = nlohmann::json::object();
    detail["trashedAt"] = trashed_at;
    detail["setHashAside"] = set_hash_aside;
    FileIntent intent{IntentOp::Trash, row.id, row.rel_path, rel_path_text(root, destination),
                      std::move(detail)};
    return PlannedMove{std::move(intent), source, destination};
}

// Trashes one live item: its file into its trash folder and its row marked,
// together or not at all (IntentBatch).  `set_hash_aside` also gives the
// row's content hash a suffix in the same transaction, so that the content
// may come into the catalogue again.
Result<void> trash_one(const fs::path& root, db::Connection& db, const MediaRow& row, bool set_hash_aside,
                       IntentBatch& batch) {
    const std::string trashed_at = now_text();
    // On a way that holds no link.
    fs::file_type found = fs::file_type::none;
    const fs::path source = TRY(safe_join(root, row.rel_path, found));
    const PlannedMove planned = trash_move(root, row, source, trashed_at, set_hash_aside);
    TRY(refuse_links_below(root, planned.to));
    const fs::path dir = planned.to.parent_path();
    TRY(create_item_trash_folder(dir));
    auto rows = [&]() -> Result<void> {
        if (!set_hash_aside) return mark_trashed(db, row.id, trashed_at, row.rel_path, planned.intent.to);
        db::Savepoint both = TRY(db::Savepoint::begin(db, "trash_marked"));
        TRY(set_content_hash_aside(db, row.id));
        TRY(mark_trashed(db, row.id, trashed_at, row.rel_path, planned.intent.to));
        return both.release();
    };
    if (found != fs::file_type::regular) {
        // The file in the trash already is the item; with neither, there is nothing to trash.
        if (!is_existing_file(planned.to))
            return AppError::message(fmt::format("Fichier introuvable : {}", row.name));
        return rows();
    }
    Result<void> trashed = batch.move(root, planned, rows);
    if (!trashed.ok()) {
        // A trash that did not happen leaves no empty trash folder behind
        // (one still holding a file that could not go back stays).
        std::error_code ec;
        fs::remove(dir, ec);
    }
    return trashed;
}

// Plans in `batch` the moves move_to_trash will make for `ids`, up to a
// catalogue error.  The disk is looked at when each item's turn comes: the
// intent of an item that does not move then (its file already in its trash
// folder, or the first item that cannot be trashed and those after it) is
// forgotten at the end.
void plan_trash(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids,
                IntentBatch& batch) {
    const std::string trashed_at = now_text();
    const auto reads = plan_reads(db);
    for (std::int64_t id : ids) {
        auto row = load_media_row(db, id);
        if (!row.ok()) return;
        if (!row.value() || row.value()->trashed_at) continue;
        auto source = join_rel_path(root, row.value()->rel_path);
        if (!source.ok()) return;
        batch.plan(trash_move(root, *row.value(), source.value(), trashed_at, false));
    }
}

}  // namespace

Result<void> resolve_duplicate_record(db::Connection& db, std::int64_t duplicate_id) {
    TRY(db.execute("UPDATE duplicate_item SET resolved = 1 WHERE id = ?1", duplicate_id));
    return ok();
}

Result<void> record_trashed_copy(db::Connection& db, std::int64_t duplicate_id, std::string_view trash_rel,
                                 const NewMedia& media, std::string_view trashed_at) {
    db::Savepoint all = TRY(db::Savepoint::begin(db, "trashed_copy"));
    const std::int64_t id = TRY(insert_media(db, media));
    TRY(mark_trashed(db, id, trashed_at, trash_rel, media.rel_path));
    TRY(resolve_duplicate_record(db, duplicate_id));
    return all.release();
}

Result<void> set_content_hash_aside(db::Connection& db, std::int64_t id) {
    TRY(db.execute("UPDATE media SET content_hash = content_hash || ':archive:' || id WHERE id = ?1", id));
    return ok();
}

namespace {

// move_to_trash for ids that are part of a larger command, whose intents `batch` holds.
Result<std::uint32_t> move_to_trash(const fs::path& root, db::Connection& db,
                                    const std::vector<std::int64_t>& ids, IntentBatch& batch) {
    std::uint32_t count = 0;
    for (std::int64_t id : ids) {
        std::optional<MediaRow> row = TRY(load_media_row(db, id));
        if (!row) continue;
        if (row->trashed_at) continue;
        TRY(trash_one(root, db, *row, false, batch));
        ++count;
    }
    return count;
}

}  // namespace

Result<std::uint32_t> move_to_trash(const fs::path& root, db::Connection& db,
                                    const std::vector<std::int64_t>& ids) {
    return run_as_batch(
        db, [&](IntentBatch& batch) { plan_trash(root, db, ids, batch); },
        [&](IntentBatch& batch) { return move_to_trash(root, db, ids, batch); });
}

Result<void> move_to_trash_setting_hash_aside(const fs::path& root, db::Connection& db, std::int64_t id) {
    std::optional<MediaRow> row = TRY(load_media_row(db, id));
    if (!row || row->trashed_at) return set_content_hash_aside(db, id);
    IntentBatch alone(db);
    return end_batch_after(alone, trash_one(root, db, *row, true, alone));
}

namespace {

FileIntent restore_intent(const MediaRow& row, const RestorePlan& plan) {
    return FileIntent{IntentOp::Restore, row.id, row.rel_path, plan.rel,
                      location_detail(plan.name, plan.folder, plan.unsorted)};
}

// Plans in `batch` the moves restore_trashed_media will make for `ids`, up
// to the first item that cannot be restored or a catalogue error.  The disk
// is looked at for links and for the file in the trash when each item's turn
// comes: the intent of an item whose file is gone then (it has only its row
// put back), or of one after a failure, is forgotten at the end.
void plan_restores(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids,
                   IntentBatch& batch) {
    const auto reads = plan_reads(db);
    for (std::int64_t id : ids) {
        auto row = load_media_row(db, id);
        if (!row.ok()) return;
        if (!row.value() || !row.value()->trashed_at) continue;
        auto plan = plan_restore(root, db, *row.value(), batch, Look::Later);
        if (!plan.ok()) return;
        batch.plan(PlannedMove{restore_intent(*row.value(), plan.value()), plan.value().current,
                               plan.value().destination});
    }
}

// restore_trashed_media for ids whose intents `batch` holds.
Result<std::uint32_t> restore_trashed_media(const fs::path& root, db::Connection& db,
                                            const std::vector<std::int64_t>& ids, IntentBatch& batch) {
    std::uint32_t count = 0;
    for (std::int64_t id : ids) {
        std::optional<MediaRow> row = TRY(load_media_row(db, id));
        if (!row) continue;
        if (!row->trashed_at) continue;
        const RestorePlan plan = TRY(plan_restore(root, db, *row, batch));
        // A folder deleted since the item was trashed comes back.
        const fs::path missing = outermost_missing_folder(root, plan.dir);
        TRY(create_folder_tree(plan.dir));
        if (plan.folder) {
            const fs::path folder = TRY(folder_dir(root, *plan.folder));
            TRY(create_folder_tree(folder));
        }
        auto rows = [&] {
            return update_media_location(db, id, plan.name, plan.rel, plan.folder, plan.unsorted);
        };
        Result<void> restored = [&]() -> Result<void> {
            if (plan.current_found != fs::file_type::regular) {
                // A file gone from the trash still has its row put back in place.
                return rows();
            }
            return batch.move(root, PlannedMove{restore_intent(*row, plan), plan.current, plan.destination},
                              rows);
        }();
        if (!restored.ok()) {
            // A restore that did not happen brings back no empty folder.
            remove_empty_folders_up_to(plan.dir, missing);
            return restored.error();
        }
        remove_below_quietly(root, item_trash_dir(root, id));
        ++count;
    }
    return count;
}

}  // namespace

Result<std::uint32_t> restore_trashed_media(const fs::path& root, db::Connection& db,
                                            const std::vector<std::int64_t>& ids) {
    return run_as_batch(
        db, [&](IntentBatch& batch) { plan_restores(root, db, ids, batch); },
        [&](IntentBatch& batch) { return restore_trashed_media(root, db, ids, batch); });
}

Result<std::uint32_t> delete_trashed_media(const fs::path& root, db::Connection& db,
                                           const std::vector<std::int64_t>& ids) {
    std::uint32_t count = 0;
    for (std::size_t start = 0; start < ids.size(); start += kDeleteBatch) {
        const std::size_t end = std::min(ids.size(), start + kDeleteBatch);
        std::vector<DeletedItem> deleted;
        Result<void> rows = delete_rows_of_batch(db, ids, start, end, deleted);
        if (!rows.ok() && db::is_disk_full(rows.error())) {
            // The user asked for these files to go: going first, they make the
            // room.  Rows that still fail stay in the trash without their
            // files, and deleting them again ends the job.
            remove_files_first(root, db, ids, start, end);
            // A file still open elsewhere (a thumbnail worker reading it)
            // gives its room back only once it is closed: a few short waits.
            for (int attempt = 0; attempt < kFullDiskRetries; ++attempt) {
                rows = delete_rows_of_batch(db, ids, start, end, deleted);
                if (rows.ok() || !db::is_disk_full(rows.error())) break;
                std::this_thread::sleep_for(kFullDiskRetryWait);
            }
        }
        if (!deleted.empty()) kill_point("delete:committed");
        // Only rows whose deletion is committed lose their files, so a batch
        // that fails leaves its items whole in the trash.
        for (const DeletedItem& item : deleted) remove_files_of(root, item.row);
        forget_removal_intents(db, deleted);
        count += static_cast<std::uint32_t>(deleted.size());
        if (!rows.ok()) return rows.error();
    }
    return count;
}

Result<std::vector<std::int64_t>> trashed_media_ids(db::Connection& db) {
    std::vector<MediaItem> items = TRY(list_view_media(db, View::trash()));
    std::vector<std::int64_t> ids;
    ids.reserve(items.size());
    for (const MediaItem& item : items) ids.push_back(item.id);
    return ids;
}

Result<std::uint32_t> purge_old_trash(const fs::path& root, db::Connection& db, std::int64_t now_unix) {
    // Date-time texts of one fixed form: their text order is time order.
    const std::string cutoff = date_time_text(platform::local_from_unix(now_unix - kTrashPurgeAgeSeconds));
    std::vector<std::int64_t> ids = TRY(trashed_before(db, cutoff));
    return delete_trashed_media(root, db, ids);
}

Result<std::uint32_t> purge_old_trash(const fs::path& root, db::Connection& db) {
    return purge_old_trash(root, db, platform::unix_seconds_now());
}

Result<void> restore_media_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    TRY(restore_trashed_media(settings->libraryPath, *db, ids));
    return ok();
}

Result<void> delete_forever_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    TRY(delete_trashed_media(settings->libraryPath, *db, ids));
    return ok();
}

Result<void> empty_trash_work(const platform::AppHandle& app) {
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    std::vector<std::int64_t> ids = TRY(trashed_media_ids(*db));
    TRY(delete_trashed_media(settings->libraryPath, *db, ids));
    return ok();
}

Result<void> trash_media_work(const platform::AppHandle& app, const std::vector<std::int64_t>& ids) {
    AppState& state = app_state(app);
    const fs::path root = state.settings.copy().libraryPath;
    auto db = state.catalog.lock();
    return run_as_batch(
        *db, [&](IntentBatch& batch) { plan_trash(root, *db, ids, batch); },
        [&](IntentBatch& batch) {
            return run_items_under_task(app, "trash", "Corbeille", ids, [&](std::int64_t id) -> Result<void> {
                TRY(move_to_trash(root, *db, {id}, batch));
                return ok();
            });
        });
}

}  // namespace mirelda
