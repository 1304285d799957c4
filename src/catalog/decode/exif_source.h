// Where the TIFF structure of a photo's EXIF data lies: a block taken into
// memory from its container (JPEG, PNG, WebP or HEIF), or, for a TIFF file,
// the file itself from offset 0.  The orientation and date readers walk the
// directories through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/input_file.h"

namespace mirelda {

class TiffSource {
  public:
    explicit TiffSource(std::vector<std::uint8_t> block) : block_(std::move(block)) {}
    // Reads go to `file`, which must outlive the source.
    explicit TiffSource(InputFile& file) : file_(&file) {}

    // `count` bytes at `offset` of the TIFF structure, or none past its end.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t count) {
        if (file_ != nullptr) return file_->read_at(offset, count);
        if (offset > block_.size() || count > block_.size() - offset) return std::nullopt;
        auto from = block_.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(count));
    }

  private:
    std::vector<std::uint8_t> block_;
    InputFile* file_ = nullptr;
};

// The EXIF data of the open file, its container recognised by the first
// bytes (JPEG, TIFF, PNG, WebP, HEIF); none when there is none.  Reads from
// the file's current position, which must be its start.
std::optional<TiffSource> find_exif_tiff(InputFile& file);

// The byte order and the first image directory's offset from the TIFF header
// ("II" or "MM", then 42); none when the header is not one.
struct TiffHeader {
    ByteCursor::Order order;
    std::uint32_t first_ifd;
};
std::optional<TiffHeader> read_tiff_header(TiffSource& source);

}  // namespace mirelda
