#include "faces/person_edits.h"

#include <optional>
#include <set>

#include "faces/covers.h"
#include "faces/person_name.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

std::filesystem::path library_root(AppState& state) {
    return std::filesystem::path(state.settings.copy().libraryPath);
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t n = platform::utf8_decode(text, i, cp);
        i += n == 0 ? 1 : n;  // an invalid byte counts as one character
    }
    return count;
}

Result<bool> person_exists(db::Connection& db, std::int64_t id) {
    return db.has_row("SELECT 1 FROM face_person WHERE id = ?1", id);
}

const std::string* name_of(const std::vector<std::pair<std::int64_t, std::string>>& rows, std::int64_t id) {
    for (const auto& [row_id, name] : rows)
        if (row_id == id) return &name;
    return nullptr;
}

Result<void> merge_into(const std::filesystem::path& root, db::Connection& db, std::int64_t from,
                        std::int64_t into) {
    auto st = TRY(db.prepare_cached("SELECT id, name FROM face_person WHERE id IN (?1, ?2)"));
    TRY(st.bind_all(from, into));
    const auto rows = TRY(read_person_names(st));
    const std::string* from_name = name_of(rows, from);
    const std::string* into_name = name_of(rows, into);
    // A merge into a person gone since the interface's last view would leave
    // the faces naming no person: nothing is done.
    if (into == 0 || into_name == nullptr) return {};
    if (from_name && is_default_person_name(into, *into_name) && !is_default_person_name(from, *from_name))
        TRY(db.execute("UPDATE face_person SET name = ?1 WHERE id = ?2", *from_name, into));
    TRY(db.execute("UPDATE face SET person_id = ?1, pinned = 1 WHERE person_id = ?2 AND rejected = 0", into,
                   from));
    TRY(db.execute("UPDATE face SET person_id = NULL WHERE person_id = ?1 AND rejected = 1", from));
    TRY(db.execute("DELETE FROM face_person WHERE id = ?1", from));
    remove_person_cover(root, from);
    return refresh_person_cover(root, db, into);
}

}  // namespace

Result<std::vector<std::pair<std::int64_t, std::string>>> read_person_names(db::Statement& statement) {
    return statement.all_rows([](const db::Statement& row) -> Result<std::pair<std::int64_t, std::string>> {
        std::int64_t id = TRY(row.get<std::int64_t>(0));
        std::string name = TRY(row.get<std::string>(1));
        return std::pair{id, std::move(name)};
    });
}

Result<void> rename_person(AppState& state, std::int64_t id, std::string_view name) {
    auto db = state.catalog.lock();
    const std::string trimmed = platform::trim_unicode_space(name);
    if (trimmed.empty() || code_points(trimmed) > kMaxPersonNameChars)
        return AppError::message("Indiquez un nom.");
    TRY(db->execute("UPDATE face_person SET name = ?1 WHERE id = ?2", trimmed, id));
    return {};
}

Result<void> merge_people(AppState& state, std::int64_t from, std::int64_t into) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    if (from == into) return {};
    return merge_into(root, *db, from, into);
}

Result<void> delete_person(AppState& state, std::int64_t id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    TRY(db->execute("UPDATE face SET person_id = NULL, rejected = 1, pinned = 1 WHERE person_id = ?1", id));
    TRY(db->execute("DELETE FROM face_person WHERE id = ?1", id));
    remove_person_cover(root, id);
    return {};
}

Result<void> set_person_hidden(AppState& state, std::int64_t id, bool hidden) {
    auto db = state.catalog.lock();
    TRY(db->execute("UPDATE face_person SET hidden = ?1 WHERE id = ?2", hidden ? 1 : 0, id));
    return {};
}

Result<void> reject_media_for_person(const std::filesystem::path& library_root, db::Connection& db,
                                     const std::vector<std::int64_t>& media_ids, std::int64_t person) {
    if (person == 0) return {};
    for (std::int64_t media : media_ids) {
        TRY(
            db.execute("UPDATE face SET rejected = 1, pinned = 1\n"
                       "             WHERE media_id = ?1 AND person_id = ?2 AND rejected = 0",
                       media, person));
    }
    return refresh_person_cover(library_root, db, person);
}

Result<void> reject_photos(AppState& state, const std::vector<std::int64_t>& media_ids, std::int64_t person) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    return reject_media_for_person(root, *db, media_ids, person);
}

Result<void> move_photo_faces(AppState& state, std::int64_t media_id, std::int64_t from, std::int64_t to) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    // The interface offers only another person of its last view; one gone
    // since then, or 0, would leave faces naming no person: nothing is done.
    if (to == 0 || to == from || !TRY(person_exists(*db, to))) return {};
    if (from != 0) {
        TRY(
            db->execute("UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
                        "             WHERE media_id = ?2 AND person_id = ?3",
                        to, media_id, from));
    } else {
        TRY(
            db->execute("UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
                        "             WHERE media_id = ?2 AND person_id IS NULL AND rejected = 0",
                        to, media_id));
    }
    return refresh_person_cover(root, *db, to);
}

Result<std::int64_t> best_face_in_media(db::Connection& db, std::int64_t media_id, std::int64_t person) {
    auto st =
        TRY(db.prepare_cached("SELECT id FROM face WHERE media_id = ?1 AND person_id = ?2 AND rejected = 0"
                              " ORDER BY score DESC LIMIT 1"));
    TRY(st.bind_all(media_id, person));
    const auto face = TRY(st.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); }));
    if (!face) return AppError::message("Visage introuvable dans ce groupe.");
    return *face;
}

Result<void> set_group_cover(AppState& state, std::int64_t person, std::int64_t media_id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    Result<std::int64_t> face = best_face_in_media(*db, media_id, person);
    if (!face.ok()) return AppError::message("Visage introuvable dans ce groupe.");
    TRY(db->execute("UPDATE face SET pinned = 1 WHERE id = ?1", face.value()));
    TRY(db->execute("UPDATE face_person SET cover_face_id = ?1 WHERE id = ?2", face.value(), person));
    return refresh_person_cover(root, *db, person);
}

Result<std::int64_t> create_person_for_media(AppState& state, std::int64_t media_id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    TRY(db->execute("INSERT INTO face_person (name, hidden) VALUES ('Personne', 0)"));
    const std::int64_t id = db->last_insert_rowid();
    TRY(db->execute("UPDATE face_person SET name = ?1 WHERE id = ?2", default_person_name(id), id));
    TRY(
        db->execute("UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
                    "         WHERE media_id = ?2 AND person_id IS NULL AND rejected = 0",
                    id, media_id));
    // Without a face (none left, or the query failed) the person simply has
    // no chosen cover.
    if (Result<std::int64_t> best = best_face_in_media(*db, media_id, id); best.ok())
        TRY(db->execute("UPDATE face_person SET cover_face_id = ?1 WHERE id = ?2", best.value(), id));
    TRY(refresh_person_cover(root, *db, id));
    return id;
}

Result<std::vector<std::string>> other_groups(AppState& state, const std::vector<std::int64_t>& media_ids,
                                              std::int64_t person) {
    auto db = state.catalog.lock();
    if (media_ids.empty() || person == 0) return std::vector<std::string>{};
    auto st =
        TRY(db->prepare_cached("SELECT DISTINCT p.name\n"
                               "         FROM face f\n"
                               "         JOIN face_person p ON p.id = f.person_id\n"
                               "         WHERE f.media_id = ?1 AND f.rejected = 0 AND f.person_id IS NOT "
                               "NULL AND f.person_id != ?2"));
    // std::string orders by unsigned bytes: upper case before lower case,
    // accented letters after both.
    std::set<std::string> names;
    for (std::int64_t media : media_ids) {
        TRY(st.bind_all(media, person));
        auto found = TRY(st.all_rows([](const db::Statement& row) { return row.get<std::string>(0); }));
        for (std::string& name : found) names.insert(std::move(name));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace mirelda
