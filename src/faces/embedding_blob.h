// The catalogue's form of a face embedding: 128 little-endian IEEE 754
// 32-bit floats, 512 bytes, in order.  Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "faces/face_match.h"

namespace mirelda {

inline constexpr std::size_t kEmbeddingBlobBytes = kEmbeddingValues * 4;

std::vector<std::uint8_t> embedding_blob(const Embedding& embedding);

// None unless the blob is exactly 512 bytes: such a face is left out of every
// comparison.
std::optional<Embedding> embedding_from_blob(std::span<const std::uint8_t> blob);

}  // namespace mirelda
