// Where the container readers (JPEG segments, TIFF directories, ISO-BMFF
// boxes) take their bytes from: a block held in memory or an open file, read
// at given offsets.  A read that would pass the end gives none, and is
// refused before anything is allocated, so a damaged length field costs
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "catalog/decode/input_file.h"

namespace mirelda {

class ByteSource {
  public:
    // Bytes that the caller keeps alive for as long as the source is used.
    explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Bytes the source owns.  Moving a vector keeps its buffer, so the span
    // stays valid when the source itself is moved.
    explicit ByteSource(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
    // Reads go to `file`, which must outlive the source.
    explicit ByteSource(InputFile& file) : file_(&file) {}

    ByteSource(ByteSource&&) = default;
    ByteSource& operator=(ByteSource&&) = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::uint64_t size() const { return file_ != nullptr ? file_->size() : bytes_.size(); }

    // `count` bytes at `offset`, or none when they do not all lie inside.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t count) {
        if (file_ != nullptr) return file_->read_at(offset, count);
        if (offset > bytes_.size() || count > bytes_.size() - offset) return std::nullopt;
        auto from = bytes_.subspan(static_cast<std::size_t>(offset), count);
        return std::vector<std::uint8_t>(from.begin(), from.end());
    }

  private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> bytes_;
    InputFile* file_ = nullptr;
};

}  // namespace mirelda
