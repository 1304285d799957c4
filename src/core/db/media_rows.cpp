/*
 * Runs the SQL on table media through the connection's statement cache, and passes a failure up at
 * once through TRY. Columns are read by position, so a SELECT list and the indexes in its lambda
 * must change together. The lookups that return an id share first_id and differ only in their SQL.
 * Nothing here opens a transaction, so a caller who needs several steps kept or undone together
 * has to provide one.
 */
#include "core/db/media_rows.h"

namespace mirelda {

Result<std::optional<MediaRow>> load_media_row(db::Connection& db, std::int64_t id) {
    db::Statement statement = TRY(db.prepare_cached(
        "SELECT id, content_hash, name, rel_path, kind, taken_at, unsorted, folder, trashed_at, trash_rel "
        "FROM media WHERE id = ?1"));
    TRY(statement.bind(1, id));
    return statement.optional_row([](const db::Statement& row) -> Result<MediaRow> {
        MediaRow media;
        media.id = TRY(row.get<std::int64_t>(0));
        media.content_hash = TRY(row.get<std::string>(1));
        media.name = TRY(row.get<std::string>(2));
        media.rel_path = TRY(row.get<std::string>(3));
        media.kind = TRY(row.get<std::string>(4));
        media.taken_at = TRY(row.get<std::string>(5));
        media.unsorted = TRY(row.get<bool>(6));
        // This column and the next two may be NULL, which becomes an empty optional instead of a
        // failure.
        media.folder = TRY(row.get<std::optional<std::string>>(7));
        media.trashed_at = TRY(row.get<std::optional<std::string>>(8));
        media.trash_rel = TRY(row.get<std::optional<std::string>>(9));
        return media;
    });
}

Result<std::int64_t> insert_media(db::Connection& db, const NewMedia& media) {
    // The arguments are bound in order to ?1 to ?11, so a new column needs its name, its number
    // and its argument at the same place. trashed_at and trash_rel are left to the table's
    // defaults.
    TRY(db.execute(
        "INSERT INTO media ("
        "content_hash, name, rel_path, kind, taken_at, imported_at, bytes, unsorted, folder, phash, pixels"
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        media.content_hash, media.name, media.rel_path, media.kind, media.taken_at, media.imported_at,
        media.bytes, media.unsorted, media.folder, media.phash, media.pixels));
    // Read before any other insert on this connection can replace it. A failed insert has already
    // returned above, so an older id cannot be passed off as the new one.
    return db.last_insert_rowid();
}

Result<void> delete_media_row(db::Connection& db, std::int64_t id) {
    TRY(delete_media_row_and_faces(db, id));
    // Comes after the faces are gone: a person whose only face was on this item would otherwise
    // still be referred to and stay.
    return delete_persons_without_faces(db);
}

Result<void> delete_media_row_and_faces(db::Connection& db, std::int64_t id) {
    // Faces first: if the second statement fails, the media row still exists and the call can be
    // repeated with its id.
    TRY(db.execute("DELETE FROM face WHERE media_id = ?1", id));
    TRY(db.execute("DELETE FROM media WHERE id = ?1", id));
    return ok();
}

// A person added before its first face is removed too, so this must not run between those two
// steps.
Result<void> delete_persons_without_faces(db::Connection& db) {
    // Every person no face refers to any more, not only the last item's persons.
    TRY(
        db.execute("DELETE FROM face_person "
                   "WHERE NOT EXISTS (SELECT 1 FROM face WHERE face.person_id = face_person.id)"));
    return ok();
}

namespace {

// Binds the one text parameter, a hash or a path, and takes the first row. The statements passed
// in have no ORDER BY, so which of several matches comes first is not fixed.
Result<std::optional<std::int64_t>> first_id(db::Connection& db, std::string_view sql,
                                             std::string_view hash) {
    db::Statement statement = TRY(db.prepare_cached(sql));
    TRY(statement.bind(1, hash));
    return statement.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); });
}

}  // namespace

Result<std::optional<std::int64_t>> live_media_by_hash(db::Connection& db, std::string_view content_hash) {
    return first_id(db, "SELECT id FROM media WHERE content_hash = ?1 AND trashed_at IS NULL", content_hash);
}

Result<std::optional<std::int64_t>> live_media_by_path(db::Connection& db, std::string_view rel_path) {
    return first_id(db, "SELECT id FROM media WHERE rel_path = ?1 AND trashed_at IS NULL", rel_path);
}

Result<std::optional<std::int64_t>> media_by_hash(db::Connection& db, std::string_view content_hash) {
    return first_id(db, "SELECT id FROM media WHERE content_hash = ?1", content_hash);
}

Result<std::vector<std::pair<std::int64_t, std::string>>> list_media_paths(db::Connection& db) {
    // By id, as the table lies: the index on rel_path would otherwise give the paths' order.
    db::Statement statement = TRY(db.prepare_cached("SELECT id, rel_path FROM media ORDER BY id"));
    return statement.all_rows([](const db::Statement& row) -> Result<std::pair<std::int64_t, std::string>> {
        std::int64_t id = TRY(row.get<std::int64_t>(0));
        std::string rel = TRY(row.get<std::string>(1));
        return std::pair{id, std::move(rel)};
    });
}

FolderPlace folder_of_rel_path(std::string_view rel_path) {
    std::size_t slash = rel_path.rfind('/');
    if (slash == std::string_view::npos) return {std::nullopt, false};
    // "2021/Mer/a.jpg" gives folder "2021/Mer". Only the whole prefix is compared below, so "À
    // trier/x/a.jpg" is an ordinary folder "À trier/x" and not unsorted. A path such as "/a.jpg"
    // gives a folder that is present but empty.
    std::string_view prefix = rel_path.substr(0, slash);
    if (prefix == "À trier") return {std::nullopt, true};
    return {std::string(prefix), false};
}

Result<bool> media_at_path(db::Connection& db, std::string_view rel_path) {
    // For a trashed row the path compared is its place in the trash, not the one it would be
    // restored to.
    return db.has_row("SELECT 1 FROM media WHERE rel_path = ?1 LIMIT 1", rel_path);
}

}  // namespace mirelda
