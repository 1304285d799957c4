// The rows of table `media` as the core reads and writes them: one row read
// as a MediaRow, a row added from a NewMedia, a row removed with its faces and
// the persons left without any.  None of these locks anything: the caller
// holds the catalogue lock for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "platform/result.h"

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
Result<std::int64_t> insert_media(db::Connection& db, const NewMedia& media);

// Removes the row's faces, every person left without faces (in the whole
// catalogue), then the row; no file is touched.  An id without a row is no
// error.  Not a transaction: a failure after the first statement leaves the
// row, and a later call finishes the removal.
Result<void> delete_media_row(db::Connection& db, std::int64_t id);

// delete_media_row in two parts, for a caller deleting many rows at once: the
// row and its faces, then the persons left without faces, once after the
// last row (the second reads every person).
Result<void> delete_media_row_and_faces(db::Connection& db, std::int64_t id);
Result<void> delete_persons_without_faces(db::Connection& db);

// The id of the first live row holding `content_hash`; a trashed row gives none.
Result<std::optional<std::int64_t>> live_media_by_hash(db::Connection& db, std::string_view content_hash);

// The id of the live row at `rel_path`; a trashed row gives none.
Result<std::optional<std::int64_t>> live_media_by_path(db::Connection& db, std::string_view rel_path);

// Whether a row, live or trashed, has `rel_path`.
Result<bool> media_at_path(db::Connection& db, std::string_view rel_path);

// The id of the first row holding `content_hash`, trashed rows included.
Result<std::optional<std::int64_t>> media_by_hash(db::Connection& db, std::string_view content_hash);

// The id and rel_path of every row, trashed ones included, by id.
Result<std::vector<std::pair<std::int64_t, std::string>>> list_media_paths(db::Connection& db);

struct FolderPlace {
    std::optional<std::string> folder;
    bool unsorted = false;
    bool operator==(const FolderPlace&) const = default;
};

// The folder and inbox flag a library-relative path gives its row: none and
// false at the top, none and true directly in "À trier" (exact bytes), else
// the text before the last "/".
FolderPlace folder_of_rel_path(std::string_view rel_path);

}  // namespace mirelda
