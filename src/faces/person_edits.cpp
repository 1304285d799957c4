/*
 * Carries out the user's corrections as short sequences of catalogue statements, followed by work
 * on the cover where the operation calls for it. The functions that take the AppState lock the
 * catalogue and pass the open connection to helpers that do not lock. TRY leaves at the first
 * error, so the order of the statements decides what state a failure leaves behind.
 */
#include "faces/person_edits.h"

#include <optional>

#include "faces/covers.h"
#include "faces/face_rows.h"
#include "faces/person_name.h"
#include "platform/utf8.h"

namespace mirelda {

namespace {

// Called before the catalogue is locked, so that the settings are not read while that lock is
// held.
std::filesystem::path library_root(AppState& state) {
    return std::filesystem::path(state.settings.copy().libraryPath);
}

// Counts characters rather than bytes: "Zoé" takes four bytes in UTF-8 and counts as 3.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    char32_t cp;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t n = platform::utf8_decode(text, i, cp);
        // A step of at least one byte also keeps the loop moving when nothing can be decoded.
        i += n == 0 ? 1 : n;  // an invalid byte counts as one character
    }
    return count;
}

// The pointer leads into `rows` and is valid only as long as that vector is; null when the id has
// no row.
const std::string* name_of(const std::vector<std::pair<std::int64_t, std::string>>& rows, std::int64_t id) {
    for (const auto& [row_id, name] : rows)
        if (row_id == id) return &name;
    return nullptr;
}

// The caller holds the catalogue lock and has ruled out equal ids.
Result<void> merge_into(const std::filesystem::path& root, db::Connection& db, std::int64_t from,
                        std::int64_t into) {
    const auto rows = TRY(read_two_person_names(db, from, into));
    const std::string* from_name = name_of(rows, from);
    const std::string* into_name = name_of(rows, into);
    // A merge into a person gone since the interface's last view would leave
    // the faces naming no person: nothing is done.
    if (into == 0 || into_name == nullptr) return {};
    // Person 7 "Anna" merged into 12 "Personne 12" makes 12 "Anna"; if 12 is already "Paul", or 7
    // is still "Personne 7", 12 keeps its name. When `from` has no row, only this step is skipped.
    if (from_name && is_default_person_name(into, *into_name) && !is_default_person_name(from, *from_name))
        TRY(update_person_name(db, into, *from_name));
    // The faces move before the row goes: a failure in between leaves a person too many, not faces
    // that name a deleted one.
    TRY(merge_person_faces(db, from, into));
    TRY(delete_person_row(db, from));
    remove_person_cover(root, from);
    return refresh_person_cover(root, db, into);
}

}  // namespace

Result<void> rename_person(AppState& state, std::int64_t id, std::string_view name) {
    auto db = state.catalog.lock();
    const std::string trimmed = platform::trim_unicode_space(name);
    // The limit applies after trimming: 80 characters pass, 81 are refused, and spaces around the
    // name do not count.
    if (trimmed.empty() || code_points(trimmed) > kMaxPersonNameChars)
        return AppError::message("Indiquez un nom.");
    TRY(update_person_name(*db, id, trimmed));
    return {};
}

Result<void> merge_people(AppState& state, std::int64_t from, std::int64_t into) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    // Without this test the merge would end by deleting the very person that should keep the
    // faces.
    if (from == into) return {};
    return merge_into(root, *db, from, into);
}

Result<void> delete_person(AppState& state, std::int64_t id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    // The faces are dealt with before the row is deleted, so that a failure here leaves the person
    // in place.
    TRY(refuse_person_faces(*db, id));
    TRY(delete_person_row(*db, id));
    remove_person_cover(root, id);
    return {};
}

// Needs no library root, as no cover is touched.
Result<void> set_person_hidden(AppState& state, std::int64_t id, bool hidden) {
    auto db = state.catalog.lock();
    TRY(update_person_hidden(*db, id, hidden));
    return {};
}

Result<void> reject_media_for_person(const std::filesystem::path& library_root, db::Connection& db,
                                     const std::vector<std::int64_t>& media_ids, std::int64_t person) {
    if (person == 0) return {};
    // An error at the third photo leaves the first two refused and returns before the cover is
    // remade.
    for (std::int64_t media : media_ids) TRY(reject_person_faces_in_media(db, media, person));
    return refresh_person_cover(library_root, db, person);
}

Result<void> reject_photos(AppState& state, const std::vector<std::int64_t>& media_ids, std::int64_t person) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    return reject_media_for_person(root, *db, media_ids, person);
}

// The ids are compared before the query, so 0 or the same person costs no statement; a failing
// query returns its error instead of passing for a missing person.
Result<void> move_photo_faces(AppState& state, std::int64_t media_id, std::int64_t from, std::int64_t to) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    // The interface offers only another person of its last view; one gone
    // since then, or 0, would leave faces naming no person: nothing is done.
    if (to == 0 || to == from || !TRY(person_exists(*db, to))) return {};
    TRY(move_media_faces(*db, media_id, from, to));
    return refresh_person_cover(root, *db, to);
}

// A failing query returns its own error; the message below is only for a photo without a fitting
// face.
Result<std::int64_t> best_face_in_media(db::Connection& db, std::int64_t media_id, std::int64_t person) {
    const auto face = TRY(best_face_id(db, media_id, person));
    if (!face) return AppError::message("Visage introuvable dans ce groupe.");
    return *face;
}

Result<void> set_group_cover(AppState& state, std::int64_t person, std::int64_t media_id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    Result<std::int64_t> face = best_face_in_media(*db, media_id, person);
    // Tested by hand instead of with TRY, so a failed query gives the user this same message.
    if (!face.ok()) return AppError::message("Visage introuvable dans ce groupe.");
    TRY(pin_face(*db, face.value()));
    TRY(update_person_cover_face(*db, person, face.value()));
    // Comes last, once the person's row names the new cover face.
    return refresh_person_cover(root, *db, person);
}

Result<std::int64_t> create_person_for_media(AppState& state, std::int64_t media_id) {
    const std::filesystem::path root = library_root(state);
    auto db = state.catalog.lock();
    // The person comes first because the faces need its id, and the best face is sought only after
    // they are given, since the search looks for faces of this person.
    const std::int64_t id = TRY(insert_automatic_person(*db));
    TRY(give_free_media_faces(*db, media_id, id));
    // Without a face (none left, or the query failed) the person simply has
    // no chosen cover.
    if (Result<std::int64_t> best = best_face_in_media(*db, media_id, id); best.ok())
        TRY(update_person_cover_face(*db, id, best.value()));
    TRY(refresh_person_cover(root, *db, id));
    return id;
}

Result<std::vector<std::string>> other_groups(AppState& state, const std::vector<std::int64_t>& media_ids,
                                              std::int64_t person) {
    auto db = state.catalog.lock();
    // Answered without a query when there is nothing to look up.
    if (media_ids.empty() || person == 0) return std::vector<std::string>{};
    return read_other_person_names(*db, media_ids, person);
}

}  // namespace mirelda
