// Where a library may lie: the one judgement of a library folder's path, made
// wherever a path becomes the library (the switch, MIRELDA_LIBRARY, the
// settings file, the default folder).  A library on the top of a disk, or in
// one of the system's own folders, would make the program walk, adopt and
// serve every file below it.  The backup folder is judged the same way, for
// its mirror deletes what the library lacks.  Looks at the disk (links and
// the current folder) but changes nothing.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace mirelda {

// The text names the top of a disk rather than a folder: nothing once the
// trailing "/" and "\" are removed ("/" alone), or a drive letter and a colon.
bool is_disk_root(std::string_view path);

// The path to store for the library folder named by `text` (already trimmed):
// made absolute against the current folder, without "." components, doubled
// or trailing separators; a text with ".." components has them resolved as
// the system does (through links).  Links are otherwise kept as named.  The
// place is judged on that path and on the same path with every link that
// exists resolved; refused with the Message "Choisissez un dossier." (an
// empty text), "Choisissez un dossier, pas la racine du disque." (the top of
// the disk) or "Choisissez un dossier à vous, pas un dossier du système."
// (/etc, /usr, /bin, /sbin, /lib, /lib64, /boot, /dev, /proc, /sys, /run or
// anything below them).  An Io error when a relative text meets a current
// folder that cannot be read.
Result<std::filesystem::path> library_place(std::string_view text);

// Whether the backup folder named by `text` (already trimmed) may lie there,
// judged as library_place judges it, with its texts, on the same two forms:
// the top of the disk and the system's own folders are refused, except the
// removable drives mounted below /run/media; and so are the home folder and
// every folder that holds it ("Choisissez un dossier réservé à la
// sauvegarde, pas votre dossier personnel."), whose own files a mirror would
// delete.  A folder below the home folder, or on a drive below /media or
// /mnt, is accepted.  The text itself is stored as the user gave it.
Result<void> backup_place(std::string_view text);

}  // namespace mirelda
