#include "core/library_switch.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/config.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/files/recovery.h"
#include "core/files/trash.h"
#include "core/state.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Before any lock: a file is refused, a missing folder is made with its parents.
Result<void> check_or_create(const std::string& path) {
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
// finished, and purged; closed again on failure as it goes out of scope.
Result<db::Connection> open_new_library(const fs::path& root) {
    TRY(ensure_library_layout(root));
    db::Connection catalog = TRY(db::open_catalog(db::catalog_path(root)));
    const RecoveryOutcome recovered = TRY(finish_interrupted_operations(root, catalog));
    for (const std::string& problem : recovered.problems)
        std::fputs(fmt::format("bibliothèque: opération interrompue laissée : {}\n", problem).c_str(),
                   stderr);
    TRY(purge_old_trash(root, catalog));
    return catalog;
}

}  // namespace

bool is_disk_root(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    if (path.empty()) return true;
    return path.size() == 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

Result<void> set_library_path_work(const platform::AppHandle& app, std::string_view path) {
    const std::string trimmed = platform::trim_unicode_space(path);
    // The texts are judged before the disk is touched: on Linux "C:" is an
    // ordinary relative name, which would otherwise be created and then refused.
    if (trimmed.empty()) return AppError::message("Choisissez un dossier.");
    if (is_disk_root(trimmed)) return AppError::message("Choisissez un dossier, pas la racine du disque.");
    TRY(check_or_create(trimmed));

    AppState& state = app_state(app);
    auto settings = state.settings.lock();
    auto catalog = state.catalog.lock();

    db::Connection opened = TRY(open_new_library(trimmed));
    // The settings change last, once the new library stands, so that a failure
    // above leaves them naming the library that works; the file is written
    // whole or not at all.
    const std::string previous = settings->libraryPath;
    settings->libraryPath = trimmed;
    if (Result<void> saved = save_config(*settings); !saved.ok()) {
        settings->libraryPath = previous;
        return saved;
    }
    *catalog = std::move(opened);  // the old connection closes here
    return ok();
}

}  // namespace mirelda
