// Photos for the library scan and duplicates tests, written in the process
// by the program's own JPEG encoder: a 9 × 8 grid of grey levels drawn from
// a seed, so that two seeds give visual hashes far apart and one seed at two
// sizes gives two similar photos.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "catalog/decode/image.h"
#include "catalog/thumbs.h"
#include "support/test_env.h"

namespace mirelda::test {

inline DecodedImage grid_picture(unsigned seed, std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(seed);
    std::uint8_t cells[8][9];
    for (auto& row : cells)
        for (auto& cell : row) cell = static_cast<std::uint8_t>(random() % 256);
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t v = cells[y * 8 / h][x * 9 / w];
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * w + x) * 3;
            p[0] = p[1] = p[2] = v;
        }
    }
    return img;
}

// Writes the photo of `seed` as a JPEG at `file` (its folders made first).
inline void write_photo(const std::filesystem::path& file, unsigned seed, std::uint32_t w = 72,
                        std::uint32_t h = 64) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(write_jpeg(grid_picture(seed, w, h), file, 90)) << file;
}

}  // namespace mirelda::test
