/*
 * Stores the copies a scan finds as unresolved rows of `duplicate_item` and turns those rows back
 * into groups for the review. The listing query yields one row per extra copy, with the keeper's
 * columns repeated on each; `read_listed` splits a row into two copies, and
 * `list_duplicate_groups` folds neighbouring rows of one keeper into a group before `best_key`
 * picks its preselection. Recording and listing work on the caller's connection, while the count
 * takes the catalogue lock itself.
 */
#include "catalog/duplicates.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "core/state.h"

namespace mirelda {

namespace {

constexpr std::string_view kTopFolder = "Bibliothèque";

std::string folder_shown(std::optional<std::string> folder) {
    return folder ? std::move(*folder) : std::string(kTopFolder);
}

// width × height of a copy that has a width; 0 otherwise, so that such a copy
// is never better than another.  Wide enough for any two stored values.
__int128 area_of(const DuplicateCopy& copy) {
    // Both sides are tested because two negative values would multiply to a positive area: -2 × -3
    // would count as 6.
    if (copy.width <= 0 || copy.height <= 0) return 0;
    return static_cast<__int128>(copy.width) * copy.height;
}

// One row of the review's query.
struct ListedRecord {
    std::int64_t keeper_id = 0;
    DuplicateCopy keeper;
    DuplicateCopy extra;
};

// The column numbers follow the SELECT in `list_duplicate_groups`, so a change to the order there
// must be made here too.
Result<ListedRecord> read_listed(const db::Statement& row) {
    ListedRecord r;
    r.keeper_id = TRY(row.get<std::int64_t>(0));
    r.keeper.key = fmt::format("keep:{}", r.keeper_id);
    r.keeper.name = TRY(row.get<std::string>(1));
    r.keeper.folder = folder_shown(TRY(row.get<std::optional<std::string>>(2)));
    r.keeper.bytes = TRY(row.get<std::int64_t>(3));
    // A keeper without a pixel count arrives as 0 and gets 0 × 0, so any extra with a real size
    // beats it.
    KeeperSize size = keeper_size(TRY(row.get<std::int64_t>(4)));
    r.keeper.width = size.width;
    r.keeper.height = size.height;
    r.keeper.catalog = true;
    r.extra.key = fmt::format("extra:{}", TRY(row.get<std::int64_t>(5)));
    r.extra.name = TRY(row.get<std::string>(6));
    r.extra.folder = folder_shown(TRY(row.get<std::optional<std::string>>(7)));
    r.extra.bytes = TRY(row.get<std::int64_t>(8));
    r.extra.width = TRY(row.get<std::int64_t>(9));
    r.extra.height = TRY(row.get<std::int64_t>(10));
    r.extra.catalog = false;
    return r;
}

// The largest copy of the group; the earlier one among equals.
std::string best_key(const std::vector<DuplicateCopy>& copies) {
    // `front()` needs a non-empty list; the caller puts the keeper in before any extra.
    const DuplicateCopy* best = &copies.front();
    for (const DuplicateCopy& copy : copies) {
        if (area_of(copy) > area_of(*best)) best = &copy;
    }
    return best->key;
}

}  // namespace

Result<void> record_duplicate(db::Connection& db, const DuplicateRecord& record) {
    db::Statement open =
        TRY(db.prepare_cached("SELECT id FROM duplicate_item WHERE rel_path = ?1 AND resolved = 0"));
    TRY(open.bind(1, std::string_view(record.rel_path)));
    auto existing = TRY(open.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
    // Only unresolved rows count here, so a path whose earlier record was resolved can be recorded
    // again.
    if (existing) return ok();
    TRY(
        db.execute("INSERT INTO duplicate_item (keeper_id, rel_path, name, folder, bytes, width, height, "
                   "reason, resolved) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)",
                   record.keeper_id, std::string_view(record.rel_path), std::string_view(record.name),
                   record.folder, record.bytes, record.width, record.height, record.reason));
    return ok();
}

std::int64_t count_open_duplicates(const platform::AppHandle& app) {
    // Declared first, so the lock is released last, after the statement that uses the connection
    // is gone.
    auto catalog = app_state(app).catalog.lock();
    // The same join as the review's list: a record whose keeper row is gone
    // can never be shown, so it must not bring the notice back.
    auto statement = catalog->prepare_cached(
        "SELECT COUNT(*) FROM duplicate_item d JOIN media m ON m.id = d.keeper_id WHERE d.resolved = 0");
    if (!statement.ok()) return 0;
    auto count = statement.value().one_row([](const db::Statement& row) { return row.get<std::int64_t>(0); });
    return count.ok() ? count.value() : 0;
}

KeeperSize keeper_size(std::int64_t pixels) {
    if (pixels <= 0) return {};
    const auto width = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(pixels))));
    // Guards the division below. For example, 12 pixels have a root of 3.46, giving width 3 and
    // height 4.
    if (width == 0) return {};
    return {width, pixels / width};
}

Result<std::vector<DuplicateGroup>> list_duplicate_groups(db::Connection& db) {
    // Sorting by keeper makes the rows of a group adjacent, which the loop below relies on;
    // without it one keeper could head several groups.
    db::Statement statement =
        TRY(db.prepare_cached("SELECT d.keeper_id, m.name, m.folder, m.bytes, COALESCE(m.pixels, 0), "
                              "d.id, d.name, d.folder, d.bytes, d.width, d.height "
                              "FROM duplicate_item d "
                              "JOIN media m ON m.id = d.keeper_id "
                              "WHERE d.resolved = 0 "
                              "ORDER BY d.keeper_id, d.id"));
    std::vector<ListedRecord> listed = TRY(statement.all_rows(read_listed));

    std::vector<DuplicateGroup> groups;
    std::optional<std::int64_t> current;
    for (ListedRecord& r : listed) {
        // Rows for keepers 7, 7 and 9 give two groups, of three and two copies. The keeper's copy
        // is taken from the first row only.
        if (!current || *current != r.keeper_id) {
            current = r.keeper_id;
            DuplicateGroup group;
            group.copies.push_back(std::move(r.keeper));
            groups.push_back(std::move(group));
        }
        groups.back().copies.push_back(std::move(r.extra));
    }
    for (DuplicateGroup& group : groups) group.best = best_key(group.copies);
    return groups;
}

}  // namespace mirelda
