// The decoded image every photo decoder returns: its size, its pixel layout
// and its samples row by row from the top, without gaps between rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelda {

// 16-bit and floating-point samples are stored in the machine's byte order.
enum class PixelLayout : std::uint8_t {
    Grey8,
    GreyAlpha8,
    Rgb8,
    Rgba8,
    Grey16,
    GreyAlpha16,
    Rgb16,
    Rgba16,
    Rgb32F,
    Rgba32F,
};

enum class SampleType : std::uint8_t { U8, U16, F32 };

constexpr unsigned channel_count(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey8:
        case PixelLayout::Grey16:
            return 1;
        case PixelLayout::GreyAlpha8:
        case PixelLayout::GreyAlpha16:
            return 2;
        case PixelLayout::Rgb8:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgb32F:
            return 3;
        case PixelLayout::Rgba8:
        case PixelLayout::Rgba16:
        case PixelLayout::Rgba32F:
            return 4;
    }
    return 0;
}

constexpr SampleType sample_type(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey8:
        case PixelLayout::GreyAlpha8:
        case PixelLayout::Rgb8:
        case PixelLayout::Rgba8:
            return SampleType::U8;
        case PixelLayout::Grey16:
        case PixelLayout::GreyAlpha16:
        case PixelLayout::Rgb16:
        case PixelLayout::Rgba16:
            return SampleType::U16;
        case PixelLayout::Rgb32F:
        case PixelLayout::Rgba32F:
            return SampleType::F32;
    }
    return SampleType::U8;
}

constexpr unsigned sample_size(SampleType type) {
    return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4;
}

constexpr unsigned bytes_per_pixel(PixelLayout layout) {
    return channel_count(layout) * sample_size(sample_type(layout));
}

// Grey layouts carry one colour channel; the others three.
constexpr bool is_colour(PixelLayout layout) {
    return channel_count(layout) >= 3;
}
constexpr bool has_alpha(PixelLayout layout) {
    return channel_count(layout) % 2 == 0;
}

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    std::vector<std::uint8_t> pixels;  // width × height × bytes_per_pixel(layout)

    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(layout); }
};

// What one decode may allocate in all: the picture it returns, the decoder's
// own buffers (libjpeg's whole-picture coefficients for a progressive file,
// libtiff's raster, libwebp's lossless pixels...) and, for the formats read
// whole, the file's bytes.  A decode whose need is larger fails as a damaged
// file does (decode_budget.h).
inline constexpr std::uint64_t kDecodeAllocationLimit = 536'870'912;

// True when width × height pixels of `layout` fit within kDecodeAllocationLimit
// (and both sides are at least 1): the picture alone, at its full size.
bool decoded_size_allowed(std::uint64_t width, std::uint64_t height, PixelLayout layout);

// Makes `buffer` (that of an earlier picture, whatever it holds) `size`
// long for a picture that will be written whole: one too small is let go
// first, so that its old contents are not copied into the new one.
template <typename T>
void reuse_buffer(std::vector<T>& buffer, std::size_t size) {
    if (buffer.capacity() < size) std::vector<T>().swap(buffer);
    buffer.resize(size);
}

// The image as 8-bit RGB: grey becomes three equal channels, alpha is
// dropped, 16-bit and floating-point samples are scaled to 0..255.
DecodedImage to_rgb8(const DecodedImage& image);

}  // namespace mirelda
