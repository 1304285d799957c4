#include "catalog/decode/image.h"

namespace mirelda {

bool decoded_size_allowed(std::uint64_t width, std::uint64_t height, PixelLayout layout) {
    if (width == 0 || height == 0 || width > 0xFFFF'FFFFu || height > 0xFFFF'FFFFu) return false;
    // width × height fits in 64 bits here; the limit is checked before the multiplication by the pixel size.
    std::uint64_t pixels = width * height;
    return pixels <= kDecodeAllocationLimit / bytes_per_pixel(layout);
}

}  // namespace mirelda
