// Small image fixtures for the decoding, visual-hash and thumbnail tests:
// patterns of known pixels, external tools (ImageMagick's convert, exiftool,
// heif-enc) found on PATH, and hand-built EXIF blocks and containers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/decode/image.h"
#include "support/process.h"
#include "support/test_env.h"

namespace mirelda::test {

namespace fs = std::filesystem;

// Tries the folders of PATH in order and returns the first regular file of that name, or nullopt.
inline std::optional<fs::path> find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // With <= the last folder is handled too, and an empty PATH gets one pass that finds nothing.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        std::error_code ec;
        // An empty PATH entry leaves the bare name, which would be looked up in the current
        // folder, so it is skipped. The error code keeps an unreadable folder from throwing.
        if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs a tool found on PATH; true when it exits with 0.
inline bool run_tool(const fs::path& tool, std::vector<std::string> args) {
    // The tool's path goes first, as the program to run; args is a copy, so the caller's list is
    // unchanged.
    args.insert(args.begin(), tool.string());
    ProcessResult r = run_process(args, {}, 120);
    if (r.exit_code != 0) ADD_FAILURE() << tool << " failed: " << r.err;
    return r.exit_code == 0;
}

// Expands to a declaration and an if, so it must stand as a statement of its own in the test body,
// where var stays usable afterwards. GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only that helper.
#define REQUIRE_TOOL(var, name)                                                        \
    const std::optional<std::filesystem::path> var = ::mirelda::test::find_tool(name); \
    if (!var) GTEST_SKIP() << name << " is not installed: case skipped"

// 8-bit RGB of one colour.
inline DecodedImage solid_rgb(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    // Widening w first makes the product std::size_t; in 32 bits, 65,536 × 65,536 would wrap to 0.
    img.pixels.resize(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
    }
    return img;
}

// 8-bit RGB with a pixel of its own at every place (for sizes up to 256).
inline DecodedImage pattern_rgb(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * w + x) * 3;
            // Red runs from 0 at the left edge to 255 at the right, green likewise from top to
            // bottom; with w = 4 the reds are 0, 85, 170 and 255. Up to 256 pixels a side each
            // step is at least 1, which keeps the pairs distinct. The inner test avoids dividing
            // by 0 for a side of 1.
            p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        }
    }
    return img;
}

// A picture of few colours: quadrants of red, green, blue and white.
inline DecodedImage quadrants(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{w} * h * 3);
    static constexpr std::array<std::array<std::uint8_t, 3>, 4> kColours = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Each half is 0 or 1, so the index is 0 to 3: top right is 1, green, and bottom left
            // is 2, blue. With an odd side the middle goes to the first half: for w = 5, x = 2
            // gives 4 / 5 = 0.
            const auto& c = kColours[(y * 2 / h) * 2 + (x * 2 / w)];
            std::copy(c.begin(), c.end(),
                      img.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * 3));
        }
    }
    return img;
}

// Copies the pixel bytes as they are, so the image must be Rgb8. The single newline after 255 is
// part of the format.
inline void write_ppm(const fs::path& file, const DecodedImage& rgb) {
    std::string out = "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(rgb.pixels.data()), rgb.pixels.size());
    write_file(file, out);
}

// A binary PPM as written by ImageMagick (maxval 255).
inline std::optional<DecodedImage> read_ppm(const fs::path& file) {
    const std::string bytes = read_file(file);
    std::size_t pos = 0;
    // Skips whitespace, then reads up to the next whitespace and leaves pos on it.
    auto token = [&]() {
        while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        return bytes.substr(start, pos - start);
    };
    if (token() != "P6") return std::nullopt;
    DecodedImage img;
    img.width = static_cast<std::uint32_t>(std::stoul(token()));
    img.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (token() != "255") return std::nullopt;
    // Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose value
    // happens to be that of a space or newline.
    ++pos;
    img.layout = PixelLayout::Rgb8;
    const std::size_t size = std::size_t{img.width} * img.height * 3;
    if (bytes.size() - pos < size) return std::nullopt;
    img.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return img;
}

// The pixel at (x, y) of an 8-bit image.
inline std::array<int, 4> pixel_at(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
    // Channels the image lacks keep these values, so an RGB pixel reads back with 255 in fourth
    // place.
    std::array<int, 4> out{0, 0, 0, 255};
    const unsigned ch = channel_count(img.layout);
    const std::uint8_t* p = img.pixels.data() + (std::size_t{y} * img.width + x) * ch;
    for (unsigned c = 0; c < ch; ++c) out[c] = p[c];
    return out;
}

// The largest difference between two 8-bit images of one size and layout.
inline int max_difference(const DecodedImage& a, const DecodedImage& b) {
    // Two bytes differ by at most 255, so 1000 exceeds any real difference and marks images that
    // cannot be compared.
    if (a.width != b.width || a.height != b.height || a.layout != b.layout) return 1000;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

// The mean is taken over channel bytes, not pixels: an RGB image off by 30 in red alone gives 10.
// Images of different shape give 1000, as in max_difference.
inline double mean_difference(const DecodedImage& a, const DecodedImage& b) {
    if (a.width != b.width || a.height != b.height || a.layout != b.layout) return 1000;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

// A TIFF structure with one directory holding one entry.
struct TiffEntry {
    // 274 is the Orientation tag; orientation_entry relies on this default.
    std::uint16_t tag = 274;
    std::uint16_t type = 3;  // SHORT
    // Counts values of the type, not bytes, and is written as given without a check against value.
    std::uint32_t count = 1;
    std::vector<std::uint8_t> value;  // in the block's byte order, padded to 4 inline
};

inline void put16(std::string& s, std::uint16_t v, bool big) {
    if (big) {
        s += static_cast<char>(v >> 8);
        s += static_cast<char>(v & 0xFF);
    } else {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    }
}
inline void put32(std::string& s, std::uint32_t v, bool big) {
    // The halves are swapped here and the bytes within each half by put16: 8 becomes 00 00 00 08
    // big-endian and 08 00 00 00 little-endian.
    put16(s, static_cast<std::uint16_t>(big ? v >> 16 : v & 0xFFFF), big);
    put16(s, static_cast<std::uint16_t>(big ? v & 0xFFFF : v >> 16), big);
}

// Values longer than 4 bytes are placed after the directory.
inline std::string tiff_block(const std::vector<TiffEntry>& entries, bool big = true) {
    std::string s = big ? "MM" : "II";
    put16(s, 42, big);
    // The directory starts right after the 8-byte header.
    put32(s, 8, big);
    put16(s, static_cast<std::uint16_t>(entries.size()), big);
    // Header, entry count, 12 bytes per entry and the 4-byte link to the next directory: 26 for
    // one entry, 38 for two.
    std::uint32_t extra_at = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::string extra;
    for (const TiffEntry& e : entries) {
        put16(s, e.tag, big);
        put16(s, e.type, big);
        put32(s, e.count, big);
        if (e.value.size() <= 4) {
            std::string v(e.value.begin(), e.value.end());
            // Short values sit at the start of the field in either byte order, so a big-endian
            // SHORT of 6 is 00 06 00 00.
            v.resize(4, '\0');
            s += v;
        } else {
            // Offsets count from the start of the block. With two entries of 8 bytes each, the
            // values land at 38 and 46.
            put32(s, extra_at + static_cast<std::uint32_t>(extra.size()), big);
            extra.append(e.value.begin(), e.value.end());
        }
    }
    put32(s, 0, big);  // no next directory
    return s + extra;
}

inline std::vector<std::uint8_t> be16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// An Orientation entry of `type` holding `value` (SHORT and LONG big-endian).
inline TiffEntry orientation_entry(std::uint16_t type, std::uint32_t value) {
    // The value bytes are big-endian, so the entry belongs in a block built with big set to true.
    // Types other than 1 to 4 leave value empty, which tiff_block writes as four zero bytes.
    TiffEntry e;
    e.type = type;
    if (type == 1) e.value = {static_cast<std::uint8_t>(value)};
    if (type == 3) e.value = be16(static_cast<std::uint16_t>(value));
    if (type == 4)
        e.value = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    // As ASCII the value is one digit and its closing NUL, hence a count of 2; it must lie between
    // 0 and 9.
    if (type == 2) e.value = {static_cast<std::uint8_t>('0' + value), 0};
    e.count = static_cast<std::uint32_t>(type == 2 ? 2 : 1);
    return e;
}

// The JPEG with an APP1 segment holding `payload` right after its SOI.
inline std::string with_app1(const std::string& jpeg, const std::string& payload) {
    std::string seg = "\xFF\xE1";
    // The segment length includes its own two bytes but not the marker: a payload of 32 bytes
    // gives 34. The 16-bit field limits the payload to 65,533 bytes.
    put16(seg, static_cast<std::uint16_t>(payload.size() + 2), true);
    return jpeg.substr(0, 2) + seg + payload + jpeg.substr(2);
}

inline std::string exif_payload(const std::string& tiff) {
    // The explicit length keeps the two NULs, at which a plain C string would end.
    return std::string("Exif\0\0", 6) + tiff;
}

inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // The bracket is all ones when the lowest bit is 1 and zero otherwise, so the polynomial
        // is applied only when a 1 is shifted out. This is the CRC-32 that PNG uses.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the CRC covers type and data. The type must be four
// characters; a chunk without data comes to 12 bytes.
inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(data.size()), true);
    std::string body = type + data;
    out += body;
    put32(out, crc32(body), true);
    return out;
}

}  // namespace mirelda::test
