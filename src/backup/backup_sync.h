// The working half of a backup run: brings the backup folder up to date with
// the file list (copying what is missing or changed, skipping what is
// already there), reports under the task `backup`, deletes what the library
// no longer has when the mirror is on, and stamps `backupAt`.  Never touches
// the catalogue.  The mirror's deletions stay inside the backup folder: its
// walk and its removals never follow a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_list.h"
#include "core/files/copy.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Before each file, and before the mirror and the stamp, the backup folder
// must still be the one the run started with ("Dossier de sauvegarde
// introuvable.", `backupAt` unchanged); the copies make folders only below
// it.  The copies are written under their part names and placed in batches
// (their bytes flushed together, then each renamed into place), and before
// the run waits on a pause: a cancel removes the part files of the batch
// waiting, its destinations staying as they were; a failed file ends the
// run with its error once the copies before it are in place.  Asked before
// every block of a copy; the run's own is the task's cancel.
Result<std::string> sync_backup_folder(const platform::AppHandle& app, bool mirror, const std::string& folder,
                                       const std::vector<BackupEntry>& entries, std::uint64_t count,
                                       std::uint64_t total_bytes);
// The same with another cancel test inside the copies (tests stop a copy
// part-way through with it).
Result<std::string> sync_backup_folder(const platform::AppHandle& app, bool mirror, const std::string& folder,
                                       const std::vector<BackupEntry>& entries, std::uint64_t count,
                                       std::uint64_t total_bytes, const CopyCancelTest& cancelled);

// The mirror pass alone: deletes below `folder` every file and link whose
// names below it are not in `kept` ("/"-joined), then every folder left
// empty, deepest first.  The folder itself stays, and so does every folder
// on another file system than its own (a mount point, a bind mount), which is
// not even walked.  An empty `kept` deletes nothing when the folder holds any
// file: it ends with "La bibliothèque ne contient aucun fichier : la
// sauvegarde a été laissée telle quelle.".  A failed deletion is passed over;
// a walk failure ends it with the walker's text.
Result<void> mirror_backup_folder(const std::filesystem::path& folder, const std::vector<std::string>& kept);

}  // namespace mirelda
