/*
 * Reads eight bytes for a box header, and eight more when the size is a 64-bit one, then checks
 * the size against the header's length. read_box adds the test that the box fits its range.
 */
#include "catalog/decode/bmff_boxes.h"

#include <algorithm>

#include "catalog/decode/byte_cursor.h"

namespace mirelda {

std::optional<BoxHeader> read_box_header(ByteSource& source, std::uint64_t offset, std::uint64_t end) {
    // The first test keeps the unsigned subtraction from wrapping when offset lies beyond end.
    if (offset > end || end - offset < 8) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = source.read(offset, 8);
    if (!bytes) return std::nullopt;
    ByteCursor c(*bytes);
    BoxHeader h;
    const std::uint32_t size32 = c.u32();
    std::span<const std::uint8_t> type = c.bytes(4);
    if (!c.ok()) return std::nullopt;
    std::copy(type.begin(), type.end(), h.type.begin());
    if (size32 == 1) {
        if (end - offset < 16) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> large = source.read(offset + 8, 8);
        if (!large) return std::nullopt;
        h.size = ByteCursor(*large).u64();
        h.header_length = 16;
        if (h.size < 16) return std::nullopt;
    } else if (size32 == 0) {
        h.size = end - offset;  // at least 8, checked above
    } else {
        if (size32 < 8) return std::nullopt;
        h.size = size32;
    }
    return h;
}

std::optional<BoxHeader> read_box_header(InputFile& file, std::uint64_t offset, std::uint64_t end) {
    ByteSource source(file);
    return read_box_header(source, offset, end);
}

std::optional<Box> read_box(ByteSource& source, std::uint64_t offset, std::uint64_t end) {
    std::optional<BoxHeader> h = read_box_header(source, offset, end);
    // The header reader accepts a size that runs past end, so it is refused here. Comparing with
    // end - offset avoids the sum offset + size, which a huge 64-bit size could overflow.
    if (!h || h->size < h->header_length || h->size > end - offset) return std::nullopt;
    return Box{offset, *h};
}

}  // namespace mirelda
