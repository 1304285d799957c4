// Adopting one file of the library that the catalogue may not know: a new
// row, a duplicate record for the review, the row of a file moved by hand
// pointed at its new place, or nothing.  Runs on the scan's thread with the
// catalogue lock held for the whole file (hashing included); never copies or
// deletes a file, and moves one only to rename, in its own folder, a file
// whose name is not UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "catalog/phash.h"
#include "core/db/connection.h"
#include "platform/error.h"
#include "platform/result.h"

namespace mirelda {

struct Adoption {
    enum class Kind {
        Known,            // a live row holds its path already
        PassedOver,       // gone, no longer media, empty, or outside the root
        NameNotText,      // a folder above it is named in bytes that are not UTF-8, so no catalogue
                          // path names it, or its own such name could not be changed (`refusal`
                          // says why): left alone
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

// The steps of one file of the walk.  A media file whose own name is not
// UTF-8 is first renamed, in its folder, to the name an import would give it
// (import_file_name, under a free name: free_library_path), and adopted
// there.  A photo added is appended to `index`, so that later files of the
// scan are compared with it too.  Errors (a catalogue statement, a size or
// hash that cannot be read) end the scan.
Result<Adoption> adopt_library_file(const std::filesystem::path& root, db::Connection& db,
                                    const std::filesystem::path& file, VisualIndex& index,
                                    const KnownPaths& known);

}  // namespace mirelda
