// How two faces and two persons are judged alike: the similarity of two
// embeddings and the two thresholds of a recogniser's calibration.  Every
// decision that asks whether faces match, or persons are alike enough to
// merge, goes through here with the built-in recogniser, so that each
// recogniser is judged by its own values.  Pure.
#pragma once

#include <array>
#include <cstring>

#include "faces/face_analysis.h"
#include "faces/face_models.h"

namespace mirelda {

using Embedding = std::array<float, kEmbeddingValues>;

// The dot product of two embeddings in single precision.  The products are
// summed in sixteen running sums (component i into sum i mod 16), kept as
// four vectors of four, which are then added pairwise (sum l gets sum l + 8,
// then l + 4, l + 2, l + 1): the running sums in vector registers make it
// several times faster than one sum in order.  Every comparison of faces
// goes through here, so every decision sees the same value for a pair.
// Inline, so that a loop over many references keeps the sums in registers.
inline float face_similarity(const Embedding& a, const Embedding& b) {
    using Lanes = float __attribute__((vector_size(16)));
    static_assert(kEmbeddingValues % 16 == 0);
    Lanes s0{}, s1{}, s2{}, s3{};
    for (std::size_t i = 0; i < kEmbeddingValues; i += 16) {
        Lanes x[4], y[4];
        std::memcpy(x, a.data() + i, sizeof x);
        std::memcpy(y, b.data() + i, sizeof y);
        s0 += x[0] * y[0];
        s1 += x[1] * y[1];
        s2 += x[2] * y[2];
        s3 += x[3] * y[3];
    }
    s0 += s2;  // lanes 0-7 += lanes 8-15
    s1 += s3;
    s0 += s1;  // lanes 0-3 += lanes 4-7
    return (s0[0] + s0[2]) + (s0[1] + s0[3]);
}

// Two faces are one person when their similarity is the recogniser's match
// threshold or more.
inline bool faces_match(float similarity, const Recogniser& recogniser) {
    return similarity >= recogniser.match_threshold;
}

// Two persons may merge when their mean similarity is the recogniser's merge
// threshold or more.
inline bool merge_score_qualifies(float score, const Recogniser& recogniser) {
    return score >= recogniser.merge_threshold;
}

}  // namespace mirelda
