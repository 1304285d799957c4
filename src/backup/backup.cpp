/*
 * Stores the chosen backup folder and runs one backup at a time. A run claims the flag in
 * AppState, works from a copy of the settings, checks both folders, lists the library and hands
 * that list to sync_backup_folder. Each check comes before the task starts, so a refused run
 * leaves no task open.
 */
#include "backup/backup.h"

#include <filesystem>
#include <system_error>

#include "backup/backup_folders.h"
#include "backup/backup_list.h"
#include "backup/backup_sync.h"
#include "core/config.h"
#include "core/files/library_place.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// A path whose metadata, links followed, says it is a folder.
bool existing_folder(const std::string& path) {
    // A path the system can't query counts as no folder, since the error code is dropped and the
    // answer is then false.
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Marks the run as going while it lives; a second one finds it marked.
class RunningBackup {
  public:
    explicit RunningBackup(AppState& state) : state_(state) {
        // The exchange returns the old value, so of two runs starting together just one sees false
        // and claims the flag.
        claimed_ = !state_.backupRunning.exchange(true);
    }
    ~RunningBackup() {
        // A refused run must leave the flag alone, or its end would let a third run start beside
        // the first.
        if (claimed_) state_.backupRunning.store(false);
    }
    RunningBackup(const RunningBackup&) = delete;
    RunningBackup& operator=(const RunningBackup&) = delete;
    bool claimed() const { return claimed_; }

  private:
    AppState& state_;
    bool claimed_ = false;
};

}  // namespace

Result<void> set_backup_settings(const platform::AppHandle& app, std::string_view path, bool mirror) {
    // Held until the return, so the change and its save can't interleave with another holder of
    // this lock.
    auto settings = app_state(app).settings.lock();
    const std::string trimmed = platform::trim_unicode_space(path);
    if (!trimmed.empty()) {
        if (!existing_folder(trimmed)) return AppError::message("Dossier de sauvegarde introuvable.");
        TRY(backup_place(trimmed));
        settings->backupPath = trimmed;
    }
    settings->backupMirror = mirror;
    return save_config(*settings);
}

Result<std::string> backup_library(const platform::AppHandle& app) {
    AppState& state = app_state(app);
    RunningBackup running(state);
    if (!running.claimed()) return AppError::message("Une sauvegarde est déjà en cours.");
    const AppConfig settings = state.settings.copy();

    const std::string folder = platform::trim_unicode_space(settings.backupPath);
    if (!existing_folder(folder)) return AppError::message("Choisissez un dossier de sauvegarde.");
    // Also here: a settings file written before, or by hand, may name one.
    TRY(backup_place(folder));
    if (!existing_folder(settings.libraryPath)) return AppError::message("La bibliothèque est introuvable.");
    if (folders_overlap(folder, settings.libraryPath))
        return AppError::message("Choisissez un dossier en dehors de la bibliothèque.");

    const std::vector<BackupEntry> entries = TRY(list_backup_files(settings.libraryPath));
    const std::uint64_t total_bytes = backup_total_bytes(entries);
    start_task(app, "backup", "Copie de sauvegarde", entries.size());
    Result<std::string> synced =
        sync_backup_folder(app, settings.backupMirror, folder, entries, entries.size(), total_bytes);
    // The result is kept and not passed through TRY, so that the task is ended after a failure or
    // a cancel too.
    end_task(app, "backup");
    return synced;
}

}  // namespace mirelda
