// What a round of face analysis compares new faces with: the persons'
// reference faces and the faces rejected for them (FaceReferences), and the
// faces rejected for everyone (GlobalRejections).  Both are read from the
// catalogue once per round; each is shared by the workers behind a lock of
// its own.  Reading takes the connection the caller holds under the
// catalogue lock; the scoring is pure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/db/connection.h"
#include "faces/embedding_blocks.h"
#include "faces/face_match.h"
#include "faces/face_rows.h"
#include "platform/result.h"

namespace mirelda {

// A person a face may join, with the mean similarity of the face to that
// person's references.
struct Candidate {
    std::int64_t person_id = 0;
    float score = 0;
    bool operator==(const Candidate&) const = default;
};

class FaceReferences {
  public:
    FaceReferences() = default;
    // `references` with each person's embeddings together or not: a person's
    // mean is taken over its entries in list order whatever their places.
    FaceReferences(std::vector<PersonEmbedding> references, std::vector<PersonEmbedding> rejections);

    const std::vector<PersonEmbedding>& references() const { return references_; }
    const std::vector<PersonEmbedding>& rejections() const { return rejections_; }

    // For each face, the persons it may join: those whose mean similarity is
    // the recogniser's match threshold or more and none of whose rejections
    // matches the face; best first, and on equal means the lower person id
    // first.  Each person's mean is its similarities summed in list order;
    // only persons whose mean, estimated from the sum of their references,
    // could reach the threshold are scored one reference at a time.
    std::vector<std::vector<Candidate>> rank_candidates(std::span<const Embedding> faces,
                                                        const Recogniser& recogniser) const;

  private:
    bool vetoed(const Embedding& face, std::size_t slot, const Recogniser& recogniser) const;
    float exact_mean(const Embedding& face, std::size_t slot) const;

    std::vector<PersonEmbedding> references_;
    std::vector<PersonEmbedding> rejections_;
    std::vector<std::int64_t> persons_;  // distinct person ids of the references, ascending
    std::vector<float> counts_;          // references per person, as persons_
    // Per person (slot), its references' and its rejections' indices in
    // list order: [first[slot], first[slot + 1]).
    std::vector<std::uint32_t> reference_first_, reference_index_;
    std::vector<std::uint32_t> veto_first_, veto_index_;
    // Per person, the sum of its references, the estimate's factor and the
    // part of its error bound that does not depend on the face; persons
    // whose lengths are too large for the bound are always scored in full.
    EmbeddingBlocks sums_;
    std::vector<float> inverse_count_, margin_per_length_;
    std::vector<char> unbounded_;
};

// The faces rejected for everyone; the storing of a round appends to it.
struct GlobalRejections {
    std::vector<Embedding> embeddings;
};

// The catalogue's references: for each person with a usable face (not
// rejected, not weak, a 512-byte embedding), the embeddings of its pinned
// faces when it has any, else of all its usable faces; persons in the order
// the query first meets them.  Then every face rejected for a person.
Result<FaceReferences> read_face_references(db::Connection& db);
// Every face rejected without a person, with a 512-byte embedding.
Result<GlobalRejections> read_global_rejections(db::Connection& db);

}  // namespace mirelda
