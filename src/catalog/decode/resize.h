// Resizing of decoded images with the triangle filter, and the size a picture
// takes when fitted into a square box.
#pragma once

#include <cstdint>

#include "catalog/decode/image.h"

namespace mirelda {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size of a width × height picture scaled by the smaller of box ÷ width
// and box ÷ height, each side rounded to the nearest whole number (halves
// away from zero) and at least 1.  Both sides must be at least 1.
ImageSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// Resizes to exactly width × height (both at least 1) in the image's own
// layout: separable, first the rows then the columns, 32-bit floating-point
// intermediate values, the result rounded to nearest and clamped to the range
// of the samples.  The visual hash depends on every detail of this: stored
// hashes are compared across runs.
DecodedImage resize_triangle(const DecodedImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace mirelda
