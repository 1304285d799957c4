// The eight EXIF orientations as pixel moves.  Each output pixel (x, y) takes
// the input pixel that the orientation puts there; pixels are copied whole
// (all channels and sample sizes alike), never recomputed.
#include <cstddef>
#include <cstring>

#include "catalog/decode/decode.h"

namespace mirelda {
namespace {

// One row of the output: `count` pixels of `bpp` bytes, the first at byte
// `first` of the input, each next one `step` bytes further on.  The pixel
// size is a constant, so that the copy of a pixel is a move or two.
template <std::size_t bpp>
void gather_row(const std::uint8_t* in, std::ptrdiff_t first, std::ptrdiff_t step, std::uint32_t count,
                std::uint8_t* out) {
    for (std::uint32_t x = 0; x < count; ++x)
        std::memcpy(out + std::size_t{x} * bpp, in + (first + static_cast<std::ptrdiff_t>(x) * step), bpp);
}

void gather_row(std::size_t bpp, const std::uint8_t* in, std::ptrdiff_t first, std::ptrdiff_t step,
                std::uint32_t count, std::uint8_t* out) {
    switch (bpp) {
        case 1:
            return gather_row<1>(in, first, step, count, out);
        case 2:
            return gather_row<2>(in, first, step, count, out);
        case 3:
            return gather_row<3>(in, first, step, count, out);
        case 4:
            return gather_row<4>(in, first, step, count, out);
        case 6:
            return gather_row<6>(in, first, step, count, out);
        case 8:
            return gather_row<8>(in, first, step, count, out);
        case 12:
            return gather_row<12>(in, first, step, count, out);
        default:
            return gather_row<16>(in, first, step, count, out);
    }
}

}  // namespace

DecodedImage apply_exif_orientation(DecodedImage image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const std::size_t bpp = bytes_per_pixel(image.layout);
    const std::uint32_t w = image.width, h = image.height;
    const bool swap = orientation >= 5;

    DecodedImage out;
    out.layout = image.layout;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.pixels.resize(image.pixels.size());
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    const auto in_row = static_cast<std::ptrdiff_t>(std::size_t{w} * bpp);
    const auto pixel = static_cast<std::ptrdiff_t>(bpp);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * bpp);
    };

    // Output row y, pixel x takes the input pixel that the orientation puts
    // there; along a row that input moves by a fixed step.
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* o = dst + std::size_t{y} * out.width * bpp;
        switch (orientation) {
            case 2:  // mirrored: the row read from its end
                gather_row(bpp, src, at(w - 1, y), -pixel, out.width, o);
                break;
            case 3:  // 180 degrees: the last row first, from its end
                gather_row(bpp, src, at(w - 1, h - 1 - y), -pixel, out.width, o);
                break;
            case 4:  // flipped: the last row first
                std::memcpy(o, src + at(0, h - 1 - y), std::size_t{w} * bpp);
                break;
            case 5:  // transpose: (x, y) reads (y, x)
                gather_row(bpp, src, at(y, 0), in_row, out.width, o);
                break;
            case 6:  // 90 degrees clockwise: (x, y) reads (y, h - 1 - x)
                gather_row(bpp, src, at(y, h - 1), -in_row, out.width, o);
                break;
            case 7:  // transverse: (x, y) reads (w - 1 - y, h - 1 - x)
                gather_row(bpp, src, at(w - 1 - y, h - 1), -in_row, out.width, o);
                break;
            default:  // 8, 270 degrees clockwise: (x, y) reads (w - 1 - y, x)
                gather_row(bpp, src, at(w - 1 - y, 0), in_row, out.width, o);
                break;
        }
    }
    return out;
}

}  // namespace mirelda
