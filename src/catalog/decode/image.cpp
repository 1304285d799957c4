/*
 * Converts decoded pictures to 8-bit RGB and checks picture sizes against the allocation limit;
 * to_rgb8 takes each output channel from to_byte, which scales one sample by the layout's sample
 * type.
 */
#include "catalog/decode/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirelda {
namespace {

std::uint8_t to_byte(const DecodedImage& img, std::size_t sample) {
    switch (sample_type(img.layout)) {
        case SampleType::U8:
            return img.pixels[sample];
        case SampleType::U16: {
            std::uint16_t v;
            std::memcpy(&v, img.pixels.data() + sample * 2, 2);
            // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives
            // 255.
            return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
        }
        case SampleType::F32: {
            float v;
            std::memcpy(&v, img.pixels.data() + sample * 4, 4);
            if (!(v > 0.0f)) return 0;  // also NaN
            // The cap comes before the cast, since a float beyond the byte's range has no defined
            // conversion; 1.5 and infinity give 255.
            return static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
        }
    }
    return 0;
}

}  // namespace

DecodedImage to_rgb8(const DecodedImage& img) {
    DecodedImage out;
    out.width = img.width;
    out.height = img.height;
    out.layout = PixelLayout::Rgb8;
    const std::size_t pixels = std::size_t{img.width} * img.height;
    out.pixels.resize(pixels * 3);
    const unsigned channels = channel_count(img.layout);
    const bool colour = is_colour(img.layout);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t base = i * channels;
        // Grey repeats its sample 0; alpha is never reached, as it follows the colour channels.
        for (unsigned c = 0; c < 3; ++c) out.pixels[i * 3 + c] = to_byte(img, base + (colour ? c : 0));
    }
    return out;
}

bool decoded_size_allowed(std::uint64_t width, std::uint64_t height, PixelLayout layout) {
    if (width == 0 || height == 0 || width > 0xFFFF'FFFFu || height > 0xFFFF'FFFFu) return false;
    // width × height fits in 64 bits here; the limit is checked before the multiplication by the pixel size.
    std::uint64_t pixels = width * height;
    // For Rgba8 the quotient is 134,217,728 pixels, so 16384 × 8192 just passes.
    return pixels <= kDecodeAllocationLimit / bytes_per_pixel(layout);
}

}  // namespace mirelda
