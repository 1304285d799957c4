// Importing one file: the copy into import-tmp while hashing, the exact and
// visual duplicate tests, the move into "À trier" under a free name and the
// row; and the undoing of a photo of the current run that a larger similar
// one replaces.  The caller has the catalogue connection to itself.
#pragma once

#include <functional>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/phash.h"
#include "core/db/connection.h"
#include "core/result.h"

namespace mirelda {

struct ImportOutcome {
    enum class Kind {
        Imported,           // in "À trier" and in the catalogue under `id`
        VerifiedDuplicate,  // content there already, its live library copy re-hashes equal
        Duplicate,          // content there already (a trashed row counts)
        VisualDuplicate,    // a similar photo at least as large is in the index
    };
    Kind kind = Kind::Duplicate;
    std::int64_t id = 0;               // Imported only
    std::optional<VisualHash> visual;  // Imported photos whose hash could be computed
};

// A photo of the current run that has a visual hash.
struct ImportedPhoto {
    std::filesystem::path source;
    std::int64_t id = 0;
    std::uint64_t phash = 0;
    std::uint64_t pixels = 0;
};

// Brings `source` into the library as `name` (from import_file_name).  The
// source is only read, once.  After an error nothing of this file is left in
// the library, in import-tmp or in the catalogue.  With `allowed` (source
// deletion), the library copy is re-hashed before its row is written.
// `visual_of` gives the photo's visual hash (visual_hash by default; the
// pipeline passes hashes computed ahead of time, which are the same).
using VisualHashOf = std::function<std::optional<VisualHash>(const std::filesystem::path&)>;
Result<ImportOutcome> import_one_file(const std::filesystem::path& root, db::Connection& db,
                                      const std::filesystem::path& source, std::string_view name,
                                      bool allowed, const VisualIndex& index, const VisualHashOf& visual_of = {});

// Deletes the photo's library file, thumbnail, preview and row, and takes its
// id out of `ids` and its source out of `deletable`.  Never fails: each step
// is tried whatever happened to the one before.
void drop_inferior_import(const std::filesystem::path& root, db::Connection& db, const ImportedPhoto& photo,
                          std::vector<std::int64_t>& ids, std::vector<std::filesystem::path>& deletable);

}  // namespace mirelda
