#include "catalog/duplicate_resolution.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "catalog/dates.h"
#include "catalog/phash.h"
#include "catalog/scan_adopt.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/files/components.h"
#include "core/files/intents.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/no_links.h"
#include "core/files/trash.h"
#include "core/kill_point.h"
#include "core/state.h"
#include "core/time_text.h"
#include "platform/folder_sync.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::optional<std::int64_t> parse_id(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

struct DuplicateFile {
    std::string rel_path;
    std::string name;
};

Result<std::optional<DuplicateFile>> open_duplicate(db::Connection& db, std::int64_t id) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT rel_path, name FROM duplicate_item WHERE id = ?1 AND resolved = 0"));
    TRY(st.bind(1, id));
    return st.optional_row([](const db::Statement& row) -> Result<DuplicateFile> {
        DuplicateFile file;
        file.rel_path = TRY(row.get<std::string>(0));
        file.name = TRY(row.get<std::string>(1));
        return file;
    });
}

// An extra copy: its file moves into the trash folder "doublon-{id}" without
// the catalogue lock, then becomes a trashed row; a missing file or a folder
// only resolves the record.  So does a path that an item of the catalogue
// holds by now: that file is the item's own, never a copy to clear away.
// The move is journaled like every other (core/files/intents.h), its intent
// recorded before and closed with the rows, so that a crash in between
// leaves nothing half done.
Result<void> trash_extra_copy(AppState& state, const fs::path& root, std::int64_t duplicate_id) {
    std::optional<DuplicateFile> copy = TRY([&]() -> Result<std::optional<DuplicateFile>> {
        auto db = state.catalog.lock();
        std::optional<DuplicateFile> open = TRY(open_duplicate(*db, duplicate_id));
        if (!open || !TRY(live_media_by_path(*db, open->rel_path))) return open;
        TRY(resolve_duplicate_record(*db, duplicate_id));
        return std::optional<DuplicateFile>{};
    }());
    if (!copy) return ok();
    const fs::path source = TRY(safe_join(root, copy->rel_path));
    if (!is_existing_file(source)) {
        auto db = state.catalog.lock();
        return resolve_duplicate_record(*db, duplicate_id);
    }

    const fs::path dir = trash_dir(root) / fmt::format("doublon-{}", duplicate_id);
    // A free name: a file stranded there earlier is never replaced.
    const fs::path target = unique_file_path(dir, file_name_for_move(copy->name, source));
    TRY(refuse_links_below(root, target));
    {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return AppError::io(ec);
    }
    const std::string new_rel = library_rel_path(root, target).value_or(copy->rel_path);

    // The row is read off the file before it moves: a rename keeps its
    // content and its modification time.
    NewMedia media;
    media.content_hash = fmt::format("doublon:{}", duplicate_id);
    media.name = copy->name;
    media.rel_path = new_rel;
    media.kind = "photo";  // whatever the file is: the trash shows it as an item like any other
    media.taken_at = capture_date(source);
    media.imported_at = now_text();
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    media.bytes = ec ? 0 : static_cast<std::int64_t>(size);
    const std::string trashed_at = now_text();

    nlohmann::json detail = new_media_detail(media);
    detail["duplicateId"] = duplicate_id;
    detail["trashedAt"] = trashed_at;
    const std::int64_t intent_id = TRY([&]() -> Result<std::int64_t> {
        auto db = state.catalog.lock();
        return record_intent(*db,
                             FileIntent{IntentOp::TrashCopy, std::nullopt, copy->rel_path, new_rel, detail});
    }());
    kill_point("trash_copy:recorded");
    if (Result<void> moved = move_file(source, target); !moved.ok()) {
        auto db = state.catalog.lock();
        abandon_intent(*db, intent_id);
        return moved;
    }
    (void)platform::sync_folder(dir);  // as in move_under_intent: the move stands either way
    kill_point("trash_copy:moved");

    auto db = state.catalog.lock();
    Result<void> recorded = [&]() -> Result<void> {
        db::Savepoint all = TRY(db::Savepoint::begin(*db, "trash_duplicate"));
        TRY(record_trashed_copy(*db, duplicate_id, copy->rel_path, media, trashed_at));
        TRY(forget_intent(*db, intent_id));
        return all.release();
    }();
    if (!recorded.ok()) {
        // The record stays open and the copy where the review found it.
        AppError failed = move_back_after_failed_update(root, source, target, recorded.error());
        if (is_existing_file(source)) abandon_intent(*db, intent_id);
        return failed;
    }
    return ok();
}

struct OpenCopy {
    std::int64_t id = 0;
    std::string rel_path;
};

// The records of `keeper` that are still open, by id.
Result<std::vector<OpenCopy>> open_copies_of(db::Connection& db, std::int64_t keeper) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT id, rel_path FROM duplicate_item WHERE keeper_id = ?1 AND resolved = 0 ORDER BY id"));
    TRY(st.bind(1, keeper));
    return st.all_rows([](const db::Statement& row) -> Result<OpenCopy> {
        OpenCopy copy;
        copy.id = TRY(row.get<std::int64_t>(0));
        copy.rel_path = TRY(row.get<std::string>(1));
        return copy;
    });
}

// A copy the user kept over its catalogue item, now in the trash, is
// adopted at once as the scan adopts a file: until the next scan it would
// be in no view, its folder empty.  Its record goes first, its group being
// settled: the adoption then makes it a live item, or records it anew
// against another item it copies.  When neither comes of it (its file is
// gone or is no longer media, or its content is a trashed item's), its
// record stays open, as the review left it.
Result<void> adopt_kept_copy(const fs::path& root, db::Connection& db, const OpenCopy& copy,
                             VisualIndex& index) {
    Result<fs::path> file = safe_join(root, copy.rel_path);
    // A record naming no place below the root is the review's to show again.
    if (!file.ok()) return ok();
    db::Savepoint both = TRY(db::Savepoint::begin(db, "adopt_kept_copy"));
    TRY(resolve_duplicate_record(db, copy.id));
    FolderRenames renames;
    const Adoption adopted = TRY(adopt_library_file(root, db, file.value(), index, KnownPaths{}, renames));
    switch (adopted.kind) {
        case Adoption::Kind::Known:
        case Adoption::Kind::Added:
        case Adoption::Kind::Moved:
        case Adoption::Kind::SameContent:
        case Adoption::Kind::SimilarPhoto:
            return both.release();
        case Adoption::Kind::PassedOver:
        case Adoption::Kind::NameNotText:
        case Adoption::Kind::HeldByTrashedRow:
            break;
    }
    return ok();
}

// The copies still open in the groups whose catalogue item the user sent to
// the trash are the ones the user kept.
Result<void> adopt_kept_copies(AppState& state, const std::vector<std::int64_t>& keepers) {
    if (keepers.empty()) return ok();
    const fs::path root = state.settings.copy().libraryPath;
    std::optional<VisualIndex> index;
    for (std::int64_t keeper : keepers) {
        auto db = state.catalog.lock();
        for (const OpenCopy& copy : TRY(open_copies_of(*db, keeper))) {
            if (!index) index = TRY(load_visual_index(*db));
            TRY(adopt_kept_copy(root, *db, copy, *index));
        }
    }
    return ok();
}

}  // namespace

std::optional<DuplicateKey> parse_duplicate_key(std::string_view key) {
    if (key.size() < 5) return std::nullopt;
    DuplicateKey parsed;
    if (key.size() >= 6 && key.starts_with("extra:")) {
        parsed.kind = DuplicateKey::Kind::Extra;
        key.remove_prefix(6);
    } else if (key.starts_with("keep:")) {
        parsed.kind = DuplicateKey::Kind::Keep;
        key.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    std::optional<std::int64_t> id = parse_id(key);
    if (!id || *id < 1) return std::nullopt;
    parsed.id = *id;
    return parsed;
}

Result<void> trash_catalogue_copy(const fs::path& root, db::Connection& db, std::int64_t id) {
    return move_to_trash_setting_hash_aside(root, db, id);
}

Result<void> apply_duplicates_work(const platform::AppHandle& app, const std::vector<std::string>& keys) {
    AppState& state = app_state(app);
    std::vector<std::int64_t> trashed_keepers;
    for (const std::string& text : keys) {
        std::optional<DuplicateKey> key = parse_duplicate_key(text);
        if (!key) continue;
        // A fresh copy of the settings for every key; only the library root is used.
        const fs::path root = state.settings.copy().libraryPath;
        if (key->kind == DuplicateKey::Kind::Extra) {
            TRY(trash_extra_copy(state, root, key->id));
        } else {
            auto db = state.catalog.lock();
            TRY(trash_catalogue_copy(root, *db, key->id));
            trashed_keepers.push_back(key->id);
        }
    }
    // Once every key is applied: before, a copy still to be trashed would
    // look kept.
    return adopt_kept_copies(state, trashed_keepers);
}

}  // namespace mirelda
