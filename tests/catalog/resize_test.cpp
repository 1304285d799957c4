#include "catalog/decode/resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "triangle_reference.h"

// The reference below is written in single precision as the filter reads; no
// fused multiply-add may round it differently.
#pragma GCC optimize("fp-contract=off")

namespace mirelda {
namespace {

using test::reference_line;

float sample_at(const DecodedImage& img, std::size_t i) {
    switch (sample_type(img.layout)) {
        case SampleType::U8:
            return static_cast<float>(img.pixels[i]);
        case SampleType::U16: {
            std::uint16_t v;
            std::memcpy(&v, img.pixels.data() + 2 * i, 2);
            return static_cast<float>(v);
        }
        case SampleType::F32: {
            float v;
            std::memcpy(&v, img.pixels.data() + 4 * i, 4);
            return v;
        }
    }
    return 0.0f;
}

// The whole picture resized through a full intermediate picture: every
// column to the new height, then every row to the new width, each channel on
// its own; rounded (halves away from zero) and clamped at the end.
std::vector<float> reference_resize(const DecodedImage& img, std::uint32_t width, std::uint32_t height) {
    const unsigned ch = channel_count(img.layout);
    std::vector<float> mid(std::size_t{height} * img.width * ch);
    for (std::uint32_t x = 0; x < img.width; ++x) {
        for (unsigned c = 0; c < ch; ++c) {
            std::vector<float> column(img.height);
            for (std::uint32_t y = 0; y < img.height; ++y)
                column[y] = sample_at(img, (std::size_t{y} * img.width + x) * ch + c);
            const std::vector<float> rows = reference_line(column, height);
            for (std::uint32_t y = 0; y < height; ++y)
                mid[(std::size_t{y} * img.width + x) * ch + c] = rows[y];
        }
    }
    const SampleType type = sample_type(img.layout);
    const float top = type == SampleType::U8 ? 255.0f : type == SampleType::U16 ? 65535.0f : 1.0f;
    std::vector<float> out(std::size_t{width} * height * ch);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (unsigned c = 0; c < ch; ++c) {
            std::vector<float> row(img.width);
            for (std::uint32_t x = 0; x < img.width; ++x)
                row[x] = mid[(std::size_t{y} * img.width + x) * ch + c];
            const std::vector<float> cols = reference_line(row, width);
            for (std::uint32_t x = 0; x < width; ++x) {
                const float v = type == SampleType::F32 ? cols[x] : std::round(cols[x]);
                out[(std::size_t{y} * width + x) * ch + c] = std::min(std::max(v, 0.0f), top);
            }
        }
    }
    return out;
}

// Content from smooth gradients to noise, over the whole range of the layout
// (and a little beyond it for floating-point samples).
DecodedImage picture(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint32_t seed) {
    DecodedImage img;
    img.width = width;
    img.height = height;
    img.layout = layout;
    const unsigned ch = channel_count(layout);
    const std::size_t count = std::size_t{width} * height * ch;
    img.pixels.resize(count * sample_size(sample_type(layout)));
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t pixel = i / ch;
        const std::uint32_t x = static_cast<std::uint32_t>(pixel % width),
                            y = static_cast<std::uint32_t>(pixel / width);
        // Noise in the top half, a gradient below.
        const double unit = y < height / 2
                                ? (state >> 8) / 16777216.0
                                : (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2;
        switch (sample_type(layout)) {
            case SampleType::U8:
                img.pixels[i] = static_cast<std::uint8_t>(unit * 255.999);
                break;
            case SampleType::U16: {
                const auto v = static_cast<std::uint16_t>(unit * 65535.999);
                std::memcpy(img.pixels.data() + 2 * i, &v, 2);
                break;
            }
            case SampleType::F32: {
                const auto v = static_cast<float>(unit * 1.2 - 0.1);
                std::memcpy(img.pixels.data() + 4 * i, &v, 4);
                break;
            }
        }
    }
    return img;
}

struct Case {
    const char* what;
    std::uint32_t w0, h0, w, h;
};

constexpr Case kCases[] = {
    {"enlarged", 10, 7, 23, 19},
    {"enlarged in one direction only", 40, 3, 40, 11},
    {"slightly smaller, as the pre-scale of a 1350 square", 1350, 1350, 1280, 1280},
    {"halved, as a pre-scaled photo for the detector", 1280, 960, 640, 480},
    {"halved, odd sides", 1281, 11, 1280, 10},
    {"odd ratios", 997, 13, 331, 29},
    {"odd ratios, taller than wide", 37, 1001, 5, 263},
    {"to the visual hash's miniature", 640, 480, 9, 8},
    {"to one pixel", 70, 50, 1, 1},
    {"from one pixel", 1, 1, 5, 3},
    {"from one row", 9, 1, 4, 6},
    {"from one column", 1, 9, 3, 2},
    {"to one column", 64, 17, 1, 17},
    {"the same size", 33, 21, 33, 21},
    {"non-square, narrower and taller", 300, 200, 120, 400},
};

constexpr PixelLayout kLayouts[] = {PixelLayout::Grey8,  PixelLayout::GreyAlpha8, PixelLayout::Rgb8,
                                    PixelLayout::Rgba8,  PixelLayout::Rgb16,      PixelLayout::Grey16,
                                    PixelLayout::Rgb32F, PixelLayout::Rgba32F};

// Every layout, every case: the resizer gives the reference's samples, bit
// for bit (the visual hash depends on them).
TEST(TriangleResize, SamplesOfTheStraightforwardReference) {
    std::uint32_t seed = 1;
    for (const Case& c : kCases) {
        for (const PixelLayout layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << c.what << ": " << c.w0 << "x" << c.h0 << " to " << c.w << "x"
                                            << c.h << ", layout " << int(layout));
            const DecodedImage img = picture(c.w0, c.h0, layout, seed++);
            const DecodedImage ours = resize_triangle(img, c.w, c.h);
            ASSERT_EQ(ours.width, c.w);
            ASSERT_EQ(ours.height, c.h);
            ASSERT_EQ(ours.layout, layout);
            const std::vector<float> theirs = reference_resize(img, c.w, c.h);
            ASSERT_EQ(ours.pixels.size(), theirs.size() * sample_size(sample_type(layout)));
            std::size_t differ = 0, first = 0;
            for (std::size_t i = 0; i < theirs.size(); ++i) {
                const float mine = sample_at(ours, i);
                if (mine != theirs[i] && differ++ == 0) first = i;
            }
            EXPECT_EQ(differ, 0u) << "first at sample " << first << ": " << sample_at(ours, first)
                                  << " against " << theirs[first];
        }
    }
}

// Rows added one at a time: a picture cut short ends with the rows it has,
// and rows added after the last are ignored.
TEST(TriangleResize, RowsAddedOneAtATime) {
    const DecodedImage img = picture(50, 40, PixelLayout::Rgb8, 7);
    TriangleResizer whole(50, 40, PixelLayout::Rgb8, 20, 16);
    for (std::uint32_t y = 0; y < 40; ++y)
        whole.add_row(img.pixels.data() + std::size_t{y} * img.row_bytes());
    whole.add_row(img.pixels.data());  // one too many
    EXPECT_EQ(whole.rows_added(), 40u);
    EXPECT_EQ(whole.finish().pixels, resize_triangle(img, 20, 16).pixels);

    // The first 20 rows only: the top half of the output is that of the whole
    // picture, the rows past the input are black.
    TriangleResizer half(50, 40, PixelLayout::Rgb8, 20, 16);
    for (std::uint32_t y = 0; y < 20; ++y) half.add_row(img.pixels.data() + std::size_t{y} * img.row_bytes());
    const DecodedImage cut = half.finish();
    const DecodedImage full = resize_triangle(img, 20, 16);
    const std::size_t row = cut.row_bytes();
    EXPECT_TRUE(std::equal(cut.pixels.begin(), cut.pixels.begin() + 7 * row, full.pixels.begin()));
    EXPECT_TRUE(
        std::all_of(cut.pixels.begin() + 9 * row, cut.pixels.end(), [](std::uint8_t v) { return v == 0; }));

    // Every row of a picture cut short, also those that had some of their
    // inputs, is that of the picture whose missing rows are black: with few
    // vertical taps (the input rows kept) and with many (the sums kept).
    DecodedImage black_after = img;
    std::fill(black_after.pixels.begin() + 20 * img.row_bytes(), black_after.pixels.end(), std::uint8_t{0});
    for (const std::uint32_t height : {16u, 3u}) {
        SCOPED_TRACE(testing::Message() << "to 20x" << height);
        TriangleResizer part(50, 40, PixelLayout::Rgb8, 20, height);
        for (std::uint32_t y = 0; y < 20; ++y)
            part.add_row(img.pixels.data() + std::size_t{y} * img.row_bytes());
        EXPECT_EQ(part.finish().pixels, resize_triangle(black_after, 20, height).pixels);
    }
}

// Made in the buffer of an earlier picture (larger, smaller, of another
// layout, full of other values): the same samples as in a new one, also for
// a picture cut short, whose rows past its input are black.
TEST(TriangleResize, MadeInTheBufferOfAnEarlierPicture) {
    std::uint32_t seed = 40;
    for (const Case& c : kCases) {
        for (const PixelLayout layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << c.what << ", layout " << int(layout));
            const DecodedImage img = picture(c.w0, c.h0, layout, seed++);
            const DecodedImage fresh = resize_triangle(img, c.w, c.h);
            for (const std::size_t earlier : {std::size_t{0}, fresh.pixels.size() / 2 + 1,
                                              fresh.pixels.size(), fresh.pixels.size() * 3 + 7}) {
                const DecodedImage reused =
                    resize_triangle(img, c.w, c.h, std::vector<std::uint8_t>(earlier, 0xA5));
                EXPECT_EQ(reused.pixels, fresh.pixels) << "earlier buffer of " << earlier << " bytes";
            }
        }
    }
    const DecodedImage img = picture(50, 40, PixelLayout::Rgb8, 7);
    for (const std::uint32_t rows : {0u, 1u, 20u}) {
        SCOPED_TRACE(testing::Message() << rows << " rows");
        TriangleResizer fresh(50, 40, PixelLayout::Rgb8, 20, 16);
        TriangleResizer reused(50, 40, PixelLayout::Rgb8, 20, 16, std::vector<std::uint8_t>(5000, 0xA5));
        for (std::uint32_t y = 0; y < rows; ++y) {
            fresh.add_row(img.pixels.data() + std::size_t{y} * img.row_bytes());
            reused.add_row(img.pixels.data() + std::size_t{y} * img.row_bytes());
        }
        const DecodedImage a = fresh.finish(), b = reused.finish();
        EXPECT_EQ(a.pixels, b.pixels);
        const std::size_t black_from = rows == 0 ? 0 : rows == 1 ? 2 : 9;
        EXPECT_TRUE(std::all_of(a.pixels.begin() + static_cast<std::ptrdiff_t>(black_from * a.row_bytes()),
                                a.pixels.end(), [](std::uint8_t v) { return v == 0; }));
    }
}

}  // namespace
}  // namespace mirelda
