/*
 * Converts embeddings to and from bytes by shifting each float's bit pattern, so the stored order
 * does not depend on the machine's own.
 */
#include "faces/embedding_blob.h"

#include <bit>
#include <cstring>

namespace mirelda {

std::vector<std::uint8_t> embedding_blob(const Embedding& embedding) {
    std::vector<std::uint8_t> blob(kEmbeddingBlobBytes);
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(embedding[i]);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        for (std::size_t b = 0; b < 4; ++b) blob[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return blob;
}

std::optional<Embedding> embedding_from_blob(std::span<const std::uint8_t> blob) {
    // The loops below index all the bytes without further checks.
    if (blob.size() != kEmbeddingBlobBytes) return std::nullopt;
    Embedding embedding{};
    for (std::size_t i = 0; i < kEmbeddingValues; ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b) bits |= std::uint32_t{blob[i * 4 + b]} << (8 * b);
        embedding[i] = std::bit_cast<float>(bits);
    }
    return embedding;
}

}  // namespace mirelda
