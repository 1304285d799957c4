// Folder operations that touch the disk and the catalogue together: creating
// a folder (a directory only: the catalogue has no table of folders),
// renaming one with the rows below it, and removing folders after sending
// their media to "À trier" or the trash.  Folder-prefix matches are
// case-sensitive (the catalogue connection sets case_sensitive_like), so
// "Vacances" never touches "vacances".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/views/snapshot.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Creates the folder `name` below `parent` (none, or blank after trimming:
// the top of the library).  Fails, changing nothing, with the folder rules'
// messages, "Le dossier parent est introuvable." or "Ce dossier existe déjà.";
// a failed creation is Io.
Result<void> make_folder(const std::filesystem::path& root, const std::optional<std::string>& parent,
                         std::string_view name);

// Rewrites the rows of folder `old_path` and of every folder below it to
// `new_path` (both normalised): folder, rel_path of live rows, then in a
// second statement trash_rel of trashed rows that came from there, both in
// one transaction.  The caller holds the catalogue lock and has already
// renamed the directory.
Result<void> rename_folder_rows(db::Connection& db, std::string_view old_path, std::string_view new_path);

// The rename of the command rename_folder under the caller's locks: the folder
// `path` gets `new_name` under the same parent, on disk and then in the
// rows.  The same name again does nothing.  Fails with the folder rules'
// messages, "Dossier introuvable.", "Ce dossier existe déjà." or Io before the
// rows change; when the rows cannot be rewritten (both statements or none),
// the directory gets its old name back.
Result<void> rename_library_folder(const std::filesystem::path& root, db::Connection& db,
                                   std::string_view path, std::string_view new_name);

// The removal of folders under the caller's locks: `destination` must be
// exactly "inbox" or "trash" ("Choisissez À trier ou la Corbeille."
// otherwise, before anything).  The live media of each folder and of its
// sub-folders go to "À trier" (as unsorted items without folder) or to the
// trash; then each folder tree holding no file any more is removed.  The first
// failure of the paths or the moves ends the call, with the moves before it
// done and no folder removed.
Result<void> empty_and_remove_folders(const std::filesystem::path& root, db::Connection& db,
                                      const std::vector<std::string>& paths, std::string_view destination);

// Bodies of the folder commands, without their reply: each locks the settings,
// then the catalogue (remove_folders_work after checking the destination),
// and releases both before returning.  The caller holds no lock.
Result<void> create_folder_work(const platform::AppHandle& app, const std::optional<std::string>& parent,
                                std::string_view name);
Result<void> rename_folder_work(const platform::AppHandle& app, std::string_view path,
                                std::string_view new_name);
Result<void> remove_folders_work(const platform::AppHandle& app, const std::vector<std::string>& paths,
                                 std::string_view destination);

// remove_folders_work, then the Snapshot of `view` (built after both locks
// are released): the reply of delete_folders and delete_folder.
Result<Snapshot> remove_folders(const platform::AppHandle& app, const std::vector<std::string>& paths,
                                std::string_view destination, std::string_view view);

}  // namespace mirelda
