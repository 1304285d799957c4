// The one reader of ISO base media (MP4, QuickTime, HEIF) box headers: a
// 32-bit size and a four-byte type, size 1 for a 64-bit size after the type,
// size 0 for a box that runs to the end of its range.  The video dates and
// the EXIF search in HEIF files walk their boxes with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "catalog/decode/byte_source.h"
#include "catalog/decode/input_file.h"

namespace mirelda {

struct BoxHeader {
    std::uint32_t header_length = 8;  // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;           // the whole box, header included
    std::array<std::uint8_t, 4> type{};
};

// The box header at `offset`, none when it does not fit before `end`, is
// damaged (a size below its header) or cannot be read.  A size of 0 runs to
// `end`.
std::optional<BoxHeader> read_box_header(ByteSource& source, std::uint64_t offset, std::uint64_t end);
std::optional<BoxHeader> read_box_header(InputFile& file, std::uint64_t offset, std::uint64_t end);

// A box whose header was read at `offset` and that lies whole before the end
// of its range.
struct Box {
    std::uint64_t offset = 0;
    BoxHeader header;

    std::uint64_t payload() const { return offset + header.header_length; }
    std::uint64_t end() const { return offset + header.size; }
    std::uint64_t payload_size() const { return header.size - header.header_length; }
    bool is(const char (&type)[5]) const {
        return header.type == std::array<std::uint8_t, 4>{
                                  static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
                                  static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
    }
};

// The box at `offset` of the range that ends at `end`; none when its header
// cannot be read or the box runs past `end`.  A level is walked by reading
// the next box at the end of the one before.
std::optional<Box> read_box(ByteSource& source, std::uint64_t offset, std::uint64_t end);

}  // namespace mirelda
