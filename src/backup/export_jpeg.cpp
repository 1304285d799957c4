/*
 * Turns one photo into the bytes of a smaller JPEG, held in memory. The decoded, upright image
 * gets its target size from export_size, is resampled only if that size differs from its own, and
 * is then encoded as RGB. The outcome tells the caller whether to write the bytes, copy the source
 * as it is or write nothing. The file name is built separately, with no look at what the
 * destination already holds.
 */
#include "backup/export_jpeg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/image.h"

namespace mirelda {

ImageSize export_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longer = std::max(width, height);
    if (longer <= kExportLongestSide) return {width, height};
    const float scale = static_cast<float>(kExportLongestSide) / static_cast<float>(longer);
    auto side = [scale](std::uint32_t v) {
        const float r = std::round(static_cast<float>(v) * scale);
        // A 20000 × 5 strip is scaled by 0.08, so its short side becomes 0.4 and rounds to 0;
        // raised to 1, it still gives a valid image.
        if (r < 1.0f) return std::uint32_t{1};
        if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(r);
    };
    return {side(width), side(height)};
}

std::string export_jpeg_name(std::string_view name, std::int64_t id) {
    if (name.empty()) return std::to_string(id) + ".jpg";
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    return std::string(stem) + ".jpg";
}

CompressedPhoto compress_photo(const std::filesystem::path& source) {
    Result<DecodedImage> image = open_photo_upright(source);
    if (!image.ok()) return {CompressedPhoto::Outcome::NotDecoded, {}};
    const ImageSize size = export_size(image->width, image->height);
    if (size.width != image->width || size.height != image->height)
        image = resize_triangle(image.value(), size.width, size.height);
    std::optional<std::string> jpeg = image->layout == PixelLayout::Rgb8
                                          ? encode_jpeg_rgb8(image.value(), kExportQuality)
                                          : encode_jpeg_rgb8(to_rgb8(image.value()), kExportQuality);
    if (!jpeg) return {CompressedPhoto::Outcome::Failed, {}};
    return {CompressedPhoto::Outcome::Encoded, std::move(*jpeg)};
}

}  // namespace mirelda
