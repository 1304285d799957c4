/*
 * Computes dot products of query embeddings against many stored ones, eight per vector step. The
 * constructor interleaves the embeddings into blocks, and both kernels walk these component by
 * component, keeping one lane per embedding. The exact kernel reproduces a fixed summation order,
 * while the rough one keeps a single running sum per lane and takes four blocks together for
 * speed. The public functions turn away empty input and pass raw pointers to the kernels.
 */
#include "faces/embedding_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu_clones.h"

namespace mirelda {

// size_ must be initialised before values_, because block_count() reads it; the members are
// declared in that order. The zero fill makes unused lanes of the last block give 0 for finite
// queries.
EmbeddingBlocks::EmbeddingBlocks(const std::vector<Embedding>& embeddings)
    : size_(embeddings.size()), values_(block_count() * kBlockLanes * kEmbeddingValues, 0.0f) {
    for (std::size_t k = 0; k < embeddings.size(); ++k) {
        // Embedding 10 goes to block 1, lane 2, so with 128 components its component 3 lands at
        // 1024 + 3 * 8 + 2 = 1050.
        float* base = values_.data() + (k / kBlockLanes) * kBlockLanes * kEmbeddingValues + k % kBlockLanes;
        for (std::size_t i = 0; i < kEmbeddingValues; ++i) base[i * kBlockLanes] = embeddings[k][i];
    }
}

namespace {

// Eight lanes, one per embedding of a block.
typedef float Lanes __attribute__((vector_size(kBlockLanes * sizeof(float))));

// Without FMA in any clone: a fused product-sum would round differently
// from face_similarity.
MIRELDA_CLONES("avx2", "default")
void exact_blocks(const float* query, const float* blocks, std::size_t count, float* out) {
    for (std::size_t b = 0; b < count; ++b) {
        const float* block = blocks + b * kBlockLanes * kEmbeddingValues;
        // Sixteen partial sums, component i into sum i % 16, then paired
        // down in face_similarity's order.
        Lanes acc[16] = {};
        for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
            Lanes values;
            // Copying avoids requiring vector alignment, which a pointer into a float vector does
            // not promise.
            std::memcpy(&values, block + i * kBlockLanes, sizeof values);
            const Lanes product = query[i] * values;
            acc[i % 16] = acc[i % 16] + product;
        }
        // Sixteen sums become eight, then four, then one. Float addition is not associative, so
        // regrouping these steps could change the last bits and flip a comparison near a
        // threshold.
        for (std::size_t j = 0; j < 4; ++j) {
            acc[j] = acc[j] + acc[j + 8];
            acc[j + 4] = acc[j + 4] + acc[j + 12];
        }
        for (std::size_t j = 0; j < 4; ++j) acc[j] = acc[j] + acc[j + 4];
        const Lanes sum = (acc[0] + acc[2]) + (acc[1] + acc[3]);
        std::memcpy(out + b * kBlockLanes, &sum, sizeof sum);
    }
}

// Four blocks at a time for every query in turn, so that each query value
// is loaded once for 32 lanes.
MIRELDA_CLONES("arch=x86-64-v3", "default")
void rough_batch(const float* const* queries, std::size_t query_count, const float* blocks, std::size_t count,
                 float* out, std::size_t stride) {
    constexpr std::size_t kStride = kBlockLanes * kEmbeddingValues;
    for (std::size_t b = 0; b < count; b += 4) {
        // Ten blocks are taken as 4, 4 and 2; the last group goes through the one-block loop
        // below.
        const std::size_t group = std::min<std::size_t>(4, count - b);
        for (std::size_t q = 0; q < query_count; ++q) {
            const float* query = queries[q];
            // Row q starts at q * stride, and each block fills eight consecutive values in it.
            float* row = out + q * stride + b * kBlockLanes;
            if (group == 4) {
                // Components are added straight through in index order, so results can differ from
                // exact_blocks even where nothing is fused.
                Lanes acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
                for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
                    Lanes v0, v1, v2, v3;
                    const float* at = blocks + b * kStride + i * kBlockLanes;
                    std::memcpy(&v0, at, sizeof v0);
                    std::memcpy(&v1, at + kStride, sizeof v1);
                    std::memcpy(&v2, at + 2 * kStride, sizeof v2);
                    std::memcpy(&v3, at + 3 * kStride, sizeof v3);
                    const float x = query[i];
                    acc0 += x * v0;
                    acc1 += x * v1;
                    acc2 += x * v2;
                    acc3 += x * v3;
                }
                std::memcpy(row, &acc0, sizeof acc0);
                std::memcpy(row + kBlockLanes, &acc1, sizeof acc1);
                std::memcpy(row + 2 * kBlockLanes, &acc2, sizeof acc2);
                std::memcpy(row + 3 * kBlockLanes, &acc3, sizeof acc3);
            } else {
                for (std::size_t g = 0; g < group; ++g) {
                    Lanes acc = {};
                    for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
                        Lanes v;
                        std::memcpy(&v, blocks + (b + g) * kStride + i * kBlockLanes, sizeof v);
                        acc += query[i] * v;
                    }
                    std::memcpy(row + g * kBlockLanes, &acc, sizeof acc);
                }
            }
        }
    }
}

}  // namespace

// A stride below block_count() * kBlockLanes would make the rows of successive queries overlap.
void rough_similarities(const Embedding* const* queries, std::size_t query_count,
                        const EmbeddingBlocks& blocks, float* out, std::size_t stride) {
    if (blocks.block_count() == 0 || query_count == 0) return;
    std::vector<const float*> rows(query_count);
    for (std::size_t q = 0; q < query_count; ++q) rows[q] = queries[q]->data();
    rough_batch(rows.data(), query_count, blocks.block(0), blocks.block_count(), out, stride);
}

void exact_similarities(const Embedding& query, const EmbeddingBlocks& blocks, std::size_t first_block,
                        float* out) {
    // The subtraction below is unsigned and would wrap for a start past the end. Otherwise out[0]
    // belongs to embedding first_block * kBlockLanes, not to embedding 0.
    if (first_block >= blocks.block_count()) return;
    exact_blocks(query.data(), blocks.block(first_block), blocks.block_count() - first_block, out);
}

void rough_similarities(const Embedding& query, const EmbeddingBlocks& blocks, float* out) {
    if (blocks.block_count() == 0) return;
    const float* row = query.data();
    // With one query the row index stays 0, so the stride has no effect.
    rough_batch(&row, 1, blocks.block(0), blocks.block_count(), out, 0);
}

}  // namespace mirelda
