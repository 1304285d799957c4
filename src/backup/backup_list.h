// The file list of a backup run: every regular file below the library
// folder, in walk order, except the library's own data folder `.mirelda` at
// the top.  The walk goes depth first, a folder's entries in the order the
// system lists them, and never follows a link below the library (the
// library folder itself may be one).  Reads folders and sizes only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/walk.h"
#include "platform/result.h"

namespace mirelda {

struct BackupEntry {
    // The library folder joined with the names below it.
    std::filesystem::path source;
    // The names below the library folder: never empty, never "..".
    std::filesystem::path relative;
    // From the listing; 0 when it cannot be read.
    std::uint64_t size = 0;
};

// The file list of the library folder `library`; the first walk failure ends
// it with a Message error carrying the walker's text.
Result<std::vector<BackupEntry>> list_backup_files(const std::filesystem::path& library);

// The walk of either of the backup's trees, the library and the backup
// folder (the one walk, core/files/walk.h): the first failure ends it with a
// Message error "IO error for operation on {path}: {system's text}".
Result<void> walk_backup_tree(const std::filesystem::path& start, const WalkVisit& visit);

// The sum of the sizes, or 1 when it is 0 (the progress ratio divides by it).
std::uint64_t backup_total_bytes(const std::vector<BackupEntry>& entries);

}  // namespace mirelda
