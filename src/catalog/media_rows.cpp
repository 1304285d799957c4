/*
 * Reads, adds and removes rows of `media` by plain SQL on the caller's connection. The id that an
 * insert returns is the key for loading and deleting. Deleting also reaches into `face` and
 * `face_person`, in an order that matters.
 */
#include "catalog/media_rows.h"

namespace mirelda {

Result<std::optional<MediaRow>> load_media_row(db::Connection& db, std::int64_t id) {
    db::Statement statement = TRY(db.prepare_cached(
        "SELECT id, content_hash, name, rel_path, kind, taken_at, unsorted, folder, trashed_at, trash_rel "
        "FROM media WHERE id = ?1"));
    TRY(statement.bind(1, id));
    // Columns are read by position, counted from 0, so this list and the SELECT must change
    // together.
    return statement.optional_row([](const db::Statement& row) -> Result<MediaRow> {
        MediaRow media;
        media.id = TRY(row.get<std::int64_t>(0));
        media.content_hash = TRY(row.get<std::string>(1));
        media.name = TRY(row.get<std::string>(2));
        media.rel_path = TRY(row.get<std::string>(3));
        media.kind = TRY(row.get<std::string>(4));
        media.taken_at = TRY(row.get<std::string>(5));
        media.unsorted = TRY(row.get<bool>(6));
        media.folder = TRY(row.get<std::optional<std::string>>(7));
        media.trashed_at = TRY(row.get<std::optional<std::string>>(8));
        media.trash_rel = TRY(row.get<std::optional<std::string>>(9));
        return media;
    });
}

Result<std::int64_t> insert_media(db::Connection& db, NewMedia media) {
    TRY(db.execute(
        "INSERT INTO media ("
        "content_hash, name, rel_path, kind, taken_at, imported_at, bytes, unsorted, folder, phash, pixels"
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        media.content_hash, media.name, media.rel_path, media.kind, media.taken_at, media.imported_at,
        media.bytes, media.unsorted, media.folder, media.phash, media.pixels));
    // The connection remembers only its latest insert, so this must follow the INSERT directly.
    return db.last_insert_rowid();
}

Result<void> delete_media_row(db::Connection& db, std::int64_t id) {
    // Faces go first, so that the next statement finds their persons unreferenced. Its NULL filter
    // is needed: a single NULL in the NOT IN list would keep the test from ever being true, and no
    // person would be removed.
    TRY(db.execute("DELETE FROM face WHERE media_id = ?1", id));
    // Every person no face refers to any more, not only this item's persons.
    TRY(
        db.execute("DELETE FROM face_person "
                   "WHERE id NOT IN (SELECT person_id FROM face WHERE person_id IS NOT NULL)"));
    TRY(db.execute("DELETE FROM media WHERE id = ?1", id));
    return ok();
}

}  // namespace mirelda
