#include "catalog/scan_trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "catalog/dates.h"
#include "catalog/hash.h"
#include "catalog/scan_disk.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/files/intents.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/trash.h"
#include "core/files/walk.h"
#include "core/time_text.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

constexpr auto kInt64Max = static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

std::vector<fs::path> walk_trash(const fs::path& root,
                                 const std::function<void(const std::string&)>& unreadable) {
    const fs::path trash = trash_dir(root);
    std::vector<fs::path> files;
    const std::vector<WalkFailure> failures = walk_files(trash, [&](const fs::path& file) {
        // One folder per item, its file right inside; anything deeper is no item.
        if (file.parent_path().parent_path() == trash) files.push_back(file);
    });
    for (const WalkFailure& failure : failures) {
        // A library without a trash folder yet has nothing in it.
        if (failure.path == trash && failure.error == std::errc::no_such_file_or_directory) continue;
        unreadable(walk_failure_text(failure));
    }
    return files;
}

Result<TrashAdoption> adopt_trash_file(const fs::path& root, db::Connection& db, const fs::path& file) {
    auto rel = library_rel_path(root, file);
    if (!rel || !rel_names_file(root, file, *rel)) return TrashAdoption::PassedOver;
    // An operation under way (its intent names the file) owns it.
    if (TRY(media_at_path(db, *rel)) || TRY(intent_names_path(db, *rel))) return TrashAdoption::Known;

    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return TrashAdoption::PassedOver;
    auto kind = detect_media_kind(file);
    if (!kind) return TrashAdoption::PassedOver;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return AppError::io(ec);
    if (size == 0) return TrashAdoption::PassedOver;
    const std::string hash = TRY(hash_file_content(file));
    const std::string name = component_text(file.filename());
    const std::string now = now_text();

    if (auto live = TRY(live_media_by_hash(db, hash))) {
        auto row = TRY(load_media_row(db, *live));
        if (row && library_file_state(root, row->rel_path) == FileState::Absent) {
            TRY(mark_trashed(db, row->id, now, row->rel_path, *rel));
            return TrashAdoption::RowTrashed;
        }
    }

    NewMedia media;
    // Content the catalogue holds already (a trashed item, or a live one
    // whose file is there) gets its hash set aside, as the duplicates
    // review does for the copies it trashes: hashes stay unique.
    const bool held = TRY(media_by_hash(db, hash)).has_value();
    media.content_hash = held ? fmt::format("{}:archive:{}", hash, *rel) : hash;
    media.name = name;
    media.rel_path = *rel;
    media.kind = std::string(*kind);
    media.taken_at = capture_date(file);
    media.imported_at = now;
    media.bytes = static_cast<std::int64_t>(std::min(size, kInt64Max));
    // Where it lay is not known: a restore puts it into "À trier".
    const std::string origin = "À trier/" + name;
    db::Savepoint both = TRY(db::Savepoint::begin(db, "scan_trash_file"));
    const std::int64_t id = TRY(insert_media(db, media));
    TRY(mark_trashed(db, id, now, origin, *rel));
    TRY(both.release());
    return TrashAdoption::Added;
}

}  // namespace mirelda
