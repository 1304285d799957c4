#include "catalog/duplicate_resolution.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "catalog/dates.h"
#include "core/db/media_rows.h"
#include "core/db/savepoint.h"
#include "core/files/components.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/no_links.h"
#include "core/files/trash.h"
#include "core/state.h"
#include "core/time_text.h"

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

Result<void> mark_resolved(db::Connection& db, std::int64_t id) {
    TRY(db.execute("UPDATE duplicate_item SET resolved = 1 WHERE id = ?1", id));
    return ok();
}

// The row of a copy moved into the trash, its trashing and the resolution of
// its record: all three, or none.
Result<void> record_trashed_copy(db::Connection& db, std::int64_t duplicate_id, const DuplicateFile& copy,
                                 NewMedia media, const std::string& new_rel) {
    db::Savepoint all = TRY(db::Savepoint::begin(db, "trash_duplicate"));
    const std::int64_t id = TRY(insert_media(db, std::move(media)));
    TRY(mark_trashed(db, id, now_text(), copy.rel_path, new_rel));
    TRY(mark_resolved(db, duplicate_id));
    return all.release();
}

// An extra copy: its file moves into the trash folder "doublon-{id}" without
// the catalogue lock, then becomes a trashed row; a missing file or a folder
// only resolves the record.  So does a path that an item of the catalogue
// holds by now: that file is the item's own, never a copy to clear away.
Result<void> trash_extra_copy(AppState& state, const fs::path& root, std::int64_t duplicate_id) {
    std::optional<DuplicateFile> copy = TRY([&]() -> Result<std::optional<DuplicateFile>> {
        auto db = state.catalog.lock();
        std::optional<DuplicateFile> open = TRY(open_duplicate(*db, duplicate_id));
        if (!open || !TRY(live_media_by_path(*db, open->rel_path))) return open;
        TRY(mark_resolved(*db, duplicate_id));
        return std::optional<DuplicateFile>{};
    }());
    if (!copy) return ok();
    const fs::path source = TRY(safe_join(root, copy->rel_path));
    if (!is_existing_file(source)) {
        auto db = state.catalog.lock();
        return mark_resolved(*db, duplicate_id);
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
    TRY(move_file(source, target));
    const std::string new_rel = library_rel_path(root, target).value_or(copy->rel_path);

    NewMedia media;
    media.content_hash = fmt::format("doublon:{}", duplicate_id);
    media.name = copy->name;
    media.rel_path = new_rel;
    media.kind = "photo";  // whatever the file is: the trash shows it as an item like any other
    media.taken_at = capture_date(target);
    media.imported_at = now_text();
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(target, ec);
    media.bytes = ec ? 0 : static_cast<std::int64_t>(size);

    auto db = state.catalog.lock();
    if (auto recorded = record_trashed_copy(*db, duplicate_id, *copy, std::move(media), new_rel);
        !recorded.ok()) {
        // The record stays open and the copy where the review found it.
        return move_back_after_failed_update(root, source, target, recorded.error());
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
    std::optional<MediaRow> before = TRY(load_media_row(db, id));
    // Where the file lies now, to put it back should the commit fail.
    std::optional<fs::path> source;
    if (before && !before->trashed_at) {
        if (auto joined = safe_join(root, before->rel_path); joined.ok() && is_existing_file(joined.value()))
            source = joined.value();
    }

    db::Savepoint both = TRY(db::Savepoint::begin(db, "trash_keeper"));
    TRY(db.execute("UPDATE media SET content_hash = content_hash || ':archive:' || id WHERE id = ?1", id));
    // On failure the savepoint undoes the new hash as it ends; move_to_trash
    // has already put back a file whose row could not be marked.
    TRY(move_to_trash(root, db, {id}));
    std::optional<MediaRow> after;
    if (source) after = TRY(load_media_row(db, id));
    if (Result<void> committed = both.release(); !committed.ok()) {
        if (!source || !after) return committed;
        Result<fs::path> destination = safe_join(root, after->rel_path);
        if (!destination.ok()) return committed;
        return move_back_after_failed_update(root, *source, destination.value(), committed.error());
    }
    return ok();
}

Result<void> apply_duplicates_work(const platform::AppHandle& app, const std::vector<std::string>& keys) {
    AppState& state = app_state(app);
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
        }
    }
    return ok();
}

}  // namespace mirelda
