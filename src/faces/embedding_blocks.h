// Many similarities at once: embeddings laid out eight by eight, component
// by component, so that one query meets eight embeddings in each vector
// step.  `exact_similarities` sums every lane as face_similarity does (the
// same partial sums, paired down in the same order, each product and sum
// rounded apart), so a threshold
// decides the same way; `rough_similarities` may fuse and is for estimates
// that carry their own error bound.
#pragma once

#include <cstddef>
#include <vector>

#include "faces/face_match.h"

namespace mirelda {

inline constexpr std::size_t kBlockLanes = 8;

class EmbeddingBlocks {
  public:
    EmbeddingBlocks() = default;
    explicit EmbeddingBlocks(const std::vector<Embedding>& embeddings);

    std::size_t size() const { return size_; }
    std::size_t block_count() const { return (size_ + kBlockLanes - 1) / kBlockLanes; }
    const float* block(std::size_t b) const { return values_.data() + b * kBlockLanes * kEmbeddingValues; }

  private:
    std::size_t size_ = 0;
    std::vector<float> values_;  // block, component, lane
};

// out[k] for every embedding k of blocks first_block.. (kBlockLanes a block;
// `out` has room for every lane of those blocks, the padding lanes included).
void exact_similarities(const Embedding& query, const EmbeddingBlocks& blocks, std::size_t first_block,
                        float* out);
void rough_similarities(const Embedding& query, const EmbeddingBlocks& blocks, float* out);
// The same for several queries at once, each block meeting every query while
// it is in the cache: row q of `out` (`stride` values apart) for queries[q].
void rough_similarities(const Embedding* const* queries, std::size_t query_count,
                        const EmbeddingBlocks& blocks, float* out, std::size_t stride);

}  // namespace mirelda
