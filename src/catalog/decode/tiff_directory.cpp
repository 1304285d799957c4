/*
 * Reads TIFF structures on demand from a byte source: opening checks the 8-byte header and keeps
 * its byte order, which every later multi-byte number is decoded with. A caller then passes a
 * directory offset, picks an entry by tag and asks for its value. Entries hold their four value
 * bytes undecoded, since only type and count tell whether these are the value or its offset.
 * Failures come back as an empty result.
 */
#include "catalog/decode/tiff_directory.h"

#include <algorithm>

namespace mirelda {

using Bytes = std::vector<std::uint8_t>;

unsigned tiff_type_size(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12:
            return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default:
            return 0;
    }
}

std::optional<TiffReader> TiffReader::open(ByteSource& source) {
    std::optional<Bytes> header = source.read(0, 8);
    if (!header) return std::nullopt;
    ByteCursor h(*header);
    if (h.match("II")) {
        h.set_order(ByteCursor::Order::Little);
    } else if (!h.match("MM")) {
        return std::nullopt;
    }
    if (h.u16() != 42) return std::nullopt;
    const std::uint32_t first = h.u32();
    return TiffReader(source, h.order(), first);
}

std::optional<std::vector<IfdEntry>> TiffReader::directory(std::uint64_t offset) {
    std::optional<Bytes> count_bytes = source_->read(offset, 2);
    if (!count_bytes) return std::nullopt;
    const std::uint16_t count = ByteCursor(*count_bytes, order_).u16();
    // Entries are 12 bytes each and follow the 2-byte count, so 3 entries at offset 8 take bytes
    // 10 to 45.
    std::optional<Bytes> raw = source_->read(offset + 2, std::size_t{count} * 12);
    if (!raw) return std::nullopt;
    ByteCursor c(*raw, order_);
    std::vector<IfdEntry> entries(count);
    for (IfdEntry& e : entries) {
        e.tag = c.u16();
        e.type = c.u16();
        e.count = c.u32();
        std::span<const std::uint8_t> field = c.bytes(4);
        if (!c.ok()) return std::nullopt;
        std::copy(field.begin(), field.end(), e.field.begin());
    }
    return entries;
}

std::optional<Bytes> TiffReader::value(const IfdEntry& e) {
    const unsigned one = tiff_type_size(e.type);
    if (one == 0) return std::nullopt;
    // Widened to 64 bits before multiplying, as 8 times a 32-bit count can overflow 32 bits. A
    // zero count of a known type gives an empty value, not none.
    const std::uint64_t size = std::uint64_t{one} * e.count;
    if (size <= 4) return Bytes(e.field.begin(), e.field.begin() + static_cast<std::ptrdiff_t>(size));
    const std::uint32_t offset = ByteCursor(e.field, order_).u32();
    return source_->read(offset, static_cast<std::size_t>(size));
}

std::optional<std::uint32_t> TiffReader::first_unsigned(const IfdEntry& e) {
    if (e.count == 0 ||
        (e.type != kTiffByte && e.type != kTiffShort && e.type != kTiffLong && e.type != kTiffIfd))
        return std::nullopt;
    const unsigned one = tiff_type_size(e.type);
    std::optional<Bytes> bytes;
    // The whole value's size decides where it lies, though one number is read: two SHORTs (4
    // bytes) sit in the field, three (6 bytes) at its offset.
    if (std::uint64_t{one} * e.count <= 4) {
        // Inline values start at the field's first byte in either byte order.
        bytes = Bytes(e.field.begin(), e.field.begin() + one);
    } else {
        bytes = source_->read(ByteCursor(e.field, order_).u32(), one);
    }
    if (!bytes) return std::nullopt;
    ByteCursor c(*bytes, order_);
    const auto v = static_cast<std::uint32_t>(c.uint_of(one));
    if (!c.ok()) return std::nullopt;
    return v;
}

const IfdEntry* find_entry(const std::vector<IfdEntry>& entries, std::uint16_t tag) {
    for (const IfdEntry& e : entries) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

}  // namespace mirelda
