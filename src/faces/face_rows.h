// The rows of tables `face` and `face_person`: every statement the faces
// subsystem runs on them (the analysis, the grouping, the covers, the person
// commands, the rescan and the recogniser check).  None of these locks
// anything, opens a transaction or touches a file: the caller holds the
// catalogue lock, and a failing statement ends the call with the earlier
// ones done.  The core's own statements on faces (a media row's removal, the
// views' people list and a person's photos) stay in the core, below this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "faces/face_match.h"
#include "faces/grouping_plan.h"
#include "platform/result.h"

namespace mirelda {

// Every read of embeddings below but read_face_rows leaves out, without a
// word, a face whose embedding is not a 512-byte blob.

struct PersonEmbedding {
    std::int64_t person_id = 0;
    Embedding embedding{};
};

struct FaceEmbedding {
    std::int64_t id = 0;
    Embedding embedding{};
};

// A face that is not refused, not weak and has a person.
struct UsableFace {
    std::int64_t person_id = 0;
    Embedding embedding{};
    bool pinned = false;
};

// A face with a person, refused or not weak, as the merging reads it.
struct MergeFace {
    std::int64_t person_id = 0;
    Embedding embedding{};
    bool rejected = false;
};

struct MergePersonRow {
    std::int64_t id = 0;
    std::string name;
    bool hidden = false;
};

// A face as the analysis stores it: not refused, not pinned.
struct NewFace {
    std::int64_t media_id = 0;
    std::optional<std::int64_t> person;
    double score = 0;
    std::span<const std::uint8_t> embedding;  // the 512-byte blob; only read during the call
    bool weak = false;
};

// ---- Reads of faces ----

// Whether the catalogue holds any face.
Result<bool> has_faces(db::Connection& db);

// Every face, by id; an unusable embedding reads as none.
Result<std::vector<FaceRow>> read_face_rows(db::Connection& db);

// Every usable face, in the order the table gives them.
Result<std::vector<UsableFace>> read_usable_faces(db::Connection& db);

// Every face refused for a person, and every face refused for everyone.
Result<std::vector<PersonEmbedding>> read_faces_refused_for_persons(db::Connection& db);
Result<std::vector<Embedding>> read_faces_refused_for_all(db::Connection& db);

// Each face with a person that is refused or not weak, by id, one at a time:
// the faces of a large catalogue are never all held at once.
Result<void> read_merge_faces(db::Connection& db, const std::function<void(const MergeFace&)>& on_face);

// The person's faces that are not refused, by id.
Result<std::vector<FaceEmbedding>> read_person_faces(db::Connection& db, std::int64_t person_id);

// The person's best-scored face in the photo that is not refused.
Result<std::optional<std::int64_t>> best_face_id(db::Connection& db, std::int64_t media_id,
                                                 std::int64_t person_id);

// The path of the photo of the person's best-scored face that is not
// refused, among photos not in the trash.
Result<std::optional<std::string>> best_photo_path(db::Connection& db, std::int64_t person_id);

// ---- Reads of persons ----

Result<bool> person_exists(db::Connection& db, std::int64_t id);

// Whether the person still has this name and this hidden flag.
Result<bool> person_is_as_read(db::Connection& db, std::int64_t id, std::string_view name, bool hidden);

// Every person, by id.
Result<std::vector<PersonRow>> read_person_rows(db::Connection& db);
Result<std::vector<MergePersonRow>> read_merge_person_rows(db::Connection& db);
Result<std::vector<std::int64_t>> list_person_ids(db::Connection& db);

// (id, name) of every row of `statement`, whose columns are id and name; the
// first row that cannot be read ends the reading with its error.
Result<std::vector<std::pair<std::int64_t, std::string>>> read_person_names(db::Statement& statement);
// (id, name) of those of the two persons that exist.
Result<std::vector<std::pair<std::int64_t, std::string>>> read_two_person_names(db::Connection& db,
                                                                                std::int64_t first,
                                                                                std::int64_t second);

// The cover face the user chose, while it is still one of the person's faces
// and not refused.
Result<std::optional<std::int64_t>> chosen_cover_face_id(db::Connection& db, std::int64_t person_id);

// The names of the persons other than `person_id` with a face not refused in
// one of the photos, each exact name once, in byte order.
Result<std::vector<std::string>> read_other_person_names(db::Connection& db,
                                                         const std::vector<std::int64_t>& media_ids,
                                                         std::int64_t person_id);

// ---- Writes of faces ----

// Adds the face and returns its id.
Result<std::int64_t> insert_face(db::Connection& db, const NewFace& face);
// Adds a face refused for everyone, pinned, without a person.
Result<void> insert_refused_face(db::Connection& db, std::int64_t media_id, double score,
                                 std::span<const std::uint8_t> embedding);

// Removes the photo's faces that are neither pinned nor refused.
Result<void> delete_automatic_faces(db::Connection& db, std::int64_t media_id);

// Gives the face to `person_id` (none: to nobody) unless it is pinned or
// refused, or the person has no row.
Result<void> assign_free_face(db::Connection& db, std::int64_t face_id,
                              std::optional<std::int64_t> person_id);

Result<void> pin_face(db::Connection& db, std::int64_t face_id);

// Refuses, and pins, the person's faces in the photo that are not refused yet.
Result<void> reject_person_faces_in_media(db::Connection& db, std::int64_t media_id, std::int64_t person_id);

// The photo's faces of `from` (refused ones included), or with `from` 0 its
// faces without a person and not refused, go to `to`, pinned and not refused.
Result<void> move_media_faces(db::Connection& db, std::int64_t media_id, std::int64_t from, std::int64_t to);

// The photo's faces without a person and not refused go to `person_id`, pinned.
Result<void> give_free_media_faces(db::Connection& db, std::int64_t media_id, std::int64_t person_id);

// The faces of `from` not refused go to `into`, pinned; those refused for
// `from` lose their person and become refused for everyone.
Result<void> merge_person_faces(db::Connection& db, std::int64_t from, std::int64_t into);

// Every face of `from`, pinned, refused and weak ones too, goes to `to`.
Result<void> move_person_faces(db::Connection& db, std::int64_t from, std::int64_t to);

// Every face of the person becomes a pinned face refused for everyone.
Result<void> refuse_person_faces(db::Connection& db, std::int64_t person_id);

// Every face, then every person.
Result<void> delete_all_faces_and_persons(db::Connection& db);

// ---- Writes of persons ----

// Adds a person with its default name and returns its id: the row is made
// as "Personne", then named once its id is known (a failure between the two
// leaves it so).
Result<std::int64_t> insert_automatic_person(db::Connection& db);

Result<void> update_person_name(db::Connection& db, std::int64_t id, std::string_view name);
Result<void> update_person_hidden(db::Connection& db, std::int64_t id, bool hidden);
Result<void> update_person_cover_face(db::Connection& db, std::int64_t person_id, std::int64_t face_id);

Result<void> delete_person_row(db::Connection& db, std::int64_t id);

// Removes the person when it bears its default name.
Result<void> delete_automatic_person(db::Connection& db, std::int64_t id);

// Removes every person bearing its default name with neither a face that is
// not refused nor a pinned face; returns their ids, in no set order.
Result<std::vector<std::int64_t>> delete_emptied_automatic_persons(db::Connection& db);

}  // namespace mirelda
