#include "catalog/scan_adopt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "catalog/dates.h"
#include "catalog/decode/decode.h"
#include "catalog/duplicates.h"
#include "catalog/hash.h"
#include "catalog/import.h"
#include "catalog/scan_disk.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/db/sqlite_error.h"
#include "core/files/components.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/names.h"
#include "core/time_text.h"
#include "platform/rename_no_replace.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr auto kInt64Max = static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max());

// The file as the scan found it, for a record or a row.
struct FoundFile {
    std::string rel;
    std::string name;
    FolderPlace place;
    std::int64_t bytes = 0;
};

Result<void> record_copy(db::Connection& db, std::int64_t keeper, const fs::path& file,
                         const FoundFile& found, std::string_view reason) {
    const ImageSize size = image_header_size(file);
    DuplicateRecord record;
    record.keeper_id = keeper;
    record.rel_path = found.rel;
    record.name = found.name;
    record.folder = found.place.folder;
    record.bytes = found.bytes;
    record.width = size.width;
    record.height = size.height;
    record.reason = reason;
    return record_duplicate(db, record);
}

Result<void> resolve_records_at(db::Connection& db, const std::string& rel) {
    TRY(db.execute("UPDATE duplicate_item SET resolved = 1 WHERE rel_path = ?1 AND resolved = 0",
                   std::string_view(rel)));
    return ok();
}

// A file moved by hand inside the library keeps its row: when the live row of
// the same content has certainly lost its own file, the row is pointed at
// this one (name, path, folder and inbox flag; its id, dates, hashes and
// faces stay).  Records that named this file as a copy would now name the
// row's own file, which the review could send to the trash: they are
// resolved.  False when the row's file may still be there.
Result<bool> follow_moved_file(const fs::path& root, db::Connection& db, std::int64_t id,
                               const FoundFile& found) {
    auto row = TRY(load_media_row(db, id));
    if (!row || library_file_state(root, row->rel_path) != FileState::Absent) return false;
    db::Savepoint both = TRY(db::Savepoint::begin(db, "scan_moved_file"));
    TRY(db.execute("UPDATE media SET name = ?1, rel_path = ?2, folder = ?3, unsorted = ?4 WHERE id = ?5",
                   std::string_view(found.name), std::string_view(found.rel), found.place.folder,
                   found.place.unsorted, id));
    TRY(resolve_records_at(db, found.rel));
    TRY(both.release());
    return true;
}

// Whether a live row lies below `dir`: a folder deleted by hand keeps its
// rows until phase 2, and a folder renamed to its name would hand them files
// that are not theirs.  False when the catalogue cannot answer, as for a
// file's free name.
bool rows_below(const fs::path& root, db::Connection& db, const fs::path& dir) {
    const std::string pattern = escape_like(rel_path_text(root, dir)) + "/%";
    Result<bool> held =
        db.has_row(R"(SELECT 1 FROM media WHERE rel_path LIKE ?1 ESCAPE '\' AND trashed_at IS NULL LIMIT 1)",
                   std::string_view(pattern));
    return held.ok() && held.value();
}

// Renames `entry`, a file or a folder, in its own folder, to the name an
// import would give it (a name that is not UTF-8 always keeps a character
// there, so the name is never empty), made free.  The new path, or the
// refusal the scan reports (the entry then stays as it is).
Result<fs::path> give_import_name(const fs::path& root, db::Connection& db, const fs::path& entry,
                                  bool is_folder) {
    const std::string name = import_file_name(entry);
    const fs::path renamed =
        is_folder ? unique_file_path(entry.parent_path(), name,
                                     [&](const fs::path& p) { return rows_below(root, db, p); })
                  : free_library_path(root, db, entry.parent_path(), name);
    if (auto moved = platform::rename_no_replace(entry, renamed); !moved.ok()) {
        return AppError::message(
            fmt::format("{} : {}", platform::to_valid_utf8(entry.native()), error_text(moved.error())));
    }
    return renamed;
}

// Gives `file` a path below the root that is all UTF-8: every folder of the
// path whose name is not, from the top down, then the file itself, takes
// the name an import would give it.  A folder renamed before a refusal
// stays renamed (and recorded): it is only named otherwise.
Result<fs::path> give_text_path(const fs::path& root, db::Connection& db, const fs::path& file,
                                FolderRenames& renames) {
    const auto parts = components_below(root, file);
    if (!parts || parts->empty()) return file;
    fs::path place = root;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        fs::path next = place / (*parts)[i];
        if (!platform::is_valid_utf8((*parts)[i].native())) {
            fs::path renamed = TRY(give_import_name(root, db, next, true));
            renames.add(next, renamed);
            next = std::move(renamed);
        }
        place = std::move(next);
    }
    const fs::path named = place / parts->back();
    if (platform::is_valid_utf8(parts->back().native())) return named;
    return give_import_name(root, db, named, false);
}

std::optional<std::int64_t> stored_pixels(const std::optional<VisualHash>& visual) {
    if (!visual) return std::nullopt;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(visual->pixels, kInt64Max));
}

}  // namespace

fs::path FolderRenames::current(const fs::path& file) const {
    fs::path place = file;
    for (const auto& [from, to] : renames_) {
        const auto below = components_below(from, place);
        if (!below) continue;
        fs::path moved = to;
        for (const fs::path& part : *below) moved /= part;
        place = std::move(moved);
    }
    return place;
}

void FolderRenames::add(fs::path from, fs::path to) {
    renames_.emplace_back(std::move(from), std::move(to));
}

Result<Adoption> adopt_library_file(const fs::path& root, db::Connection& db, const fs::path& listed,
                                    VisualIndex& index, const KnownPaths& known, FolderRenames& renames) {
    const fs::path found_at = renames.current(listed);
    auto rel = library_rel_path(root, found_at);
    if (!rel) return Adoption{Adoption::Kind::PassedOver};
    // A name that is not UTF-8 gives a path whose text names no file: its row
    // would be forgotten by the same scan and made again by the next.
    const bool named = rel_names_file(root, found_at, *rel);
    if (named && (known.contains(*rel) || TRY(live_media_by_path(db, *rel))))
        return Adoption{Adoption::Kind::Known};

    std::error_code ec;
    const fs::file_status status = fs::symlink_status(found_at, ec);
    if (ec || !fs::is_regular_file(status)) return Adoption{Adoption::Kind::PassedOver};
    auto kind = detect_media_kind(found_at);
    if (!kind) return Adoption{Adoption::Kind::PassedOver};
    const std::uintmax_t size = fs::file_size(found_at, ec);
    if (ec) return AppError::io(ec);
    if (size == 0) return Adoption{Adoption::Kind::PassedOver};

    fs::path file = found_at;
    if (!named) {
        // Only a file that is adopted is renamed, with the folders above it:
        // each takes the name an import would give it, so that the file has a
        // path the catalogue can hold.
        Result<fs::path> renamed = give_text_path(root, db, found_at, renames);
        if (!renamed.ok()) return Adoption{Adoption::Kind::NameNotText, std::move(renamed).release_error()};
        file = std::move(renamed).release_value();
        rel = library_rel_path(root, file);
        if (!rel || !rel_names_file(root, file, *rel)) return Adoption{Adoption::Kind::NameNotText};
    }

    FoundFile found;
    found.rel = *rel;
    found.bytes = static_cast<std::int64_t>(std::min(size, kInt64Max));
    const std::string hash = TRY(hash_file_content(file));
    found.place = folder_of_rel_path(found.rel);
    found.name = file.has_filename() ? component_text(file.filename()) : found.rel;

    if (auto keeper = TRY(live_media_by_hash(db, hash))) {
        if (TRY(follow_moved_file(root, db, *keeper, found))) return Adoption{Adoption::Kind::Moved};
        TRY(record_copy(db, *keeper, file, found, kSameContent));
        return Adoption{Adoption::Kind::SameContent};
    }

    std::optional<VisualHash> visual;
    if (*kind == "photo") visual = visual_hash(file);
    if (visual) {
        if (const VisualIndexEntry* match = best_visual_match(index, visual->hash, visual->pixels)) {
            TRY(record_copy(db, match->id, file, found, kSimilarPhoto));
            return Adoption{Adoption::Kind::SimilarPhoto};
        }
    }

    NewMedia row;
    row.content_hash = hash;
    row.name = found.name;
    row.rel_path = found.rel;
    row.kind = std::string(*kind);
    row.taken_at = capture_date(file);
    row.imported_at = now_text();
    row.bytes = found.bytes;
    row.unsorted = found.place.unsorted;
    row.folder = found.place.folder;
    if (visual) row.phash = phash_text(visual->hash);
    row.pixels = stored_pixels(visual);
    db::Savepoint both = TRY(db::Savepoint::begin(db, "scan_added_file"));
    auto id = insert_media(db, row);
    if (!id.ok()) {
        // Content hashes are unique over trashed rows too, while the lookup
        // above sees only live ones.  Stopping here would stop every later
        // scan at this same file.
        if (db::is_uniqueness_failure(id.error()))
            return Adoption{Adoption::Kind::HeldByTrashedRow, std::move(id).release_error()};
        return std::move(id).release_error();
    }
    // A record naming this path as a copy (its file replaced by hand, or a
    // copy the review chose to keep) would now send this item's own file to
    // the trash.
    TRY(resolve_records_at(db, found.rel));
    TRY(both.release());
    if (visual) index.push_back({id.value(), visual->hash, visual->pixels});
    return Adoption{Adoption::Kind::Added};
}

}  // namespace mirelda
