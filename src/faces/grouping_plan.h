// The reasoning of the grouping pass, apart from the catalogue: which persons
// can take faces and through which references, where every free face fits
// best, and how faces that fit nobody cluster into new persons.  Pure; the
// pass (grouping.h) reads the rows and writes the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "faces/embedding_blob.h"
#include "faces/face_match.h"
#include "faces/person_name.h"

namespace mirelda {

// One row of table face as the pass sees it; `embedding` is none unless the
// blob was exactly 512 bytes.
struct FaceRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> person;
    std::optional<Embedding> embedding;
    bool pinned = false;
    bool rejected = false;
    bool weak = false;
};

struct PersonRow {
    std::int64_t id = 0;
    std::string name;
};

// This face (its embedding) is not this person.
struct PersonRejection {
    std::int64_t person = 0;
    Embedding embedding{};
};

struct ReferenceFace {
    std::int64_t face = 0;
    Embedding embedding{};
};

struct PersonCandidate {
    std::int64_t person = 0;
    std::vector<ReferenceFace> references;
};

struct FaceAssignment {
    std::int64_t face = 0;
    std::optional<std::int64_t> person;
    bool operator==(const FaceAssignment&) const = default;
};

// Not pinned, not rejected, not weak, with a usable embedding: the only faces the pass moves.
bool is_free_face(const FaceRow& face);

// Every rejected face with a person and a usable embedding, in face order.
std::vector<PersonRejection> collect_person_rejections(const std::vector<FaceRow>& faces);

// The persons that can take faces, in the order of `persons`: through their
// pinned faces when they have any, else through their free faces (at least
// two for an automatic person).
std::vector<PersonCandidate> build_candidates(const std::vector<PersonRow>& persons,
                                              const std::vector<FaceRow>& faces);

// The changes one pass plans: for every free face, in face order, the best
// candidate by mean similarity (the face itself left out of its person's
// references, a person with a matching rejection skipped, ties to the earlier
// candidate) when it reaches the match threshold, else none; a face already
// where it belongs gets no entry, nor does a face without a person that fits
// nobody, nor the one face through which a named person is a candidate.
std::vector<FaceAssignment> plan_face_changes(const std::vector<FaceRow>& faces,
                                              const std::vector<PersonCandidate>& candidates,
                                              const std::vector<PersonRejection>& rejections,
                                              const Recogniser& recogniser);

// For every free face, in face order: its planned person when `changes` name
// it, else its stored person.
std::vector<FaceAssignment> current_face_assignments(const std::vector<FaceRow>& faces,
                                                     const std::vector<FaceAssignment>& changes);

// The free faces assigned to nobody, as (face id, embedding), in assignment order.
std::vector<std::pair<std::int64_t, Embedding>> collect_unassigned_faces(
    const std::vector<FaceAssignment>& assignments, const std::vector<FaceRow>& faces);

std::vector<Embedding> face_embeddings(const std::vector<std::pair<std::int64_t, Embedding>>& list);

// Groups of mutually close faces: repeatedly the face with the most
// unclustered neighbours (the lower index on ties) with those neighbours.
// Every cluster holds at least two indices; a face may stay in none.
std::vector<std::vector<std::size_t>> cluster_faces(const std::vector<Embedding>& embeddings,
                                                    const Recogniser& recogniser);

}  // namespace mirelda
