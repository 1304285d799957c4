/*
 * Holds the SQL that reads faces and persons and moves faces between the states those reads filter
 * on. A rejected face with a person is refused for that person; one without a person is refused
 * for everyone. The delete and the assignment meant for automatic faces touch only rows neither
 * pinned nor rejected, while writes that settle a face set `pinned`. Some writes take two
 * statements and open no transaction of their own, so a failure between them leaves the first one
 * applied unless the caller wraps them.
 */
#include "faces/face_rows.h"

#include <set>

#include "faces/embedding_blob.h"
#include "faces/person_name.h"

namespace mirelda {

namespace {

// Expects the parameters to be bound already and the id in column 0; no row gives an empty
// optional.
Result<std::optional<std::int64_t>> first_id(db::Statement& statement) {
    return statement.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); });
}

// One statement of the writes below; the count of rows it changed is not
// looked at.
template <typename... Args>
Result<void> run(db::Connection& db, std::string_view sql, const Args&... args) {
    TRY(db.execute(sql, args...));
    return ok();
}

// The rows of `statement` that `map` ((const Statement&) ->
// Result<std::optional<T>>) gives a value for, in order: none stands for a
// face whose embedding is unusable.
template <typename T, typename F>
Result<std::vector<T>> usable_rows(db::Statement& statement, F&& map) {
    std::vector<T> rows;
    // A row mapped to none is dropped and the read goes on, whereas an error from step or `map`
    // ends it and discards the rows gathered so far.
    while (TRY(statement.step())) {
        std::optional<T> row = TRY(map(std::as_const(statement)));
        if (row) rows.push_back(std::move(*row));
    }
    // Rewinds the statement, which SQLite requires before it can be bound again.
    statement.reset();
    return rows;
}

}  // namespace

// ---- Reads of faces ----

Result<bool> has_faces(db::Connection& db) {
    // Counts rejected and weak faces too; LIMIT 1 stops at the first row found.
    return db.has_row("SELECT 1 FROM face LIMIT 1");
}

// Unlike the reads through usable_rows, this one keeps a face whose embedding is null or unusable,
// so the caller sees every row of the table.
Result<std::vector<FaceRow>> read_face_rows(db::Connection& db) {
    auto st = TRY(
        db.prepare_cached("SELECT id, person_id, embedding, pinned, rejected, weak FROM face ORDER BY id"));
    return st.all_rows([](const db::Statement& s) -> Result<FaceRow> {
        FaceRow f;
        f.id = TRY(s.get<std::int64_t>(0));
        f.person = TRY(s.get<std::optional<std::int64_t>>(1));
        const auto blob = TRY(s.get<std::optional<db::Blob>>(2));
        if (blob) f.embedding = embedding_from_blob(*blob);
        f.pinned = TRY(s.get<bool>(3));
        f.rejected = TRY(s.get<bool>(4));
        f.weak = TRY(s.get<bool>(5));
        return f;
    });
}

// Weak faces are left out, so they never serve as references even when they belong to a person.
// The query sets no order: read_face_references takes the persons as they come.
Result<std::vector<UsableFace>> read_usable_faces(db::Connection& db) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT person_id, embedding, pinned FROM face "
                              "WHERE rejected = 0 AND weak = 0 AND person_id IS NOT NULL"));
    return usable_rows<UsableFace>(st, [](const db::Statement& row) -> Result<std::optional<UsableFace>> {
        const std::int64_t person = TRY(row.get<std::int64_t>(0));
        const db::Blob blob = TRY(row.get<db::Blob>(1));
        const bool pinned = TRY(row.get<bool>(2));
        const std::optional<Embedding> e = embedding_from_blob(blob);
        if (!e) return std::optional<UsableFace>{};
        return std::optional<UsableFace>{UsableFace{person, *e, pinned}};
    });
}

// `weak` is not tested here, so a weak face that was refused still counts as a rejection of its
// person.
Result<std::vector<PersonEmbedding>> read_faces_refused_for_persons(db::Connection& db) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT person_id, embedding FROM face WHERE rejected = 1 AND person_id IS NOT NULL"));
    return usable_rows<PersonEmbedding>(
        st, [](const db::Statement& row) -> Result<std::optional<PersonEmbedding>> {
            const std::int64_t person = TRY(row.get<std::int64_t>(0));
            const db::Blob blob = TRY(row.get<db::Blob>(1));
            const std::optional<Embedding> e = embedding_from_blob(blob);
            if (!e) return std::optional<PersonEmbedding>{};
            return std::optional<PersonEmbedding>{PersonEmbedding{person, *e}};
        });
}

// A rejected face with a null person is how a refusal for everyone is stored; insert_refused_face,
// refuse_person_faces and merge_person_faces all produce such rows.
Result<std::vector<Embedding>> read_faces_refused_for_all(db::Connection& db) {
    db::Statement st =
        TRY(db.prepare_cached("SELECT embedding FROM face WHERE rejected = 1 AND person_id IS NULL"));
    return usable_rows<Embedding>(st, [](const db::Statement& row) -> Result<std::optional<Embedding>> {
        const db::Blob blob = TRY(row.get<db::Blob>(0));
        return embedding_from_blob(blob);
    });
}

// Hands the faces over one by one instead of collecting them. A weak face comes through only when
// it is rejected: weak and accepted is left out, weak and rejected is passed on. `on_face` runs
// while the query is still being stepped, so a callback that changed the face table could alter
// the rows still to come.
Result<void> read_merge_faces(db::Connection& db, const std::function<void(const MergeFace&)>& on_face) {
    auto st =
        TRY(db.prepare_cached("SELECT person_id, embedding, rejected FROM face"
                              " WHERE person_id IS NOT NULL AND (rejected = 1 OR weak = 0) ORDER BY id"));
    while (TRY(st.step())) {
        const std::int64_t person = TRY(st.get<std::int64_t>(0));
        const auto blob = TRY(st.get<std::optional<db::Blob>>(1));
        const bool rejected = TRY(st.get<bool>(2));
        if (!blob) continue;
        const std::optional<Embedding> embedding = embedding_from_blob(*blob);
        if (!embedding) continue;
        on_face(MergeFace{person, *embedding, rejected});
    }
    st.reset();
    return ok();
}

// Includes weak faces, unlike read_usable_faces, and leaves out those without a usable embedding.
Result<std::vector<FaceEmbedding>> read_person_faces(db::Connection& db, std::int64_t person_id) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT id, embedding FROM face WHERE person_id = ?1 AND rejected = 0 ORDER BY id"));
    TRY(st.bind_all(person_id));
    return usable_rows<FaceEmbedding>(st,
                                      [](const db::Statement& row) -> Result<std::optional<FaceEmbedding>> {
                                          const std::int64_t id = TRY(row.get<std::int64_t>(0));
                                          const db::Blob blob = TRY(row.get<db::Blob>(1));
                                          std::optional<Embedding> e = embedding_from_blob(blob);
                                          if (!e) return std::optional<FaceEmbedding>{};
                                          return std::optional<FaceEmbedding>{FaceEmbedding{id, *e}};
                                      });
}

// The person's highest-scoring accepted face in that photo, or none; which one wins on equal
// scores is not fixed.
Result<std::optional<std::int64_t>> best_face_id(db::Connection& db, std::int64_t media_id,
                                                 std::int64_t person_id) {
    auto st =
        TRY(db.prepare_cached("SELECT id FROM face WHERE media_id = ?1 AND person_id = ?2 AND rejected = 0"
                              " ORDER BY score DESC LIMIT 1"));
    TRY(st.bind_all(media_id, person_id));
    return first_id(st);
}

// The join to media leaves out trashed photos, so a person whose accepted faces are all in trashed
// photos gives none.
Result<std::optional<std::string>> best_photo_path(db::Connection& db, std::int64_t person_id) {
    db::Statement st = TRY(db.prepare_cached(
        "SELECT m.rel_path FROM face f JOIN media m ON m.id = f.media_id\n"
        "                     WHERE f.person_id = ?1 AND f.rejected = 0 AND m.trashed_at IS NULL\n"
        "                     ORDER BY f.score DESC LIMIT 1"));
    TRY(st.bind_all(person_id));
    return st.optional_row([](const db::Statement& row) { return row.get<std::string>(0); });
}

// ---- Reads of persons ----

Result<bool> person_exists(db::Connection& db, std::int64_t id) {
    return db.has_row("SELECT 1 FROM face_person WHERE id = ?1", id);
}

// Tells whether a person read earlier is still the same one. Ids are reused, so the id alone could
// name somebody else; the answer is false both when the row is gone and when its name or hidden
// flag has changed.
Result<bool> person_is_as_read(db::Connection& db, std::int64_t id, std::string_view name, bool hidden) {
    return db.has_row("SELECT 1 FROM face_person WHERE id = ?1 AND name = ?2 AND hidden = ?3", id, name,
                      hidden ? 1 : 0);
}

Result<std::vector<PersonRow>> read_person_rows(db::Connection& db) {
    auto st = TRY(db.prepare_cached("SELECT id, name FROM face_person ORDER BY id"));
    return st.all_rows([](const db::Statement& s) -> Result<PersonRow> {
        PersonRow p;
        p.id = TRY(s.get<std::int64_t>(0));
        p.name = TRY(s.get<std::string>(1));
        return p;
    });
}

Result<std::vector<MergePersonRow>> read_merge_person_rows(db::Connection& db) {
    auto st = TRY(db.prepare_cached("SELECT id, name, hidden FROM face_person ORDER BY id"));
    return st.all_rows([](const db::Statement& s) -> Result<MergePersonRow> {
        MergePersonRow p;
        p.id = TRY(s.get<std::int64_t>(0));
        p.name = TRY(s.get<std::string>(1));
        p.hidden = TRY(s.get<bool>(2));
        return p;
    });
}

Result<std::vector<std::int64_t>> list_person_ids(db::Connection& db) {
    db::Statement st = TRY(db.prepare_cached("SELECT id FROM face_person ORDER BY id"));
    return st.all_rows([](const db::Statement& row) { return row.get<std::int64_t>(0); });
}

// The caller prepares and binds the statement, whose first two columns must be the id and the
// name.
Result<std::vector<std::pair<std::int64_t, std::string>>> read_person_names(db::Statement& statement) {
    return statement.all_rows([](const db::Statement& row) -> Result<std::pair<std::int64_t, std::string>> {
        std::int64_t id = TRY(row.get<std::int64_t>(0));
        std::string name = TRY(row.get<std::string>(1));
        return std::pair{id, std::move(name)};
    });
}

// Returns zero to two rows, in no promised order, so the caller must match them by id and not by
// position. The same id given twice yields one row at most.
Result<std::vector<std::pair<std::int64_t, std::string>>> read_two_person_names(db::Connection& db,
                                                                                std::int64_t first,
                                                                                std::int64_t second) {
    auto st = TRY(db.prepare_cached("SELECT id, name FROM face_person WHERE id IN (?1, ?2)"));
    TRY(st.bind_all(first, second));
    return read_person_names(st);
}

// The stored cover counts only while its face still belongs to the person and is not rejected. The
// writes that move or refuse faces can therefore leave cover_face_id as it is: an outdated cover
// simply reads as none.
Result<std::optional<std::int64_t>> chosen_cover_face_id(db::Connection& db, std::int64_t person_id) {
    db::Statement st = TRY(
        db.prepare_cached("SELECT p.cover_face_id FROM face_person p JOIN face f ON f.id = p.cover_face_id "
                          "WHERE p.id = ?1 AND f.person_id = p.id AND f.rejected = 0"));
    TRY(st.bind_all(person_id));
    return first_id(st);
}

Result<std::vector<std::string>> read_other_person_names(db::Connection& db,
                                                         const std::vector<std::int64_t>& media_ids,
                                                         std::int64_t person_id) {
    auto st =
        TRY(db.prepare_cached("SELECT DISTINCT p.name\n"
                              "         FROM face f\n"
                              "         JOIN face_person p ON p.id = f.person_id\n"
                              "         WHERE f.media_id = ?1 AND f.rejected = 0 AND f.person_id IS NOT "
                              "NULL AND f.person_id != ?2"));
    // std::string orders by unsigned bytes: upper case before lower case,
    // accented letters after both.
    std::set<std::string> names;
    // The same statement is run once per photo. DISTINCT removes repeats within one photo and the
    // set those across photos, so a name found in two photos is listed once, as are two persons
    // who share a name.
    for (std::int64_t media : media_ids) {
        TRY(st.bind_all(media, person_id));
        auto found = TRY(st.all_rows([](const db::Statement& row) { return row.get<std::string>(0); }));
        for (std::string& name : found) names.insert(std::move(name));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

// ---- Writes of faces ----

Result<std::int64_t> insert_face(db::Connection& db, const NewFace& face) {
    TRY(run(db,
            "INSERT INTO face (media_id, person_id, score, embedding, rejected, pinned, weak) "
            "VALUES (?1, ?2, ?3, ?4, 0, 0, ?5)",
            face.media_id, face.person, face.score, face.embedding, face.weak));
    // Must be read before any other insert on this connection, which would replace the value.
    return db.last_insert_rowid();
}

// Stores a face refused for everyone: no person, rejected and pinned. It outlives
// delete_automatic_faces and is returned by read_faces_refused_for_all.
Result<void> insert_refused_face(db::Connection& db, std::int64_t media_id, double score,
                                 std::span<const std::uint8_t> embedding) {
    return run(db,
               "INSERT INTO face (media_id, person_id, score, embedding, rejected, pinned, weak) "
               "VALUES (?1, NULL, ?2, ?3, 1, 1, 0)",
               media_id, score, embedding);
}

// Pinned and rejected faces of the photo stay, so what was settled about them is kept.
Result<void> delete_automatic_faces(db::Connection& db, std::int64_t media_id) {
    return run(db, "DELETE FROM face WHERE media_id = ?1 AND pinned = 0 AND rejected = 0", media_id);
}

// An empty `person_id` sets the face free. When the face is pinned or rejected, or the person is
// gone, no row changes and the call still succeeds.
Result<void> assign_free_face(db::Connection& db, std::int64_t face_id,
                              std::optional<std::int64_t> person_id) {
    // Person ids are reused, and a command may have deleted the person since
    // the faces were read: a face never goes to a person that is not there.
    return run(db,
               "UPDATE face SET person_id = ?1 WHERE id = ?2 AND pinned = 0 AND rejected = 0"
               " AND (?1 IS NULL OR EXISTS (SELECT 1 FROM face_person WHERE id = ?1))",
               person_id, face_id);
}

Result<void> pin_face(db::Connection& db, std::int64_t face_id) {
    return run(db, "UPDATE face SET pinned = 1 WHERE id = ?1", face_id);
}

// The person id is kept, which makes the faces rejections of that person alone. Being pinned, they
// also keep an automatic person from being removed by delete_emptied_automatic_persons.
Result<void> reject_person_faces_in_media(db::Connection& db, std::int64_t media_id, std::int64_t person_id) {
    return run(db,
               "UPDATE face SET rejected = 1, pinned = 1\n"
               "             WHERE media_id = ?1 AND person_id = ?2 AND rejected = 0",
               media_id, person_id);
}

Result<void> move_media_faces(db::Connection& db, std::int64_t media_id, std::int64_t from, std::int64_t to) {
    // A `from` of 0 stands for faces without a person. For a real person the update also takes the
    // photo's faces rejected for `from` and clears that flag, since they now belong to `to`.
    if (from != 0) {
        return run(db,
                   "UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
                   "             WHERE media_id = ?2 AND person_id = ?3",
                   to, media_id, from);
    }
    // Here `rejected = 0` is needed: a null person on a rejected face means refused for everyone,
    // and such a face must not be handed out.
    return run(db,
               "UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
               "             WHERE media_id = ?2 AND person_id IS NULL AND rejected = 0",
               to, media_id);
}

// The same update as move_media_faces makes with a `from` of 0.
Result<void> give_free_media_faces(db::Connection& db, std::int64_t media_id, std::int64_t person_id) {
    return run(db,
               "UPDATE face SET person_id = ?1, pinned = 1, rejected = 0\n"
               "         WHERE media_id = ?2 AND person_id IS NULL AND rejected = 0",
               person_id, media_id);
}

// Accepted faces go to `into` and are pinned; the rejections of `from` lose their person and so
// become refusals for everyone. With three accepted faces and one rejected, `into` gains three and
// the fourth is refused for all.
Result<void> merge_person_faces(db::Connection& db, std::int64_t from, std::int64_t into) {
    TRY(run(db, "UPDATE face SET person_id = ?1, pinned = 1 WHERE person_id = ?2 AND rejected = 0", into,
            from));
    return run(db, "UPDATE face SET person_id = NULL WHERE person_id = ?1 AND rejected = 1", from);
}

// Moves accepted and rejected faces alike with their flags unchanged, so a rejection of `from`
// becomes a rejection of `to`.
Result<void> move_person_faces(db::Connection& db, std::int64_t from, std::int64_t to) {
    return run(db, "UPDATE face SET person_id = ?1 WHERE person_id = ?2", to, from);
}

// Takes accepted and already rejected faces alike, so afterwards no face row names the person.
Result<void> refuse_person_faces(db::Connection& db, std::int64_t person_id) {
    return run(db, "UPDATE face SET person_id = NULL, rejected = 1, pinned = 1 WHERE person_id = ?1",
               person_id);
}

// Faces go first, so that no face names a deleted person between the two statements.
Result<void> delete_all_faces_and_persons(db::Connection& db) {
    TRY(run(db, "DELETE FROM face"));
    return run(db, "DELETE FROM face_person");
}

// ---- Writes of persons ----

Result<std::int64_t> insert_automatic_person(db::Connection& db) {
    TRY(run(db, "INSERT INTO face_person (name, hidden) VALUES ('Personne', 0)"));
    const std::int64_t id = db.last_insert_rowid();
    // The name contains the id, which is known only after the insert. The automatic deletes below
    // recognise a person by the name 'Personne ' followed by its id, such as 'Personne 12' for id
    // 12, so a renamed person is out of their reach.
    TRY(update_person_name(db, id, default_person_name(id)));
    return id;
}

Result<void> update_person_name(db::Connection& db, std::int64_t id, std::string_view name) {
    return run(db, "UPDATE face_person SET name = ?1 WHERE id = ?2", name, id);
}

Result<void> update_person_hidden(db::Connection& db, std::int64_t id, bool hidden) {
    return run(db, "UPDATE face_person SET hidden = ?1 WHERE id = ?2", hidden ? 1 : 0, id);
}

// Does not check whose face it is; chosen_cover_face_id does that on reading.
Result<void> update_person_cover_face(db::Connection& db, std::int64_t person_id, std::int64_t face_id) {
    return run(db, "UPDATE face_person SET cover_face_id = ?1 WHERE id = ?2", face_id, person_id);
}

// Removes the person whatever its name, and does nothing about the faces that still name it;
// move_person_faces or refuse_person_faces can detach them beforehand.
Result<void> delete_person_row(db::Connection& db, std::int64_t id) {
    return run(db, "DELETE FROM face_person WHERE id = ?1", id);
}

// A person who has been renamed is kept, and the call still succeeds.
Result<void> delete_automatic_person(db::Connection& db, std::int64_t id) {
    return run(db, "DELETE FROM face_person WHERE id = ?1 AND name = ('Personne ' || id)", id);
}

// Removes automatic persons left with neither an accepted nor a pinned face, and returns their
// ids. 'Personne 7' with no face at all goes; with a single face that is rejected and pinned it
// stays, and so does that rejection.
Result<std::vector<std::int64_t>> delete_emptied_automatic_persons(db::Connection& db) {
    auto removal = TRY(db.prepare_cached(
        "DELETE FROM face_person WHERE name = ('Personne ' || id)"
        " AND NOT EXISTS (SELECT 1 FROM face WHERE person_id = face_person.id AND rejected = 0)"
        " AND NOT EXISTS (SELECT 1 FROM face WHERE person_id = face_person.id AND pinned = 1)"
        " RETURNING id"));
    return removal.all_rows([](const db::Statement& s) { return s.get<std::int64_t>(0); });
}

}  // namespace mirelda
