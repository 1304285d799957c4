/*
 * Picks the SQL statement that lists a view, binds its parameter and turns the rows into MediaItem
 * records. view_media_rows prepares the statement, media_item_from_row reads one row of it, and
 * collect_media drains it into a vector; list_view_media chains them for callers that want the
 * whole list. The statements share one column order, because the row reader goes by position.
 */
#include "core/views/media_list.h"

#include <string_view>

namespace mirelda {

namespace {

// The date is selected twice: the fifth column is the date to group by, which is the taken date
// except in the trash.
constexpr std::string_view kLibrarySql =
    "SELECT id, name, kind, taken_at, taken_at, folder\n"
    "FROM media WHERE trashed_at IS NULL\n"
    "ORDER BY taken_at DESC, id DESC";

constexpr std::string_view kInboxSql =
    "SELECT id, name, kind, taken_at, taken_at, folder\n"
    "FROM media WHERE trashed_at IS NULL AND unsorted = 1\n"
    "ORDER BY taken_at DESC, id DESC";

// Here the group date is trashed_at, and the order follows it, so that the rows of one group stay
// together.
constexpr std::string_view kTrashSql =
    "SELECT id, name, kind, taken_at, trashed_at, folder\n"
    "FROM media WHERE trashed_at IS NOT NULL\n"
    "ORDER BY trashed_at DESC, id DESC";

// "=" compares with the column's BINARY collation: "Vacances" never matches
// "vacances".
constexpr std::string_view kFolderSql =
    "SELECT id, name, kind, taken_at, taken_at, folder\n"
    "FROM media WHERE trashed_at IS NULL AND unsorted = 0 AND folder = ?1\n"
    "ORDER BY taken_at DESC, id DESC";

// The join gives one row per face, so a photo with two faces of the same person would be listed
// twice without DISTINCT.
constexpr std::string_view kPersonSql =
    "SELECT DISTINCT m.id, m.name, m.kind, m.taken_at, m.taken_at, m.folder\n"
    "FROM media m\n"
    "JOIN face f ON f.media_id = m.id\n"
    "WHERE f.person_id = ?1 AND f.rejected = 0 AND m.trashed_at IS NULL\n"
    "ORDER BY m.taken_at DESC, m.id DESC";

// In SQL "person_id = NULL" is never true, so faces without a person need their own statement with
// IS NULL, and it takes no parameter.
constexpr std::string_view kNoPersonSql =
    "SELECT DISTINCT m.id, m.name, m.kind, m.taken_at, m.taken_at, m.folder\n"
    "FROM media m\n"
    "JOIN face f ON f.media_id = m.id\n"
    "WHERE f.person_id IS NULL AND f.rejected = 0 AND m.trashed_at IS NULL\n"
    "ORDER BY m.taken_at DESC, m.id DESC";

// The first list of a view is usually the largest a Snapshot carries; this
// spares the early doublings of the vector when its size is not known.
constexpr std::size_t kInitialCapacity = 1024;

}  // namespace

Result<std::optional<MediaItem>> media_item_from_row(db::Statement& rows) {
    // The end of the rows is a success holding an empty optional, which keeps it apart from a
    // failed step.
    if (!TRY(rows.step())) return std::optional<MediaItem>{};
    MediaItem item;
    item.id = TRY(rows.get<std::int64_t>(0));
    item.name = TRY(rows.get<std::string>(1));
    item.kind = TRY(rows.get<std::string>(2));
    item.takenAt = TRY(rows.get<std::string>(3));
    item.groupAt = TRY(rows.get<std::string>(4));
    // The only column here that may be NULL; an absent folder stays distinct from an empty text.
    item.folder = TRY(rows.get<std::optional<std::string>>(5));
    return std::optional<MediaItem>{std::move(item)};
}

Result<std::optional<db::Statement>> view_media_rows(db::Connection& db, const View& view) {
    std::string_view sql;
    switch (view.kind) {
        case View::Kind::Library:
            sql = kLibrarySql;
            break;
        case View::Kind::Inbox:
            sql = kInboxSql;
            break;
        case View::Kind::Trash:
            sql = kTrashSql;
            break;
        case View::Kind::Folder:
            sql = kFolderSql;
            break;
        case View::Kind::Person:
            // Person 0 stands for the faces without a person, not for a row of the person table.
            sql = view.person == 0 ? kNoPersonSql : kPersonSql;
            break;
        case View::Kind::Faces:
            return std::optional<db::Statement>{};
    }
    db::Statement rows = TRY(db.prepare_cached(sql));
    // The two conditions must match the switch above: only kFolderSql and kPersonSql have a ?1 to
    // bind.
    if (view.kind == View::Kind::Folder) TRY(rows.bind(1, std::string_view(view.folder)));
    if (view.kind == View::Kind::Person && view.person != 0) TRY(rows.bind(1, view.person));
    return std::optional<db::Statement>{std::move(rows)};
}

Result<std::vector<MediaItem>> collect_media(db::Statement& rows, std::size_t expected) {
    std::vector<MediaItem> items;
    // `expected` only sizes the first allocation. If it is too low the vector grows, and 0 means
    // not known.
    items.reserve(expected > 0 ? expected : kInitialCapacity);
    while (auto item = TRY(media_item_from_row(rows))) items.push_back(std::move(*item));
    // Puts the statement back to its start, so that stepping it again would run the query anew.
    rows.reset();
    return items;
}

Result<std::vector<MediaItem>> list_view_media(db::Connection& db, const View& view) {
    std::optional<db::Statement> rows = TRY(view_media_rows(db, view));
    if (!rows) return std::vector<MediaItem>{};
    return collect_media(*rows);
}

}  // namespace mirelda
