// The eight EXIF orientations as pixel moves.  Each output pixel (x, y) takes
// the input pixel that the orientation puts there; pixels are copied whole
// (all channels and sample sizes alike), never recomputed.
#include <cstring>

#include "catalog/decode/decode.h"

namespace mirelda {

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

    if (orientation == 3 || orientation == 4) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = src + std::size_t{h - 1 - y} * w * bpp;
            std::uint8_t* o = dst + std::size_t{y} * w * bpp;
            if (orientation == 4) {
                std::memcpy(o, row, std::size_t{w} * bpp);
            } else {
                for (std::uint32_t x = 0; x < w; ++x)
                    std::memcpy(o + std::size_t{x} * bpp, row + std::size_t{w - 1 - x} * bpp, bpp);
            }
        }
        return out;
    }
    if (orientation == 2) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = src + std::size_t{y} * w * bpp;
            std::uint8_t* o = dst + std::size_t{y} * w * bpp;
            for (std::uint32_t x = 0; x < w; ++x)
                std::memcpy(o + std::size_t{x} * bpp, row + std::size_t{w - 1 - x} * bpp, bpp);
        }
        return out;
    }

    // 5 to 8: output is h wide and w high; output (x, y) reads input (sx, sy).
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* o = dst + std::size_t{y} * out.width * bpp;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t sx = 0, sy = 0;
            switch (orientation) {
                case 5:  // transpose
                    sx = y;
                    sy = x;
                    break;
                case 6:  // 90 degrees clockwise: the left column becomes the top row
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:  // transverse
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                default:  // 8: 270 degrees clockwise
                    sx = w - 1 - y;
                    sy = x;
                    break;
            }
            std::memcpy(o + std::size_t{x} * bpp, src + (std::size_t{sy} * w + sx) * bpp, bpp);
        }
    }
    return out;
}

}  // namespace mirelda
