// Our own BMP reader, over a ByteCursor: the OS/2 and Windows headers (12,
// 16, 40, 52, 56, 64, 108 and 124 bytes), 1-, 2-, 4- and 8-bit palettes, RLE4
// and RLE8, 16- and 32-bit fields with their masks, and 24-bit pixels.  The
// result is 8-bit RGB, or RGBA when the masks carry alpha.  Pixels an RLE
// picture skips (a move, a line ended early) stay black, but its data must
// reach the last row: an end of bitmap or a move past the end before it, like
// data that runs out, fails the decode as a truncated file of any other
// format does.  Otherwise a few bytes could declare a huge black picture.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>
#include <vector>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"

namespace mirelda {
namespace {

AppError bmp_error(std::string_view reason) {
    return decode_error(kBmpDecoder, reason);
}
// A variant we do not read, with what names it.
AppError unsupported(std::string_view what) {
    return bmp_error(fmt::format("{} ({})", decode_reason::kUnsupported, what));
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// One channel of a 16- or 32-bit pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = static_cast<unsigned>(std::countr_zero(m));
        bits = static_cast<unsigned>(std::popcount(m));
    }
    std::uint8_t get(std::uint32_t pixel, std::uint8_t absent = 0) const {
        if (mask == 0) return absent;
        std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        std::uint32_t max = (1u << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top first
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colours_used = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    bool masks_given = false;
    bool core = false;  // 3-byte palette entries
};

Result<void> read_header(ByteCursor& c, std::uint32_t size, Header& h) {
    ByteCursor d = c.sub(size);
    d.set_order(ByteCursor::Order::Little);
    d.skip(4);
    if (size == 12) {
        h.core = true;
        h.width = d.u16();
        h.height = d.u16();
        d.skip(2);
        h.bpp = d.u16();
        if (!d.ok()) return bmp_error(decode_reason::kTruncated);
        return ok();
    }
    if (size < 16 || (size > 64 && size != 108 && size != 124))
        return unsupported(fmt::format("en-tête de {} octets", size));
    h.width = d.i32();
    h.height = d.i32();
    d.skip(2);
    h.bpp = d.u16();
    if (size >= 20) h.compression = d.u32();
    if (size >= 36) {
        d.seek(32);
        h.colours_used = d.u32();
    }
    if (size == 64 || size < 40) {
        // OS/2 2.x: values 3 and 4 mean Huffman and RLE24, which we do not read.
        if (h.compression != kRgb && h.compression != kRle8 && h.compression != kRle4)
            return unsupported(fmt::format("compression OS/2 {}", h.compression));
    } else if (size >= 52) {
        d.seek(40);
        for (unsigned i = 0; i < (size >= 56 ? 4u : 3u); ++i) h.masks[i] = d.u32();
        h.masks_given = true;
    }
    if (!d.ok()) return bmp_error(decode_reason::kTruncated);
    return ok();
}

struct Picture {
    std::uint32_t width = 0, height = 0;
    bool top_down = false;
    bool alpha = false;
    DecodedImage image;

    std::uint8_t* pixel(std::uint32_t x, std::uint32_t stored_row) {
        std::uint32_t y = top_down ? stored_row : height - 1 - stored_row;
        return image.pixels.data() + (std::size_t{y} * width + x) * (alpha ? 4 : 3);
    }
    void put(std::uint32_t x, std::uint32_t stored_row, Rgb c) {
        std::uint8_t* p = pixel(x, stored_row);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

Rgb palette_colour(const std::vector<Rgb>& palette, unsigned index) {
    return index < palette.size() ? palette[index] : Rgb{};
}

bool read_indexed(ByteCursor& data, std::size_t stride, unsigned bpp, const std::vector<Rgb>& palette,
                  Picture& p) {
    for (std::uint32_t row = 0; row < p.height; ++row) {
        ByteCursor r = data.sub(stride);
        if (!r.ok()) return false;
        const unsigned per_byte = 8 / bpp;
        const unsigned mask = (1u << bpp) - 1;
        std::uint8_t byte = 0;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            if (x % per_byte == 0) byte = r.u8();
            unsigned shift = 8 - bpp * (x % per_byte + 1);
            p.put(x, row, palette_colour(palette, (byte >> shift) & mask));
        }
        if (!r.ok()) return false;
    }
    return true;
}

bool read_direct(ByteCursor& data, std::size_t stride, const Header& h, Picture& p) {
    std::array<std::uint32_t, 4> m = h.masks;
    if (h.compression == kRgb) {
        m = h.bpp == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                        : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    }
    const Channel r(m[0]), g(m[1]), b(m[2]), a(m[3]);
    const unsigned bytes = h.bpp / 8;
    for (std::uint32_t row = 0; row < p.height; ++row) {
        ByteCursor line = data.sub(stride);
        if (!line.ok()) return false;
        line.set_order(ByteCursor::Order::Little);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            std::uint8_t* out = p.pixel(x, row);
            if (h.bpp == 24) {
                out[2] = line.u8();
                out[1] = line.u8();
                out[0] = line.u8();
                continue;
            }
            auto px = static_cast<std::uint32_t>(line.uint_of(bytes));
            out[0] = r.get(px);
            out[1] = g.get(px);
            out[2] = b.get(px);
            if (p.alpha) out[3] = a.get(px, 255);
        }
        if (!line.ok()) return false;
    }
    return true;
}

bool read_rle(ByteCursor& data, bool four_bits, const std::vector<Rgb>& palette, Picture& p) {
    std::uint32_t x = 0, row = 0;
    auto put = [&](unsigned index) {
        if (x < p.width && row < p.height) p.put(x, row, palette_colour(palette, index));
        ++x;
    };
    while (row < p.height) {
        std::uint8_t count = data.u8();
        std::uint8_t value = data.u8();
        if (!data.ok()) return false;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(four_bits ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++row;
                break;
            case 1:  // end of picture: only once the last row is reached
                return row + 1 >= p.height;
            case 2: {  // move right and up, never over the last row
                const std::uint32_t from = row;
                x += data.u8();
                row += data.u8();
                if (!data.ok() || (row >= p.height && from + 1 < p.height)) return false;
                break;
            }
            default: {  // a literal run, padded to an even number of bytes
                std::size_t length = four_bits ? (value + 1u) / 2 : value;
                ByteCursor run = data.sub(length);
                data.skip(length % 2);
                if (!data.ok()) return false;
                std::uint8_t byte = 0;
                for (unsigned i = 0; i < value; ++i) {
                    if (four_bits) {
                        if (i % 2 == 0) byte = run.u8();
                        put(i % 2 == 0 ? byte >> 4 : byte & 15);
                    } else {
                        put(run.u8());
                    }
                }
                break;
            }
        }
    }
    return true;
}

// The file header and the bitmap header; the cursor is left after the
// bitmap header.
Result<void> read_headers(ByteCursor& c, std::uint32_t& data_offset, Header& h) {
    if (!c.match("BM")) return bmp_error(c.size() < 2 ? decode_reason::kTruncated : "signature BM absente");
    c.skip(8);
    data_offset = c.u32();
    std::uint32_t header_size = c.u32();
    c.seek(14);
    if (!c.ok()) return bmp_error(decode_reason::kTruncated);
    return read_header(c, header_size, h);
}

}  // namespace

std::optional<ImageSize> bmp_bytes_size(std::span<const std::uint8_t> head) {
    ByteCursor c(head, ByteCursor::Order::Little);
    std::uint32_t data_offset = 0;
    Header h;
    if (!read_headers(c, data_offset, h).ok()) return std::nullopt;
    // The same bounds as the decode; a negative height stores the rows top first.
    if (h.width <= 0 || h.height == 0 || h.height < -std::int64_t{0x7FFF'FFFF}) return std::nullopt;
    return ImageSize{static_cast<std::uint32_t>(h.width),
                     static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height)};
}

Result<DecodedImage> decode_bmp_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease) {
    ByteCursor c(bytes, ByteCursor::Order::Little);
    std::uint32_t data_offset = 0;
    Header h;
    TRY(read_headers(c, data_offset, h));
    auto depth = [&] { return unsupported(fmt::format("{} bits par pixel", h.bpp)); };
    switch (h.compression) {
        case kRgb:
            break;
        case kBitfields:
        case kAlphaBitfields:
            if (!h.masks_given) {
                for (unsigned i = 0; i < (h.compression == kAlphaBitfields ? 4u : 3u); ++i)
                    h.masks[i] = c.u32();
            }
            if (h.bpp != 16 && h.bpp != 32) return depth();
            break;
        case kRle8:
            if (h.bpp != 8) return depth();
            break;
        case kRle4:
            if (h.bpp != 4) return depth();
            break;
        default:
            return unsupported(fmt::format("compression {}", h.compression));
    }
    if (h.bpp != 1 && h.bpp != 2 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        return depth();

    std::vector<Rgb> palette;
    if (h.bpp <= 8) {
        const std::size_t entry = h.core ? 3 : 4;
        std::size_t count = std::size_t{1} << h.bpp;
        if (h.colours_used != 0 && h.colours_used < count) count = h.colours_used;
        // Some writers declare more entries than they leave room for before the pixels.
        if (data_offset > c.position()) count = std::min(count, (data_offset - c.position()) / entry);
        for (std::size_t i = 0; i < count; ++i) {
            Rgb rgb;
            rgb.b = c.u8();
            rgb.g = c.u8();
            rgb.r = c.u8();
            if (!h.core) c.skip(1);
            palette.push_back(rgb);
        }
        if (!c.ok()) return bmp_error(decode_reason::kTruncated);
    }

    if (h.width <= 0 || h.height == 0 || h.height < -std::int64_t{0x7FFF'FFFF})
        return bmp_error(decode_reason::kDamaged);
    Picture p;
    p.width = static_cast<std::uint32_t>(h.width);
    p.height = static_cast<std::uint32_t>(h.height < 0 ? -h.height : h.height);
    p.top_down = h.height < 0;
    p.alpha = (h.bpp == 16 || h.bpp == 32) && h.compression != kRgb && h.masks[3] != 0;
    const PixelLayout layout = p.alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (!decoded_size_allowed(p.width, p.height, layout)) return bmp_error(decode_reason::kOverBudget);
    if (data_offset != 0) c.seek(data_offset);
    if (!c.ok()) return bmp_error(decode_reason::kTruncated);
    ByteCursor data = c.sub(c.remaining());
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    const std::uint64_t stride = (std::uint64_t{p.width} * h.bpp + 31) / 32 * 4;
    // Uncompressed rows must all be there; checked before the pixels are allocated.
    if (!rle && stride * p.height > data.remaining()) return bmp_error(decode_reason::kTruncated);
    // The file's bytes stay held beside the picture.
    if (!reserve_decode_memory(lease,
                               bytes.size() + std::uint64_t{p.width} * p.height * bytes_per_pixel(layout)))
        return bmp_error(decode_reason::kOverBudget);

    p.image.width = p.width;
    p.image.height = p.height;
    p.image.layout = layout;
    p.image.pixels.assign(p.image.row_bytes() * p.height, 0);
    bool good = false;
    if (rle) {
        good = read_rle(data, h.compression == kRle4, palette, p);
    } else {
        good = h.bpp <= 8 ? read_indexed(data, stride, h.bpp, palette, p) : read_direct(data, stride, h, p);
    }
    // Rows that run out, and RLE data that ends or moves past the end before
    // the last row, are all a file cut short (see the top of this file).
    if (!good) return bmp_error(decode_reason::kTruncated);
    return std::move(p.image);
}

}  // namespace mirelda
