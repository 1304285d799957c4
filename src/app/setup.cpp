#include "app/setup.h"

#include <fmt/format.h>

#include <functional>
#include <memory>

#include "app/run_app.h"
#include "app/seed.h"
#include "catalog/temporaries.h"
#include "catalog/thumb_queue.h"
#include "core/db/catalog.h"
#include "core/db/sqlite_error.h"
#include "core/files/layout.h"
#include "core/files/library_place.h"
#include "core/files/recovery.h"
#include "core/files/trash.h"
#include "core/startup_log.h"
#include "core/state.h"
#include "faces/covers.h"
#include "faces/face_worker.h"
#include "faces/recogniser_record.h"
#include "platform/env.h"
#include "platform/panic.h"
#include "platform/threads.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// The library folder of `text` as library_place judges and stores it.
Result<std::string> library_folder(std::string_view text) {
    fs::path place = TRY(library_place(text));
    return place.string();
}

// On a disk without room the start goes on, so that the user sees the
// library and can make room (empty the trash); the first start-up record
// says why nothing can be saved.  Any other failure ends the start.
bool passes_on_full_disk(const AppError& error, bool& disk_full) {
    if (!db::is_disk_full(error)) return false;
    disk_full = true;
    return true;
}

// Settings step of the setup hook: the record in force, or the error that
// ends the start.  Every library path is judged and made absolute here, so a
// folder of the system is refused and a relative path names the same folder
// at every start.
Result<AppConfig> settings_for_start(bool& disk_full) {
    remove_stale_config_temporaries();
    if (auto library = platform::env_var_trimmed("MIRELDA_LIBRARY")) {
        AppConfig record;
        record.libraryPath = TRY(library_folder(*library));
        auto loaded = TRY(load_config());
        // The file names this library as given, or as stored (absolute).
        if (loaded && (loaded->libraryPath == *library || loaded->libraryPath == record.libraryPath)) {
            const std::string place = record.libraryPath;
            record = *loaded;
            record.libraryPath = place;
        }
        normalize_config(record);
        if (auto saved = save_config(record); !saved.ok() && !passes_on_full_disk(saved.error(), disk_full)) {
            return saved.error();
        }
        return record;
    }
    auto loaded = TRY(load_config());
    if (loaded) {
        normalize_config(*loaded);
        const bool relative = fs::path(loaded->libraryPath).is_relative();
        loaded->libraryPath = TRY(library_folder(loaded->libraryPath));
        // A relative path (written by hand, or by an older version) is
        // resolved against this start's folder once and saved so; should the
        // save fail, this start still opens that folder and the next one
        // resolves the path again, as before.
        if (relative) (void)save_config(*loaded);
        return *loaded;
    }
    AppConfig record;
    record.libraryPath = TRY(library_folder(default_library_path()));
    if (auto saved = save_config(record); !saved.ok() && !passes_on_full_disk(saved.error(), disk_full)) {
        return saved.error();
    }
    return record;
}

// What an interrupted run left, the trash purge and the start-up seeding, on
// the hook's own connection.
Result<void> open_steps_after_catalog(const fs::path& root, db::Connection& catalog) {
    const RecoveryOutcome recovered = TRY(finish_interrupted_operations(root, catalog));
    if (recovered.finished + recovered.undone > 0) {
        log_line(fmt::format("opérations interrompues : {} terminées, {} annulées", recovered.finished,
                             recovered.undone));
    }
    for (const std::string& problem : recovered.problems)
        log_line("opération interrompue laissée : " + problem);
    // What writers of a run that ended before renaming their files left.
    remove_stale_temporaries(root);
    TRY(purge_old_trash(root, catalog));
    return seed_library(root, catalog);
}

}  // namespace

std::string default_library_path() {
    fs::path home = platform::home_dir();
    fs::path pictures = home / "Images";
    for (const char* name : {"Images", "Pictures", "Mes images"}) {
        std::error_code ec;
        if (fs::is_directory(home / name, ec)) {
            pictures = home / name;
            break;
        }
    }
    return platform::to_valid_utf8((pictures / "Mirelda").string());
}

std::string fatal_setup_message(const AppError& error) {
    std::string text = "La bibliothèque de photos n'a pas pu être ouverte : ";
    format_app_error(error, text);
    text += "\n\nRéglages lus dans : ";
    text += config_path().string();
    text +=
        "\nSi l'accès est refusé, vérifiez que vous pouvez écrire dans le dossier de la bibliothèque et que "
        "son disque n'est pas monté en lecture seule.";
    return text;
}

void setup_app(const platform::AppHandle& app) {
    log_line("initialisation, ouverture de la bibliothèque");
    db::Connection catalog;
    auto fail = [&](const AppError& error) {
        catalog.close();
        fatal_startup_error(fatal_setup_message(error));
    };

    bool disk_full = false;
    auto settings = settings_for_start(disk_full);
    if (!settings.ok()) fail(settings.error());
    AppConfig record = std::move(settings).release_value();
    fs::path root(record.libraryPath);

    if (auto r = ensure_library_layout(root); !r.ok() && !passes_on_full_disk(r.error(), disk_full)) {
        fail(r.error());
    }
    auto opened = db::open_catalog(db::catalog_path(root), &disk_full);
    if (!opened.ok()) fail(opened.error());
    catalog = std::move(opened).release_value();
    if (auto r = open_steps_after_catalog(root, catalog);
        !r.ok() && !passes_on_full_disk(r.error(), disk_full)) {
        fail(r.error());
    }
    // The faces another recogniser made are of no use to this one.
    auto checked = check_recogniser(catalog, root, built_in_recogniser());
    if (!checked.ok() && !passes_on_full_disk(checked.error(), disk_full)) fail(checked.error());
    if (checked.ok() && checked.value() == RecogniserCheck::FacesCleared) {
        log_line(fmt::format("visages d'un autre modèle de reconnaissance effacés, analyse à refaire avec {}",
                             built_in_recogniser().name));
    }
    if (disk_full) log_line("disque plein : la bibliothèque s'ouvre sans pouvoir rien enregistrer");

    log_line("bibliothèque ouverte");
    auto state = std::make_shared<AppState>(std::move(record), std::move(catalog));
    state->diskFull = disk_full;
    std::string faces = state->settings.copy().faces;
    // A second registration is refused; the new state (and its connection) is then dropped.
    app.manage(std::move(state));

    if (faces == "on") start_face_worker(app);
    auto spawn = [](std::function<void()> body) {
        auto started = platform::spawn_thread(platform::kDefaultStack, std::move(body));
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    };
    // The first view of a large library goes before the thumbnail backfill.
    spawn([app] { thumb_backfill_after_first_snapshot(app, kFirstSnapshotWait); });
    spawn([app] { build_missing_covers(app); });
    log_line("démarrage terminé");
}

}  // namespace mirelda
