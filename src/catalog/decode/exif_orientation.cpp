// The EXIF Orientation of a photo, and the search for the EXIF block in its
// container (JPEG, TIFF, PNG, WebP or HEIF, recognised by the first bytes)
// that the date reader shares; the orientation is tag 274 of the first image
// directory.  Only the boxes, chunks and segments
// on the way are read, through the 8 KiB buffer of InputFile; every block
// taken into memory is parsed through a ByteCursor.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/exif_source.h"
#include "catalog/decode/input_file.h"

namespace mirelda {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bounds what a damaged length field can make us allocate.
constexpr std::uint64_t kMaxBlock = 16u << 20;
constexpr std::uint16_t kOrientationTag = 274;

// The Orientation value of the first image directory, or none.
std::optional<std::uint32_t> orientation_in_tiff(TiffSource& source) {
    std::optional<TiffHeader> header = read_tiff_header(source);
    if (!header) return std::nullopt;
    std::uint32_t ifd = header->first_ifd;
    const ByteCursor::Order order = header->order;

    std::optional<Bytes> count_bytes = source.read(ifd, 2);
    if (!count_bytes) return std::nullopt;
    std::uint16_t count = ByteCursor(*count_bytes, order).u16();
    std::optional<Bytes> entries = source.read(std::uint64_t{ifd} + 2, std::size_t{count} * 12);
    if (!entries) return std::nullopt;

    ByteCursor e(*entries, order);
    for (unsigned i = 0; i < count; ++i) {
        std::uint16_t tag = e.u16();
        std::uint16_t type = e.u16();
        std::uint32_t values = e.u32();
        std::span<const std::uint8_t> field = e.bytes(4);
        if (!e.ok()) return std::nullopt;
        if (tag != kOrientationTag) continue;

        unsigned size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;  // BYTE, SHORT, LONG
        if (size == 0 || values == 0) return 1;
        if (std::uint64_t{size} * values <= 4) {
            ByteCursor v(field, order);
            return static_cast<std::uint32_t>(v.uint_of(size));
        }
        std::uint32_t offset = ByteCursor(field, order).u32();
        std::optional<Bytes> value = source.read(offset, size);
        if (!value) return std::nullopt;
        return static_cast<std::uint32_t>(ByteCursor(*value, order).uint_of(size));
    }
    return std::nullopt;
}

bool starts_with(const Bytes& bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

Bytes drop_front(const Bytes& bytes, std::size_t count) {
    if (count >= bytes.size()) return {};
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(count), bytes.end());
}

// JPEG: the first APP1 segment that begins with "Exif\0\0", before the scan.
std::optional<Bytes> exif_in_jpeg(InputFile& file) {
    if (!file.seek(2)) return std::nullopt;
    std::array<std::uint8_t, 4> head{};
    for (;;) {
        if (!file.read_exact(std::span(head).first(2))) return std::nullopt;
        if (head[0] != 0xFF) return std::nullopt;
        std::uint8_t marker = head[1];
        while (marker == 0xFF) {  // fill bytes
            if (!file.read_exact(std::span(head).subspan(1, 1))) return std::nullopt;
            marker = head[1];
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (!file.read_exact(std::span(head).subspan(2, 2))) return std::nullopt;
        std::uint16_t length = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
        if (length < 2) return std::nullopt;
        if (marker == 0xE1) {
            std::optional<std::uint64_t> here = file.position();
            if (!here) return std::nullopt;
            std::optional<Bytes> payload = file.read_at(*here, length - 2u);
            if (!payload) return std::nullopt;
            if (starts_with(*payload, std::string_view("Exif\0\0", 6))) return drop_front(*payload, 6);
        } else if (!file.skip(length - 2u)) {
            return std::nullopt;
        }
    }
}

// PNG: the "eXIf" chunk.
std::optional<Bytes> exif_in_png(InputFile& file) {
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
        at += 12 + std::uint64_t{length};
    }
}

// WebP: the "EXIF" chunk of the RIFF container (some writers keep the JPEG
// "Exif\0\0" header in it).
std::optional<Bytes> exif_in_webp(InputFile& file) {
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
            if (payload && starts_with(*payload, std::string_view("Exif\0\0", 6)))
                return drop_front(*payload, 6);
            return payload;
        }
        at += 8 + std::uint64_t{length} + (length & 1);
    }
}

struct Box {
    std::uint32_t type = 0;
    ByteCursor body;
};

constexpr std::uint32_t fourcc(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

// The next box of `c`, its body bounded to the box.
std::optional<Box> next_box(ByteCursor& c) {
    if (c.remaining() < 8) return std::nullopt;
    std::uint64_t size = c.u32();
    Box box;
    box.type = c.u32();
    std::uint64_t header = 8;
    if (size == 1) {
        size = c.u64();
        header = 16;
    } else if (size == 0) {
        size = header + c.remaining();
    }
    if (!c.ok() || size < header || size - header > c.remaining()) return std::nullopt;
    box.body = c.sub(static_cast<std::size_t>(size - header));
    return box;
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct ItemLocation {
    unsigned method = 0;  // 0: file offsets, 1: inside "idat"
    std::vector<Extent> extents;
};

std::optional<std::uint32_t> exif_item_id(ByteCursor iinf) {
    unsigned version = iinf.u8();
    iinf.skip(3);
    std::uint32_t count = version == 0 ? iinf.u16() : iinf.u32();
    for (std::uint32_t i = 0; i < count && iinf.ok(); ++i) {
        std::optional<Box> infe = next_box(iinf);
        if (!infe) return std::nullopt;
        if (infe->type != fourcc("infe")) continue;
        ByteCursor b = infe->body;
        unsigned v = b.u8();
        b.skip(3);
        if (v < 2) continue;
        std::uint32_t id = v == 2 ? b.u16() : b.u32();
        b.skip(2);  // protection index
        std::uint32_t type = b.u32();
        if (b.ok() && type == fourcc("Exif")) return id;
    }
    return std::nullopt;
}

std::optional<ItemLocation> item_location(ByteCursor iloc, std::uint32_t wanted) {
    unsigned version = iloc.u8();
    iloc.skip(3);
    std::uint8_t sizes = iloc.u8();
    std::uint8_t sizes2 = iloc.u8();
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
            e.offset = base + iloc.uint_of(offset_size);
            e.length = iloc.uint_of(length_size);
            loc.extents.push_back(e);
        }
        if (!iloc.ok()) return std::nullopt;
        if (id == wanted) return loc;
    }
    return std::nullopt;
}

// HEIF: the item of type "Exif" in the top-level "meta" box; its data begins
// with the offset of the TIFF header.
std::optional<Bytes> exif_in_heif(InputFile& file) {
    std::uint64_t at = 0;
    std::optional<Bytes> meta;
    while (!meta) {
        std::optional<Bytes> head = file.read_at(at, 8);
        if (!head) return std::nullopt;
        ByteCursor c(*head);
        std::uint64_t size = c.u32();
        std::uint32_t type = c.u32();
        std::uint64_t header = 8;
        if (size == 1) {
            std::optional<Bytes> large = file.read_at(at + 8, 8);
            if (!large) return std::nullopt;
            size = ByteCursor(*large).u64();
            header = 16;
        } else if (size == 0) {
            size = file.size() - at;
        }
        if (size < header) return std::nullopt;
        if (type == fourcc("meta")) {
            if (size - header > kMaxBlock) return std::nullopt;
            meta = file.read_at(at + header, static_cast<std::size_t>(size - header));
            if (!meta) return std::nullopt;
        } else {
            at += size;
        }
    }

    ByteCursor m(*meta);
    m.skip(4);  // version and flags
    std::optional<ByteCursor> iinf, iloc, idat;
    while (std::optional<Box> box = next_box(m)) {
        if (box->type == fourcc("iinf")) iinf = box->body;
        if (box->type == fourcc("iloc")) iloc = box->body;
        if (box->type == fourcc("idat")) idat = box->body;
    }
    if (!iinf || !iloc) return std::nullopt;
    std::optional<std::uint32_t> id = exif_item_id(*iinf);
    if (!id) return std::nullopt;
    std::optional<ItemLocation> loc = item_location(*iloc, *id);
    if (!loc || loc->method > 1 || (loc->method == 1 && !idat)) return std::nullopt;

    Bytes data;
    for (const Extent& e : loc->extents) {
        if (e.length > kMaxBlock - data.size()) return std::nullopt;
        if (loc->method == 0) {
            std::optional<Bytes> part = file.read_at(e.offset, static_cast<std::size_t>(e.length));
            if (!part) return std::nullopt;
            data.insert(data.end(), part->begin(), part->end());
        } else {
            ByteCursor d = *idat;
            d.seek(static_cast<std::size_t>(std::min<std::uint64_t>(e.offset, d.size() + 1)));
            std::span<const std::uint8_t> part = d.bytes(static_cast<std::size_t>(e.length));
            if (!d.ok()) return std::nullopt;
            data.insert(data.end(), part.begin(), part.end());
        }
    }
    ByteCursor d(data);
    std::uint32_t tiff_offset = d.u32();
    if (!d.ok() || tiff_offset > data.size() - 4) return std::nullopt;
    return drop_front(data, 4 + std::size_t{tiff_offset});
}

}  // namespace

std::optional<TiffHeader> read_tiff_header(TiffSource& source) {
    std::optional<Bytes> header = source.read(0, 8);
    if (!header) return std::nullopt;
    ByteCursor h(*header);
    if (h.match("II")) {
        h.set_order(ByteCursor::Order::Little);
    } else if (!h.match("MM")) {
        return std::nullopt;
    }
    if (h.u16() != 42) return std::nullopt;
    std::uint32_t first = h.u32();
    return TiffHeader{h.order(), first};
}

std::optional<TiffSource> find_exif_tiff(InputFile& in) {
    Bytes head(12);
    std::size_t n = in.read_some(head);
    head.resize(n);

    std::optional<Bytes> block;
    if (starts_with(head, "\xFF\xD8")) {
        block = exif_in_jpeg(in);
    } else if (starts_with(head, std::string_view("II*\0", 4)) ||
               starts_with(head, std::string_view("MM\0*", 4))) {
        return TiffSource(in);
    } else if (starts_with(head, "\x89PNG\r\n\x1A\n")) {
        block = exif_in_png(in);
    } else if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) {
        block = exif_in_webp(in);
    } else if (starts_with(head, "ftyp", 4)) {
        block = exif_in_heif(in);
    }
    if (!block) return std::nullopt;
    return TiffSource(std::move(*block));
}

std::uint32_t read_exif_orientation(const std::filesystem::path& file) {
    InputFile in;
    if (!in.open(file)) return 1;
    std::optional<TiffSource> source = find_exif_tiff(in);
    if (!source) return 1;
    return orientation_in_tiff(*source).value_or(1);
}

}  // namespace mirelda
