// The rows of table `media` as the core reads and writes them: one row read
// as a MediaRow, a row added from a NewMedia, a row removed with its faces and
// the persons left without any.  None of these locks anything: the caller
// holds the catalogue lock for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/result.h"

namespace mirelda {

struct MediaRow {
    std::int64_t id = 0;
    std::string content_hash;
    std::string name;
    std::string rel_path;  // below the library root; for a trashed row, its place in the trash
    std::string kind;      // "photo" or "video"
    std::string taken_at;
    bool unsorted = false;
    std::optional<std::string> folder;
    std::optional<std::string> trashed_at;  // present: the row is in the trash
    std::optional<std::string> trash_rel;   // where a restore sends the file back
};

struct NewMedia {
    std::string content_hash;
    std::string name;
    std::string rel_path;
    std::string kind;
    std::string taken_at;
    std::string imported_at;
    std::int64_t bytes = 0;
    bool unsorted = false;
    std::optional<std::string> folder;
    std::optional<std::string> phash;
    std::optional<std::int64_t> pixels;
};

// The row of `id`, live or trashed; none when there is no such row.  A column
// holding NULL or another storage class than its field's fails the read.
Result<std::optional<MediaRow>> load_media_row(db::Connection& db, std::int64_t id);

// Adds the row and returns its id.  A content hash that any row holds already
// (trashed ones included) fails with SQLite's unique-constraint error.
Result<std::int64_t> insert_media(db::Connection& db, NewMedia media);

// Removes the row's faces, every person left without faces (in the whole
// catalogue), then the row; no file is touched.  An id without a row is no
// error.  Not a transaction: a failure after the first statement leaves the
// row, and a later call finishes the removal.
Result<void> delete_media_row(db::Connection& db, std::int64_t id);

}  // namespace mirelda
