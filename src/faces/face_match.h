// How two faces and two persons are judged alike: the similarity of two
// embeddings and the two thresholds of a recogniser's calibration.  Every
// decision that asks whether faces match, or persons are alike enough to
// merge, goes through here with the built-in recogniser, so that each
// recogniser is judged by its own values.  Pure.
#pragma once

#include <array>

#include "faces/face_analysis.h"
#include "faces/face_models.h"

namespace mirelda {

using Embedding = std::array<float, kEmbeddingValues>;

// The dot product of two embeddings, summed in order in single precision.
float face_similarity(const Embedding& a, const Embedding& b);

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
