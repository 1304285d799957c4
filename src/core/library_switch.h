// Making another folder the library while the program runs: the folder is
// checked (and created when missing), laid out, its catalogue opened and its
// old trash purged; only then is it stored as the library in the settings,
// in memory and in the file, and its connection put in place of the current
// one, under both locks.  A switch that fails anywhere leaves the settings
// and the catalogue connection of the library that works.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/files/library_place.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// What the layers above do to a library's catalogue once it is open and
// purged, before it is put in use (the faces layer's recogniser check); an
// empty function does nothing.
using PrepareLibrary =
    std::function<Result<void>(const std::filesystem::path& root, db::Connection& catalog)>;

// The switch of the command set_library_path, without its reply: `path` is
// trimmed of white space, then judged and stored as the absolute path it
// names (library_place).  Fails, before anything is touched, with the
// refusals of library_place or "Cet emplacement n'est pas un dossier."; with
// the file-system error when the folder cannot be created; then, under the
// settings and catalogue locks, with the first error of the layout, the
// catalogue, the purge, `prepare` and the settings file.  On a disk without
// room a purge or a `prepare` that finds none passes, as at a start.
Result<void> set_library_path_work(const platform::AppHandle& app, std::string_view path,
                                   const PrepareLibrary& prepare);

}  // namespace mirelda
