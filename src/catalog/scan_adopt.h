// Adopting one file of the library that the catalogue may not know: a new
// row, a duplicate record for the review, the row of a file moved by hand
// pointed at its new place, or nothing.  Runs on the scan's thread (and in
// the duplicates review, for a copy the user keeps over the catalogue's
// item) with the catalogue lock held for the whole file (hashing included);
// never copies or deletes a file, and moves one only to rename, in its own
// folder, a file or a folder whose name is not UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/phash.h"
#include "core/db/connection.h"
#include "platform/error.h"
#include "platform/result.h"

namespace mirelda {

struct Adoption {
    enum class Kind {
        Known,            // a live row holds its path already
        PassedOver,       // gone, no longer media, empty, or outside the root
        NameNotText,      // named in bytes that are not UTF-8 (its own name or a folder's), which
                          // could not be changed (`refusal` says why): left alone
        Added,            // a new row
        Moved,            // a live row of the same content had lost its file: the row now points here
        SameContent,      // recorded as a copy of the live row of the same content
        SimilarPhoto,     // recorded as a copy of a similar photo at least as large
        HeldByTrashedRow  // its content is that of a trashed row: not added (`refusal` says why)
    };
    Kind kind = Kind::PassedOver;
    std::optional<AppError> refusal;
};

// Live library-relative paths known when the scan listed the rows; a path
// in it needs no query (an unchanged library is recognised in memory).
using KnownPaths = std::unordered_set<std::string>;

// The folders that adoptions renamed, in order, each from the path it had
// then to its new one.  The scan keeps one for its whole walk, so that the
// later files of a renamed folder are found at its new place.
class FolderRenames {
  public:
    // `file` as the walk listed it, at the place the renames so far have put it.
    std::filesystem::path current(const std::filesystem::path& file) const;
    void add(std::filesystem::path from, std::filesystem::path to);

  private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames_;
};

// The steps of one file of the walk (given as listed: `renames` says where
// it lies now).  A media file whose path below the root is not all UTF-8 is
// first given one: each folder of that path whose name is not UTF-8, from
// the top down, and then the file itself, is renamed in its own folder to
// the name an import would give it (import_file_name, under a free name:
// free_library_path for the file, a name below which no live row lies for a
// folder), the folders recorded in `renames`; the file is adopted there.  A
// photo added is appended to `index`, so that later files of the scan are
// compared with it too.  Errors (a catalogue statement, a size or hash that
// cannot be read) end the scan.
Result<Adoption> adopt_library_file(const std::filesystem::path& root, db::Connection& db,
                                    const std::filesystem::path& file, VisualIndex& index,
                                    const KnownPaths& known, FolderRenames& renames);

}  // namespace mirelda
