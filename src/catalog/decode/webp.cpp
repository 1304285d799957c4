// WebP through libwebp: a still picture as 8-bit RGB, or RGBA when it has
// alpha; an animation gives its first frame on the canvas, as RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "catalog/decode/formats.h"

namespace mirelda {
namespace {

struct AnimDelete {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

std::optional<DecodedImage> first_frame(std::span<const std::uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) return std::nullopt;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDelete> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return std::nullopt;
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder.get(), &info) == 0) return std::nullopt;
    if (!decoded_size_allowed(info.canvas_width, info.canvas_height, PixelLayout::Rgba8)) return std::nullopt;
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) == 0 || frame == nullptr)
        return std::nullopt;
    DecodedImage img;
    img.width = info.canvas_width;
    img.height = info.canvas_height;
    img.layout = PixelLayout::Rgba8;
    img.pixels.assign(frame, frame + img.row_bytes() * img.height);
    return img;
}

}  // namespace

std::optional<ImageSize> webp_bytes_size(std::span<const std::uint8_t> head) {
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
    // An extended file names its canvas before any chunk that may be cut off
    // at the end of `head`; libwebp then gives the size with "not enough data".
    if (status != VP8_STATUS_OK && status != VP8_STATUS_NOT_ENOUGH_DATA) return std::nullopt;
    if (features.width <= 0 || features.height <= 0) return std::nullopt;
    return ImageSize{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

std::optional<DecodedImage> decode_webp_bytes(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    if (features.has_animation != 0) return first_frame(bytes);
    if (features.width <= 0 || features.height <= 0) return std::nullopt;

    DecodedImage img;
    img.width = static_cast<std::uint32_t>(features.width);
    img.height = static_cast<std::uint32_t>(features.height);
    img.layout = features.has_alpha != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (!decoded_size_allowed(img.width, img.height, img.layout)) return std::nullopt;
    img.pixels.resize(img.row_bytes() * img.height);
    const int stride = static_cast<int>(img.row_bytes());
    std::uint8_t* done =
        img.layout == PixelLayout::Rgba8
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride);
    if (done == nullptr) return std::nullopt;
    return img;
}

}  // namespace mirelda
