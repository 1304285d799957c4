/*
 * Finds the EXIF data of a photo and hands it back as a source whose offset 0 is the TIFF header.
 * find_exif_tiff picks the container from the first bytes, not from the extension, and one walker
 * per container then looks for the block. A TIFF is read in place through the open file; the other
 * containers yield a copy in memory that the returned source owns. Missing and damaged data both
 * end as an empty optional.
 */
#include "catalog/decode/exif_block.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "catalog/decode/bmff_boxes.h"
#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/jpeg_segments.h"

namespace mirelda {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bounds what a damaged length field can make us allocate.
constexpr std::uint64_t kMaxBlock = 16u << 20;
// The explicit length keeps the two NUL bytes, at which a plain C string would end.
constexpr std::string_view kExifHeader("Exif\0\0", 6);

bool starts_with(const Bytes& bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

Bytes drop_front(const Bytes& bytes, std::size_t count) {
    if (count >= bytes.size()) return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(count), bytes.end());
}

// JPEG: the first APP1 segment that begins with "Exif\0\0", before the scan.
std::optional<Bytes> exif_in_jpeg(ByteSource& source) {
    JpegSegments segments(source);
    while (std::optional<JpegSegment> s = segments.next()) {
        // Other data can also travel in APP1, so a segment without the header is passed over and
        // the search goes on.
        if (s->marker != kJpegApp1) continue;
        std::optional<Bytes> payload = source.read(s->payload, static_cast<std::size_t>(s->size));
        if (!payload) return std::nullopt;
        if (starts_with(*payload, kExifHeader)) return drop_front(*payload, kExifHeader.size());
    }
    return std::nullopt;
}

// PNG: the "eXIf" chunk.
std::optional<Bytes> exif_in_png(InputFile& file) {
    // Chunks start after the 8-byte signature.
    std::uint64_t at = 8;
    for (;;) {
        std::optional<Bytes> head = file.read_at(at, 8);
        if (!head) return std::nullopt;
        ByteCursor c(*head);
        std::uint32_t length = c.u32();
        if (starts_with(*head, "eXIf", 4)) {
            if (length > kMaxBlock) return std::nullopt;
            return file.read_at(at + 8, length);
        }
        if (starts_with(*head, "IEND", 4)) return std::nullopt;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC: a 13-byte chunk at
        // 8 puts the next one at 33. The 64-bit sum cannot wrap on a huge length; the next read
        // then fails and ends the loop.
        at += 12 + std::uint64_t{length};
    }
}

// WebP: the "EXIF" chunk of the RIFF container (some writers keep the JPEG
// "Exif\0\0" header in it).
std::optional<Bytes> exif_in_webp(InputFile& file) {
    // The first chunk follows "RIFF", the 4-byte file size and "WEBP".
    std::uint64_t at = 12;
    for (;;) {
        std::optional<Bytes> head = file.read_at(at, 8);
        if (!head) return std::nullopt;
        ByteCursor c(*head, ByteCursor::Order::Little);
        c.skip(4);
        std::uint32_t length = c.u32();
        if (starts_with(*head, "EXIF")) {
            if (length > kMaxBlock) return std::nullopt;
            std::optional<Bytes> payload = file.read_at(at + 8, length);
            if (payload && starts_with(*payload, kExifHeader))
                return drop_front(*payload, kExifHeader.size());
            return payload;
        }
        // Chunks are padded to an even length, which the length field leaves out: 5 bytes of data
        // advance by 8 + 5 + 1 = 14.
        at += 8 + std::uint64_t{length} + (length & 1);
    }
}

// Packs four characters with the first one highest, so "Exif" becomes 0x45786966, comparable with
// a type read as a big-endian number. Going through uint8_t keeps a negative char from spreading
// its sign into the upper bits.
constexpr std::uint32_t fourcc(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

// The payload of a box taken into memory, within the block bound.
std::optional<Bytes> payload_of(ByteSource& source, const Box& box) {
    if (box.payload_size() > kMaxBlock) return std::nullopt;
    return source.read(box.payload(), static_cast<std::size_t>(box.payload_size()));
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct ItemLocation {
    unsigned method = 0;  // 0: file offsets, 1: inside "idat"
    std::vector<Extent> extents;
};

// The id of the item of type "Exif" in the payload of an "iinf" box.
std::optional<std::uint32_t> exif_item_id(const Bytes& iinf) {
    ByteCursor c(iinf);
    const unsigned version = c.u8();
    c.skip(3);
    const std::uint32_t count = version == 0 ? c.u16() : c.u32();
    if (!c.ok()) return std::nullopt;
    // The entries are boxes themselves, so the payload is wrapped as a source of its own and
    // positions count from its start: 6 for version 0 (4 bytes of version and flags, 2 of count),
    // 8 otherwise.
    ByteSource entries{std::span<const std::uint8_t>(iinf)};
    std::uint64_t at = c.position();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::optional<Box> infe = read_box(entries, at, entries.size());
        if (!infe) return std::nullopt;
        at = infe->end();
        if (!infe->is("infe")) continue;
        std::optional<Bytes> body =
            entries.read(infe->payload(), static_cast<std::size_t>(infe->payload_size()));
        if (!body) return std::nullopt;
        ByteCursor b(*body);
        const unsigned v = b.u8();
        b.skip(3);
        // Entries before version 2 carry no four-character item type to compare.
        if (v < 2) continue;
        const std::uint32_t id = v == 2 ? b.u16() : b.u32();
        b.skip(2);  // protection index
        const std::uint32_t type = b.u32();
        if (b.ok() && type == fourcc("Exif")) return id;
    }
    return std::nullopt;
}

// Reads the "iloc" payload up to the entry of the wanted item. Entries vary in length, so those
// before it must be parsed field by field to find where it starts; a cursor that runs out ends the
// search with nothing.
std::optional<ItemLocation> item_location(ByteCursor iloc, std::uint32_t wanted) {
    unsigned version = iloc.u8();
    iloc.skip(3);
    std::uint8_t sizes = iloc.u8();
    std::uint8_t sizes2 = iloc.u8();
    // Each half byte gives the width of a field in bytes: sizes 0x44 means 4-byte offsets and
    // 4-byte lengths.
    unsigned offset_size = sizes >> 4, length_size = sizes & 15, base_size = sizes2 >> 4;
    unsigned index_size = version >= 1 ? (sizes2 & 15) : 0;
    std::uint32_t count = version < 2 ? iloc.u16() : iloc.u32();
    for (std::uint32_t i = 0; i < count && iloc.ok(); ++i) {
        std::uint32_t id = version < 2 ? iloc.u16() : iloc.u32();
        ItemLocation loc;
        if (version >= 1) loc.method = iloc.u16() & 15;
        iloc.skip(2);  // data reference index
        std::uint64_t base = iloc.uint_of(base_size);
        std::uint16_t extents = iloc.u16();
        for (unsigned k = 0; k < extents && iloc.ok(); ++k) {
            iloc.skip(index_size);
            Extent e;
            // Extent offsets are relative to the item's base: base 1000 and offset 24 give 1024.
            e.offset = base + iloc.uint_of(offset_size);
            e.length = iloc.uint_of(length_size);
            loc.extents.push_back(e);
        }
        if (!iloc.ok()) return std::nullopt;
        if (id == wanted) return loc;
    }
    return std::nullopt;
}

// HEIF: the item of type "Exif" of the top-level "meta" box; its data begins
// with the offset of the TIFF header.
std::optional<Bytes> exif_in_heif(InputFile& file) {
    ByteSource source(file);
    std::optional<Box> meta = read_box(source, 0, source.size());
    while (meta && !meta->is("meta")) meta = read_box(source, meta->end(), source.size());
    // The 4 bytes must be there, since the walk over the children starts just after them.
    if (!meta || meta->payload_size() < 4) return std::nullopt;

    // A full box: version and flags come before the children.
    std::optional<Bytes> iinf, iloc;
    // Only the position of "idat" is kept; its bytes are read later, extent by extent.
    std::optional<Box> idat;
    for (std::optional<Box> box = read_box(source, meta->payload() + 4, meta->end()); box;
         box = read_box(source, box->end(), meta->end())) {
        // The assignment inside the condition stores the payload and tests it at once: a box that
        // is too large or unreadable ends the search, and of two boxes of one type the later one
        // counts.
        if (box->is("iinf") && !(iinf = payload_of(source, *box))) return std::nullopt;
        if (box->is("iloc") && !(iloc = payload_of(source, *box))) return std::nullopt;
        if (box->is("idat")) idat = box;
    }
    if (!iinf || !iloc) return std::nullopt;
    std::optional<std::uint32_t> id = exif_item_id(*iinf);
    if (!id) return std::nullopt;
    std::optional<ItemLocation> loc = item_location(ByteCursor(*iloc), *id);
    // Only file offsets and "idat" offsets can be resolved here, the latter only if that box was
    // found.
    if (!loc || loc->method > 1 || (loc->method == 1 && !idat)) return std::nullopt;

    Bytes data;
    for (const Extent& e : loc->extents) {
        // The bound covers the sum of all extents. data never grows past kMaxBlock, so the
        // subtraction cannot wrap.
        if (e.length > kMaxBlock - data.size()) return std::nullopt;
        std::uint64_t offset = e.offset;
        if (loc->method == 1) {
            // Offsets inside the "idat" payload; the extent must lie inside it.
            if (e.offset > idat->payload_size() || e.length > idat->payload_size() - e.offset)
                return std::nullopt;
            offset = idat->payload() + e.offset;
        }
        std::optional<Bytes> part = source.read(offset, static_cast<std::size_t>(e.length));
        if (!part) return std::nullopt;
        data.insert(data.end(), part->begin(), part->end());
    }
    ByteCursor d(data);
    std::uint32_t tiff_offset = d.u32();
    // A successful u32 proves that data has at least 4 bytes, which keeps the subtraction from
    // wrapping.
    if (!d.ok() || tiff_offset > data.size() - 4) return std::nullopt;
    // The offset counts from after its own 4 bytes: with "Exif\0\0" in between it is 6, and 10
    // bytes are dropped.
    return drop_front(data, 4 + std::size_t{tiff_offset});
}

}  // namespace

// For a TIFF the result reads through `in`, which must then outlive it.
std::optional<ByteSource> find_exif_tiff(InputFile& in) {
    // Twelve bytes reach the end of "WEBP" at offset 8, the furthest mark tested. A shorter file
    // shrinks head, and starts_with refuses marks that no longer fit.
    Bytes head(12);
    std::size_t n = in.read_some(head);
    head.resize(n);

    std::optional<Bytes> block;
    if (starts_with(head, "\xFF\xD8")) {
        ByteSource source(in);
        block = exif_in_jpeg(source);
    } else if (starts_with(head, std::string_view("II*\0", 4)) ||
               starts_with(head, std::string_view("MM\0*", 4))) {
        return ByteSource(in);
    } else if (starts_with(head, "\x89PNG\r\n\x1A\n")) {
        block = exif_in_png(in);
    } else if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) {
        block = exif_in_webp(in);
    } else if (starts_with(head, "ftyp", 4)) {
        block = exif_in_heif(in);
    }
    if (!block) return std::nullopt;
    return ByteSource(std::move(*block));
}

}  // namespace mirelda
