#include "catalog/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "catalog/duplicates.h"
#include "catalog/phash.h"
#include "catalog/scan_adopt.h"
#include "catalog/scan_disk.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/panic.h"
#include "core/state.h"
#include "core/tasks.h"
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

// One read of the catalogue under its lock.
template <typename Read>
auto read_catalog(AppState& state, Read read) {
    auto catalog = state.catalog.lock();
    return read(*catalog);
}

class LibraryScan {
  public:
    LibraryScan(const platform::AppHandle& app, bool repair, const ScanObserver& observer)
        : app_(app), state_(app_state(app)), repair_(repair), observer_(observer) {}

    Result<void> run(const std::string& label) {
        root_ = fs::path(state_.settings.copy().libraryPath);
        const std::vector<fs::path> files = walk_library(root_);
        const KnownPaths walked = rel_paths_of(root_, files);
        std::uint64_t rows = 0;
        KnownPaths known;
        {
            auto catalog = state_.catalog.lock();
            rows = TRY(list_media_paths(*catalog)).size();
            known = TRY(live_paths(*catalog));
        }
        total_ = files.size() + rows + (repair_ ? rows : 0);
        shown_total_ = std::max<std::uint64_t>(total_, 1);
        publish_task(app_, TaskInfo{kTask, label, 0, shown_total_, 0.0, paused_now(state_), false});
        VisualIndex index = TRY(read_catalog(state_, load_visual_index));

        for (const fs::path& file : files) {
            TRY(next_item(ScanPhase::Adopt));
            Adoption adopted;
            {
                auto catalog = state_.catalog.lock();
                adopted = TRY(adopt_library_file(root_, *catalog, file, index, known));
            }
            if (adopted.refusal) report(error_text(*adopted.refusal));
            item_done(ScanPhase::Adopt);
        }

        for (const auto& [id, rel] : TRY(read_catalog(state_, list_media_paths))) {
            TRY(next_item(ScanPhase::Forget));
            // A file the walk met as a regular file (through no link) keeps its
            // row without asking the disk again: only a row whose file was not
            // met can be forgotten, and only when the disk says it is gone.
            if (!walked.contains(rel) && library_file_state(root_, rel) == FileState::Absent) {
                auto catalog = state_.catalog.lock();
                TRY(delete_media_row(*catalog, id));
            }
            item_done(ScanPhase::Forget);
        }

        if (!repair_) return ok();
        for (const auto& [id, rel] : TRY(read_catalog(state_, list_media_paths))) {
            TRY(next_item(ScanPhase::Thumbs));
            std::error_code ec;
            // Made or not, the scan goes on; the backfill and the queue announce thumbnails.
            if (!fs::exists(fs::symlink_status(thumb_path(root_, id), ec)))
                (void)make_thumbnail(root_, id, rel);
            item_done(ScanPhase::Thumbs);
        }
        return ok();
    }

  private:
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
    Result<void> scanned = LibraryScan(app, repair, observer).run(label);
    if (!scanned.ok()) report(error_text(scanned.error()));
    end_task(app, kTask);
    if (!scanned.ok()) return;
    if (std::int64_t open = count_open_duplicates(app); open > 0) {
        nlohmann::ordered_json payload;
        payload["count"] = open;
        app.emit("duplicates-found", payload);
    }
    start_thumb_backfill(app);
}

void start_library_scan(const platform::AppHandle& app, bool repair) {
    auto failed =
        platform::spawn_thread(platform::kDefaultStack, [app, repair] { scan_library(app, repair); });
    if (failed) panic("failed to spawn thread: " + *failed);
}

}  // namespace mirelda
