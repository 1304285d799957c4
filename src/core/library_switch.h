// Making another folder the library while the program runs: the folder is
// checked (and created when missing), laid out, its catalogue opened and its
// old trash purged; only then is it stored as the library in the settings,
// in memory and in the file, and its connection put in place of the current
// one, under both locks.  A switch that fails anywhere leaves the settings
// and the catalogue connection of the library that works.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/window.h"

namespace mirelda {

// The text names the top of a disk rather than a folder: nothing once the
// trailing "/" and "\" are removed ("/" alone), or a drive letter and a colon.
bool is_disk_root(std::string_view path);

// The switch of the command set_library_path, without its reply: `path` is
// used trimmed of white space, otherwise as typed, and stored so.  Fails,
// before anything is touched, with "Choisissez un dossier." (a blank text),
// "Choisissez un dossier, pas la racine du disque." or "Cet emplacement
// n'est pas un dossier."; with the file-system error when the folder cannot
// be created; then, under the settings and catalogue locks, with the first
// error of the layout, the catalogue, the purge and the settings file.
Result<void> set_library_path_work(const platform::AppHandle& app, std::string_view path);

}  // namespace mirelda
