// The backup's settings and the job of each run: the choice of the backup
// folder and of the mirror, and backup_library, which checks both folders,
// lists the library's files and runs the copy under the task `backup`
// "Copie de sauvegarde".  A run takes the settings lock only to copy the
// settings at its start and to stamp `backupAt` at its end, and never the
// catalogue lock, so the rest of the program goes on while it runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Under the settings lock: `path` trimmed; when it is not blank it must be an
// existing folder ("Dossier de sauvegarde introuvable.", nothing changed) in
// a place that backup_place accepts (its refusal, nothing changed), and
// becomes `backupPath` (a blank one keeps the stored folder); `mirror`
// becomes `backupMirror`; the settings are saved (their error is returned,
// the change staying in memory).
Result<void> set_backup_settings(const platform::AppHandle& app, std::string_view path, bool mirror);

// One backup run, on a blocking thread: the new `backupAt` text, or the first
// error ("Annulé." for a cancel; the refusal of backup_place for a stored
// folder in a place it refuses).  A second run while one goes on is refused
// with "Une sauvegarde est déjà en cours.".
Result<std::string> backup_library(const platform::AppHandle& app);

}  // namespace mirelda
