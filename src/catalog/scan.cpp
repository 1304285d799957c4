#include "catalog/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "catalog/duplicates.h"
#include "catalog/phash.h"
#include "catalog/scan_adopt.h"
#include "catalog/scan_disk.h"
#include "catalog/scan_trash.h"
#include "catalog/temporaries.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/files/intents.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/no_links.h"
#include "core/files/trash.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/tasks.h"
#include "core/time_text.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

const std::string kTask = "library";

void report(const std::string& text) {
    std::fputs(fmt::format("bibliothèque: {}\n", text).c_str(), stderr);
}

Result<KnownPaths> live_paths(db::Connection& db) {
    db::Statement statement = TRY(db.prepare_cached("SELECT rel_path FROM media WHERE trashed_at IS NULL"));
    auto paths = TRY(statement.all_rows([](const db::Statement& row) { return row.get<std::string>(0); }));
    KnownPaths known;
    known.reserve(paths.size());
    for (std::string& p : paths) known.insert(std::move(p));
    return known;
}

// The library-relative paths of the walked files that name them back.
KnownPaths rel_paths_of(const fs::path& root, const std::vector<fs::path>& files) {
    KnownPaths paths;
    paths.reserve(files.size());
    for (const fs::path& file : files) {
        auto rel = library_rel_path(root, file);
        if (rel && rel_names_file(root, file, *rel)) paths.insert(std::move(*rel));
    }
    return paths;
}

// Whether the user paused the task while the walk ran: publishing the real
// total keeps that pause.
bool paused_now(AppState& state) {
    auto tasks = state.tasks.lock();
    return std::any_of(tasks->begin(), tasks->end(),
                       [](const TaskInfo& t) { return t.id == kTask && t.paused; });
}

class LibraryScan {
  public:
    LibraryScan(const platform::AppHandle& app, bool repair, const ScanObserver& observer)
        : app_(app), state_(app_state(app)), repair_(repair), observer_(observer) {}

    Result<void> run(const std::string& label) {
        read_library();
        // What dead writers left; the temporary files of this process's own
        // writes under way are told apart by their names and stay.
        if (repair_) remove_stale_temporaries(root_);
        const std::vector<fs::path> files = walk_library(root_, report);
        const std::vector<fs::path> trash_files = walk_trash(root_, report);
        const KnownPaths walked = rel_paths_of(root_, files);
        std::uint64_t rows = 0;
        KnownPaths known;
        {
            auto catalog = TRY(library_catalog());
            rows = TRY(list_media_paths(*catalog)).size();
            known = TRY(live_paths(*catalog));
        }
        total_ = files.size() + trash_files.size() + rows + (repair_ ? rows : 0);
        shown_total_ = std::max<std::uint64_t>(total_, 1);
        publish_task(app_, TaskInfo{kTask, label, 0, shown_total_, 0.0, paused_now(state_), false});
        VisualIndex index = TRY(read_catalog(load_visual_index));

        FolderRenames renames;
        for (const fs::path& file : files) {
            TRY(next_item(ScanPhase::Adopt));
            Adoption adopted;
            {
                auto catalog = TRY(library_catalog());
                adopted = TRY(adopt_library_file(root_, *catalog, file, index, known, renames));
            }
            if (adopted.refusal) report(error_text(*adopted.refusal));
            kill_point("scan:adopted");
            item_done(ScanPhase::Adopt);
        }
        for (const fs::path& file : trash_files) {
            TRY(next_item(ScanPhase::Adopt));
            {
                auto catalog = TRY(library_catalog());
                TRY(adopt_trash_file(root_, *catalog, file));
            }
            item_done(ScanPhase::Adopt);
        }

        for (const auto& [id, rel] : TRY(read_catalog(list_media_paths))) {
            TRY(next_item(ScanPhase::Forget));
            // A file the walk met as a regular file (through no link) keeps its
            // row without asking the disk again: only a row whose file was not
            // met can be forgotten, and only when the disk says it is gone.
            if (!walked.contains(rel) && library_file_state(root_, rel) == FileState::Absent) {
                auto catalog = TRY(library_catalog());
                TRY(forget_if_still_missing(*catalog, id, rel));
                kill_point("scan:forgotten");
            }
            item_done(ScanPhase::Forget);
        }

        if (!repair_) return ok();
        for (const auto& [id, rel] : TRY(read_catalog(list_media_paths))) {
            TRY(next_item(ScanPhase::Thumbs));
            std::error_code ec;
            // Made or not, the scan goes on; the backfill and the queue announce thumbnails.
            if (!fs::exists(fs::symlink_status(thumb_path(root_, id), ec)))
                (void)make_thumbnail(root_, id, rel);
            kill_point("scan:thumb");
            item_done(ScanPhase::Thumbs);
        }
        return ok();
    }

    // Whether the scan stopped because another library was opened meanwhile.
    bool library_switched() const { return switched_; }
    // Whether the catalogue open now is another library's than the one walked:
    // asked once the task has ended, it also catches a switch made where the
    // scan touched no catalogue (the end of phase 2, the thumbnails).
    bool library_changed() {
        auto catalog = state_.catalog.lock();
        return !catalog_file_.empty() && catalog->file_name() != catalog_file_;
    }

  private:
    // The root and the catalogue of one library, without ever holding the
    // settings lock while waiting for the catalogue (a paused import holds
    // it for long): a switch changes both while holding both locks, so a
    // root read between two looks at the same catalogue belongs to it.
    void read_library() {
        std::string before = state_.catalog.lock()->file_name();
        while (true) {
            fs::path root = state_.settings.copy().libraryPath;
            std::string after = state_.catalog.lock()->file_name();
            if (after == before) {
                root_ = std::move(root);
                catalog_file_ = std::move(after);
                return;
            }
            before = std::move(after);
        }
    }

    // The catalogue under its lock, as long as it is the one of the library
    // this scan walks: after a switch, the old root's files must never be
    // added to the new catalogue, nor its rows forgotten for them.
    Result<Locked<db::Connection>::Guard> library_catalog() {
        auto catalog = state_.catalog.lock();
        if (catalog->file_name() != catalog_file_) {
            switched_ = true;
            return AppError::message("Annulé.");
        }
        return catalog;
    }

    template <typename Read>
    auto read_catalog(Read read) -> decltype(read(std::declval<db::Connection&>())) {
        auto catalog = TRY(library_catalog());
        return read(*catalog);
    }

    // The rows were listed before the lock was taken: a command may since
    // have moved the file (a restore, a move, a trash) and pointed the row at
    // its new place.  Only a row still naming the missing file is forgotten.
    // Its thumbnail and preview go with it: the next row may get the same id
    // and would show them in place of its own.
    //
    // A row is never forgotten while its file may lie elsewhere: in the
    // trash folder of its id (a trashing cut short before its row: the row
    // is marked trashed), or at the other end of an operation under way.
    Result<void> forget_if_still_missing(db::Connection& db, std::int64_t id, const std::string& listed) {
        std::optional<MediaRow> row = TRY(load_media_row(db, id));
        if (!row || row->rel_path != listed || library_file_state(root_, listed) != FileState::Absent)
            return ok();
        if (TRY(intent_names_media(db, id)) || TRY(intent_names_path(db, listed))) return ok();
        if (!row->trashed_at) {
            const fs::path in_trash =
                trash_dir(root_) / fmt::format("{}", id) / file_name_for_move(row->name, listed);
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(in_trash, ec)) && !ec) {
                return mark_trashed(db, id, now_text(), row->rel_path, rel_path_text(root_, in_trash));
            }
        }
        TRY(delete_media_row(db, id));
        remove_below_quietly(root_, thumb_path(root_, id));
        remove_below_quietly(root_, preview_path(root_, id));
        return ok();
    }

    // The checkpoint and the progress of the next item, both before any lock.
    Result<void> next_item(ScanPhase phase) {
        if (!task_checkpoint(app_, kTask)) {
            end_task(app_, kTask);
            return AppError::message("Annulé.");
        }
        ++item_;
        // Phase 2 lists the rows again, with those phase 1 added: never above the total.
        const std::uint64_t done = phase == ScanPhase::Adopt ? item_ : std::min(item_, total_);
        task_progress(app_, kTask, done, shown_total_,
                      static_cast<double>(done) / static_cast<double>(shown_total_));
        return ok();
    }

    void item_done(ScanPhase phase) {
        if (observer_) observer_(phase, item_);
    }

    platform::AppHandle app_;
    AppState& state_;
    bool repair_;
    const ScanObserver& observer_;
    fs::path root_;
    std::string catalog_file_;
    bool switched_ = false;
    std::uint64_t total_ = 0;
    std::uint64_t shown_total_ = 1;
    std::uint64_t item_ = 0;
};

}  // namespace

void scan_library(const platform::AppHandle& app, bool repair, const ScanObserver& observer) {
    const std::string label = repair ? "Réparation" : "Lecture de la bibliothèque";
    // The look at the list and the claim of the id are one step: of two scans
    // started together only one runs.
    if (!claim_task(app, TaskInfo{kTask, label, 0, 0, 0.0, false, false})) return;
    LibraryScan scan(app, repair, observer);
    Result<void> scanned = scan.run(label);
    end_task(app, kTask);
    // Another library opened during the scan, or as it ended: its own scan
    // was refused while this one was listed, and starts now in its place.
    if (scan.library_switched() || scan.library_changed()) return scan_library(app, repair, observer);
    if (!scanned.ok()) report(error_text(scanned.error()));
    if (!scanned.ok()) return;
    if (std::int64_t open = count_open_duplicates(app); open > 0) {
        nlohmann::ordered_json payload;
        payload["count"] = open;
        app.emit("duplicates-found", payload);
    }
    start_thumb_backfill(app);
}

void start_library_scan(const platform::AppHandle& app, bool repair) {
    auto started =
        platform::spawn_thread(platform::kDefaultStack, [app, repair] { scan_library(app, repair); });
    if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
}

}  // namespace mirelda
