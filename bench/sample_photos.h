// What the benchmarks share: distinct generated photos with detail at every
// scale (a gradient whose direction and colours change with the photo's
// number), and the quoting of a path for the shell that runs the reference
// tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "catalog/decode/image.h"

namespace mirelda::bench {

// An 8-bit RGB image of that size for paint_sample_photo.
inline DecodedImage sample_canvas(std::uint32_t width, std::uint32_t height) {
    DecodedImage img;
    img.width = width;
    img.height = height;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{width} * height * 3);
    return img;
}

// Paints photo number `i` over `img`, an 8-bit RGB image of any size.
inline void paint_sample_photo(DecodedImage& img, int i) {
    const std::uint32_t seed = static_cast<std::uint32_t>(i) * 2654435761u;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::uint8_t* row = img.pixels.data() + std::size_t{y} * img.width * 3;
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint32_t v =
                (x * ((seed >> 3) % 7 + 1) + y * ((seed >> 9) % 5 + 1) + (x ^ y) * (i % 3)) ^ seed;
            row[3 * x] = static_cast<std::uint8_t>(v);
            row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>((x + y + seed) >> 4);
        }
    }
}

inline std::string shell_quote(const std::filesystem::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace mirelda::bench
