// The one reader of TIFF structures (a TIFF file, or the EXIF block of any
// other container): the header with its byte order, image directories and
// their field values.  The orientation and the capture date read their
// fields through it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/byte_source.h"

namespace mirelda {

// TIFF field types by number.
inline constexpr std::uint16_t kTiffByte = 1, kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4,
                               kTiffUndefined = 7, kTiffIfd = 13;

struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{};  // the value itself up to 4 bytes, else its offset
};

// The bytes of one value of a field type; 0 for a type TIFF does not define.
unsigned tiff_type_size(std::uint16_t type);

class TiffReader {
  public:
    // None unless the source starts with a TIFF header ("II" or "MM", then 42).
    static std::optional<TiffReader> open(ByteSource& source);

    ByteCursor::Order order() const { return order_; }
    std::uint32_t first_directory() const { return first_ifd_; }

    // The entries of the directory at `offset`, none unless it can be read whole.
    std::optional<std::vector<IfdEntry>> directory(std::uint64_t offset);
    // The whole value of a field; none for an unknown type or a value past the end.
    std::optional<std::vector<std::uint8_t>> value(const IfdEntry& entry);
    // The first number of a BYTE, SHORT, LONG or IFD field (only that number is
    // read); none for another type, no value, or a value past the end.
    std::optional<std::uint32_t> first_unsigned(const IfdEntry& entry);

  private:
    TiffReader(ByteSource& source, ByteCursor::Order order, std::uint32_t first)
        : source_(&source), order_(order), first_ifd_(first) {}

    ByteSource* source_;
    ByteCursor::Order order_;
    std::uint32_t first_ifd_;
};

// The first entry of `entries` with this tag, or null.
const IfdEntry* find_entry(const std::vector<IfdEntry>& entries, std::uint16_t tag);

}  // namespace mirelda
