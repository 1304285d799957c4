#include "backup/backup_sync.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "backup/backup_list.h"
#include "catalog/hash.h"
#include "core/files/no_links.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/tasks.h"
#include "core/time_text.h"
#include "platform/file_identity.h"
#include "platform/file_times.h"
#include "platform/remove_tree.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTask = "backup";

const char* const kFolderGone = "Dossier de sauvegarde introuvable.";
const char* const kEmptyLibrary =
    "La bibliothèque ne contient aucun fichier : la sauvegarde a été laissée telle quelle.";

// The copies of a run wait written in their part files and are placed
// together once this many files or bytes wait: the flush of each file on
// its own costs a write of the disk's journal each.  Few enough for the
// files kept open, and for what a cancel drops.
constexpr std::size_t kBatchFiles = 256;
constexpr std::uint64_t kBatchBytes = 64ull << 20;

// The backup folder as the run found it at its start.
Result<platform::FileIdentity> backup_folder_identity(const fs::path& folder) {
    Result<platform::FileIdentity> id = platform::file_identity(folder, true);
    if (!id.ok()) return AppError::message(kFolderGone);
    return id;
}

// The folder is still the one the run started with: an unplugged drive
// leaves its mount point (or nothing) under the same name, and what the run
// would write there lands on the disk beneath.
Result<void> still_the_backup_folder(const fs::path& folder, const platform::FileIdentity& start) {
    Result<platform::FileIdentity> now = platform::file_identity(folder, true);
    if (!now.ok() || !now->same_file(start)) return AppError::message(kFolderGone);
    return ok();
}

// The names below the backup folder, "/"-joined: the key of the set of
// listed files (parts compared byte for byte).
std::string relative_key(const fs::path& relative) {
    std::string key;
    for (const fs::path& part : relative) {
        if (part.empty()) continue;
        if (!key.empty()) key += '/';
        key += part.native();
    }
    return key;
}

std::string names_key(const std::vector<fs::path>& names) {
    std::string key;
    for (const fs::path& name : names) {
        if (!key.empty()) key += '/';
        key += name.native();
    }
    return key;
}

std::int64_t seconds_or_zero(std::int64_t seconds) {
    return seconds > 0 ? seconds : 0;
}

// Copy or skip: the size, then the modification second, and only when both
// sizes agree and the seconds differ, the contents.
Result<bool> needs_copy(const BackupEntry& entry, const fs::path& destination) {
    Result<platform::FileFacts> there = platform::file_facts(destination);
    if (!there.ok() || !there->regular) return true;
    const platform::FileFacts source = TRY(platform::file_facts(entry.source));
    if (source.size != there->size) return true;
    if (seconds_or_zero(source.modified_seconds) == seconds_or_zero(there->modified_seconds)) return false;
    const std::string source_hash = TRY(hash_file_content(entry.source));
    const std::string copy_hash = TRY(hash_file_content(destination));
    return source_hash != copy_hash;
}

// Written into its part file, to be placed with the others of its batch.
Result<void> add_copy(PendingCopies& batch, const BackupEntry& entry, const fs::path& folder,
                      const fs::path& destination, const CopyCancelTest& cancelled) {
    // A copy never writes through a link inside the backup folder: that
    // could replace a file anywhere (the last name itself may be a link,
    // which the rename replaces).
    if (!refuse_links_below(folder, destination.parent_path()).ok())
        return AppError::message("Chemin de sauvegarde invalide.");
    CopyOptions options;
    options.cancelled = cancelled;
    // Never the backup folder itself: gone, it is not made again elsewhere.
    options.folders_below = folder;
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(entry.source, ec);
    if (!ec) options.modified = modified;
    return batch.add(entry.source, destination, options);
}

// The copies waiting to be placed, in the backup folder the run started
// with: the drive unplugged, they are dropped and the run says the folder
// is gone.
class CopyBatch {
  public:
    CopyBatch(const fs::path& root, const platform::FileIdentity& start) : root_(root), start_(start) {}

    PendingCopies& pending() { return pending_; }
    bool full() const { return pending_.count() >= kBatchFiles || pending_.bytes() >= kBatchBytes; }

    Result<void> place() {
        if (pending_.empty()) return ok();
        if (Result<void> there = still_the_backup_folder(root_, start_); !there.ok()) {
            pending_.discard();
            return there;
        }
        Result<void> placed = pending_.place([](const fs::path&) { kill_point("backup:copied"); });
        // A drive unplugged while they were flushed or renamed.
        if (!placed.ok()) TRY(still_the_backup_folder(root_, start_));
        return placed;
    }

    // A failed entry ends the run with its error and the copies before it
    // in place, as if each had been placed when it was handled (one of them
    // failing there came first, and its error is the run's).
    AppError failed(AppError error) {
        if (Result<void> placed = place(); !placed.ok()) return std::move(placed).release_error();
        return error;
    }

  private:
    const fs::path& root_;
    const platform::FileIdentity& start_;
    PendingCopies pending_;
};

// A folder on another file system than the backup folder's (a drive mounted
// or a folder bind-mounted below it) holds none of the backup's files: the
// mirror neither walks nor empties it.  One whose mount cannot be read is
// left alone too.
bool backup_own_folder(const fs::path& path, const platform::FileIdentity& base) {
    Result<platform::FileIdentity> id = platform::file_identity(path, false);
    return id.ok() && id->same_mount(base);
}

// Whether the mirror would delete anything but empty folders: a file or a
// link in one of the backup's own folders.
Result<bool> holds_files(const fs::path& folder, const platform::FileIdentity& base) {
    bool found = false;
    TRY(walk_backup_tree(folder, [&](const fs::directory_entry& entry, const std::vector<fs::path>&,
                                     const fs::file_status& status) {
        if (!fs::is_directory(status)) {
            found = true;
            return false;
        }
        // Once one is found the rest need not be listed.
        return !found && backup_own_folder(entry.path(), base);
    }));
    return found;
}

Result<std::string> stamp_backup(const platform::AppHandle& app) {
    const std::string at = now_text();
    auto settings = app_state(app).settings.lock();
    settings->backupAt = at;
    TRY(save_config(*settings));
    return at;
}

}  // namespace

Result<std::string> sync_backup_folder(const platform::AppHandle& app, bool mirror, const std::string& folder,
                                       const std::vector<BackupEntry>& entries, std::uint64_t count,
                                       std::uint64_t total_bytes) {
    return sync_backup_folder(app, mirror, folder, entries, count, total_bytes,
                              [app] { return is_task_cancelled(app, kTask); });
}

Result<std::string> sync_backup_folder(const platform::AppHandle& app, bool mirror, const std::string& folder,
                                       const std::vector<BackupEntry>& entries, std::uint64_t count,
                                       std::uint64_t total_bytes, const CopyCancelTest& cancelled) {
    const fs::path root(folder);
    const platform::FileIdentity start = TRY(backup_folder_identity(root));
    // The copies wait in the batch until it is full, the user pauses, or the
    // list ends.  A cancel drops them, and so does a backup folder gone;
    // every other end of the run places them first.
    CopyBatch batch(root, start);
    bool cancel_seen = false;
    const CopyCancelTest cancel_test = [&] { return cancel_seen = cancelled && cancelled(); };

    std::vector<std::string> listed;
    listed.reserve(entries.size());
    std::uint64_t done = 0;
    std::uint64_t bytes = 0;
    for (const BackupEntry& entry : entries) {
        // A pause waits with every file handled so far in place.
        if (is_task_paused(app, kTask)) TRY(batch.place());
        if (!task_checkpoint(app, kTask)) return AppError::message("Annulé.");
        TRY(still_the_backup_folder(root, start));
        listed.push_back(relative_key(entry.relative));
        ++done;
        const fs::path destination = root / entry.relative;
        Result<bool> copy = needs_copy(entry, destination);
        if (!copy.ok()) return batch.failed(std::move(copy).release_error());
        if (copy.value()) {
            Result<void> added = add_copy(batch.pending(), entry, root, destination, cancel_test);
            if (!added.ok()) {
                AppError error = std::move(added).release_error();
                return cancel_seen ? error : batch.failed(std::move(error));
            }
            if (batch.full() || is_task_paused(app, kTask)) TRY(batch.place());
        }
        bytes += entry.size;
        const double ratio = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_bytes));
        task_progress(app, kTask, done, count, ratio);
    }
    TRY(batch.place());
    TRY(still_the_backup_folder(root, start));
    if (mirror) TRY(mirror_backup_folder(root, listed));
    return stamp_backup(app);
}

Result<void> mirror_backup_folder(const fs::path& folder, const std::vector<std::string>& kept) {
    const platform::FileIdentity base = TRY(backup_folder_identity(folder));
    // No file listed at all is a library that lost its files (an empty one
    // made in place of a drive that was missing at the start), not one the
    // user emptied: the backup is the copy left of them.
    if (kept.empty() && TRY(holds_files(folder, base))) return AppError::message(kEmptyLibrary);

    const std::unordered_set<std::string> listed(kept.begin(), kept.end());
    // Folders as their names below the backup folder, for the removal of the
    // empty ones once the files are gone.
    std::vector<std::vector<fs::path>> folders;
    TRY(walk_backup_tree(folder, [&](const fs::directory_entry& entry, const std::vector<fs::path>& names,
                                     const fs::file_status& status) {
        if (fs::is_directory(status)) {
            if (!backup_own_folder(entry.path(), base)) return false;
            folders.push_back(names);
            return true;
        }
        // A file the library no longer has, or one of the user's own: a
        // failure leaves it (the next run tries again).
        if (!listed.contains(names_key(names))) {
            (void)platform::remove_entry_no_follow(folder, names, false);
            kill_point("backup:mirrored");
        }
        return false;
    }));
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& names : folders) {
        // A folder that still holds something stays.
        (void)platform::remove_entry_no_follow(folder, names, true);
    }
    return ok();
}

}  // namespace mirelda
