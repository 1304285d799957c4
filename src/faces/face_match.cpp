/*
 * Computes the dot product of two embeddings with one running sum.
 */
#include "faces/face_match.h"

namespace mirelda {

float face_similarity(const Embedding& a, const Embedding& b) {
    float sum = 0;
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace mirelda
