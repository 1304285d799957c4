#include "core/library_switch.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/config.h"
#include "core/db/catalog.h"
#include "core/db/sqlite_error.h"
#include "core/files/layout.h"
#include "core/files/recovery.h"
#include "core/files/trash.h"
#include "core/state.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Before any lock: a file is refused, a missing folder is made with its parents.
Result<void> check_or_create(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status)) {
        if (!fs::is_directory(status)) return AppError::message("Cet emplacement n'est pas un dossier.");
        return ok();
    }
    fs::create_directories(path, ec);
    if (ec) return AppError::io(ec);
    return ok();
}

// The new library's connection, laid out, with what an interrupted run left
// finished, purged and prepared; closed again on failure as it goes out of
// scope.  On a disk without room the purge or `prepare` may find none: the
// library opens all the same, as at a start, and `disk_full` tells.
Result<db::Connection> open_new_library(const fs::path& root, const PrepareLibrary& prepare,
                                        bool& disk_full) {
    TRY(ensure_library_layout(root));
    db::Connection catalog = TRY(db::open_catalog(db::catalog_path(root), &disk_full));
    const RecoveryOutcome recovered = TRY(finish_interrupted_operations(root, catalog));
    for (const std::string& problem : recovered.problems)
        std::fputs(fmt::format("bibliothèque: opération interrompue laissée : {}\n", problem).c_str(),
                   stderr);
    if (Result<std::uint32_t> purged = purge_old_trash(root, catalog); !purged.ok()) {
        if (!db::is_disk_full(purged.error())) return purged.error();
        disk_full = true;
    }
    if (!prepare) return catalog;
    if (Result<void> prepared = prepare(root, catalog); !prepared.ok()) {
        if (!db::is_disk_full(prepared.error())) return prepared.error();
        disk_full = true;
    }
    return catalog;
}

}  // namespace

Result<void> set_library_path_work(const platform::AppHandle& app, std::string_view path,
                                   const PrepareLibrary& prepare) {
    // Judged before the disk is touched, and kept as an absolute path: a
    // relative one would name another folder at the next start.
    const fs::path place = TRY(library_place(platform::trim_unicode_space(path)));
    TRY(check_or_create(place));

    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto catalog = state.catalog.lock();

    bool disk_full = false;
    db::Connection opened = TRY(open_new_library(place, prepare, disk_full));
    // The settings change last, once the new library stands, so that a failure
    // above leaves them naming the library that works; the file is written
    // whole or not at all.
    const std::string previous = settings->libraryPath;
    settings->libraryPath = place.string();
    if (Result<void> saved = save_config(*settings); !saved.ok()) {
        settings->libraryPath = previous;
        return saved;
    }
    *catalog = std::move(opened);  // the old connection closes here
    state.diskFull = disk_full;
    return ok();
}

}  // namespace mirelda
