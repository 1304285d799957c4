#include "core/files/folders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/files/components.h"
#include "core/files/intents.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/names.h"
#include "core/files/no_links.h"
#include "core/files/path_checks.h"
#include "core/files/trash.h"
#include "core/state.h"
#include "core/views/snapshot_builder.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

Result<void> create_folder_tree(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return AppError::io(ec);
    return ok();
}

// True when a file (anything but a directory or a link) lies at or below `p`.
// A directory that cannot be listed counts as holding one: what the walk
// cannot see must not be removed with the folder.
bool holds_file(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec) return st.type() != fs::file_type::not_found;
    if (st.type() == fs::file_type::not_found || fs::is_symlink(st)) return false;
    if (!fs::is_directory(st)) return true;
    fs::directory_iterator it(p, ec);
    if (ec) return true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (holds_file(it->path())) return true;
    }
    return static_cast<bool>(ec);
}

// Sorted by bytes; a path equal to a kept one or below it is dropped, so the
// media of a folder given together with one of its ancestors are handled once.
std::vector<std::string> outermost_paths(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> kept;
    for (std::string& p : paths) {
        bool covered = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return p == k || (p.size() > k.size() && p.compare(0, k.size(), k) == 0 && p[k.size()] == '/');
        });
        if (!covered) kept.push_back(std::move(p));
    }
    return kept;
}

Result<std::vector<std::int64_t>> live_media_of_trees(db::Connection& db,
                                                      const std::vector<std::string>& folders) {
    std::vector<std::int64_t> ids;
    for (const std::string& folder : folders) {
        db::Statement st = TRY(
            db.prepare_cached("SELECT id FROM media\n"
                              R"(WHERE trashed_at IS NULL AND (folder = ?1 OR folder LIKE ?2 ESCAPE '\'))"));
        TRY(st.bind_all(folder, escape_like(folder) + "/%"));
        std::vector<std::int64_t> found =
            TRY(st.all_rows([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
        ids.insert(ids.end(), found.begin(), found.end());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

Result<void> move_to_inbox(const fs::path& root, db::Connection& db, const std::vector<std::int64_t>& ids) {
    const fs::path inbox = inbox_dir(root);
    TRY(refuse_links_below(root, inbox));
    TRY(create_folder_tree(inbox));
    const auto live = [](const MediaRow& row) { return !row.trashed_at; };
    return run_as_batch(
        db,
        [&](IntentBatch& batch) { plan_media_files(root, db, ids, inbox, std::nullopt, true, live, batch); },
        [&](IntentBatch& batch) -> Result<void> {
            for (std::int64_t id : ids) {
                std::optional<MediaRow> row = TRY(load_media_row(db, id));
                if (!row || !live(*row)) continue;
                TRY(move_media_file(root, db, *row, inbox, std::nullopt, true, batch));
            }
            return ok();
        });
}

bool is_known_destination(std::string_view destination) {
    return destination == "inbox" || destination == "trash";
}

AppError unknown_destination() {
    return AppError::message("Choisissez À trier ou la Corbeille.");
}

}  // namespace

Result<void> make_folder(const fs::path& root, const std::optional<std::string>& parent,
                         std::string_view name) {
    const std::string trimmed = TRY(validate_folder_name(name));
    fs::path parent_dir = root;
    if (parent && !platform::trim_unicode_space(*parent).empty()) {
        const std::string parent_path = TRY(parse_folder_path(*parent));
        parent_dir = TRY(folder_dir(root, parent_path));
        if (!is_existing_dir(parent_dir)) return AppError::message("Le dossier parent est introuvable.");
    }
    // The way there holds no link (folder_dir); anything at the place itself, a link too, is taken.
    const fs::path dir = parent_dir / trimmed;
    if (is_taken(dir)) return AppError::message("Ce dossier existe déjà.");
    return create_folder_tree(dir);
}

Result<void> rename_folder_rows(db::Connection& db, std::string_view old_path, std::string_view new_path) {
    // Both statements or neither: the caller moves the directory back when this fails.
    db::Savepoint rename = TRY(db::Savepoint::begin(db, "rename_folder"));
    const std::string pattern = escape_like(old_path) + "/%";
    // A trashed row's rel_path is its place in the trash and stays.
    TRY(db.execute(R"(UPDATE media SET folder = ?1 || substr(folder, length(?2) + 1),
rel_path = CASE WHEN trashed_at IS NULL THEN ?1 || substr(rel_path, length(?2) + 1) ELSE rel_path END
WHERE folder = ?2 OR folder LIKE ?3 ESCAPE '\')",
                   new_path, old_path, pattern));
    // Where trashed items of the folder lay, so that a restore finds the folder under its new name.
    TRY(db.execute(R"(UPDATE media
SET trash_rel = ?1 || substr(trash_rel, length(?2) + 1)
WHERE trash_rel LIKE ?3 ESCAPE '\')",
                   new_path, old_path, pattern));
    return rename.release();
}

Result<void> rename_library_folder(const fs::path& root, db::Connection& db, std::string_view path,
                                   std::string_view new_name) {
    const std::string old_path = TRY(parse_folder_path(path));
    const std::string name = TRY(validate_folder_name(new_name));
    const std::size_t slash = old_path.rfind('/');
    const std::string new_path = slash == std::string::npos ? name : old_path.substr(0, slash + 1) + name;
    if (new_path == old_path) return ok();

    const fs::path old_dir = TRY(folder_dir(root, old_path));
    // Beside the old one, on a way that holds no link; a link at the new place itself is taken.
    const fs::path new_dir = old_dir.parent_path() / name;
    if (!is_existing_dir(old_dir)) return AppError::message("Dossier introuvable.");
    if (is_taken(new_dir)) return AppError::message("Ce dossier existe déjà.");
    TRY(create_folder_tree(new_dir.parent_path()));
    nlohmann::json detail = nlohmann::json::object();
    detail["old"] = old_path;
    detail["new"] = new_path;
    FileIntent intent{IntentOp::RenameFolder, std::nullopt, old_path, new_path, std::move(detail)};
    return move_under_intent(
        root, db, intent, old_dir, new_dir, [&] { return rename_folder_rows(db, old_path, new_path); },
        Moved::Folder);
}

Result<void> empty_and_remove_folders(const fs::path& root, db::Connection& db,
                                      const std::vector<std::string>& paths, std::string_view destination) {
    if (!is_known_destination(destination)) return unknown_destination();
    std::vector<std::string> normalised;
    normalised.reserve(paths.size());
    for (const std::string& p : paths) normalised.push_back(TRY(parse_folder_path(p)));
    const std::vector<std::string> kept = outermost_paths(std::move(normalised));
    // Every folder's place first, so that one through a link is refused before anything moves.
    std::vector<fs::path> dirs;
    dirs.reserve(kept.size());
    for (const std::string& folder : kept) dirs.push_back(TRY(folder_dir(root, folder)));

    // Media already in the trash keep their rows and their remembered folder.
    const std::vector<std::int64_t> ids = TRY(live_media_of_trees(db, kept));
    if (destination == "trash") {
        TRY(move_to_trash(root, db, ids));
    } else {
        TRY(move_to_inbox(root, db, ids));
    }

    for (const fs::path& dir : dirs) {
        // A file left anywhere below (one the catalogue does not know) keeps the whole folder.
        if (holds_file(dir)) continue;
        // A folder that stays is shown again in the tree; a link below it goes, not what it leads to.
        remove_below_quietly(root, dir);
    }
    return ok();
}

Result<void> create_folder_work(const platform::AppHandle& app, const std::optional<std::string>& parent,
                                std::string_view name) {
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    return make_folder(settings->libraryPath, parent, name);
}

Result<void> rename_folder_work(const platform::AppHandle& app, std::string_view path,
                                std::string_view new_name) {
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    return rename_library_folder(settings->libraryPath, *db, path, new_name);
}

Result<void> remove_folders_work(const platform::AppHandle& app, const std::vector<std::string>& paths,
                                 std::string_view destination) {
    if (!is_known_destination(destination)) return unknown_destination();
    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto db = state.catalog.lock();
    return empty_and_remove_folders(settings->libraryPath, *db, paths, destination);
}

Result<Snapshot> remove_folders(const platform::AppHandle& app, const std::vector<std::string>& paths,
                                std::string_view destination, std::string_view view) {
    TRY(remove_folders_work(app, paths, destination));
    return build_snapshot(app, view);
}

}  // namespace mirelda
