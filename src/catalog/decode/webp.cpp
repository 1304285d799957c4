// WebP through libwebp: a still picture as 8-bit RGB, or RGBA when it has
// alpha; an animation gives its first frame on the canvas, as RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"

namespace mirelda {
namespace {

AppError webp_error(std::string_view reason) {
    return decode_error(kWebpDecoder, reason);
}

// libwebp gives a status code only; its meaning in our words.
AppError status_error(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return webp_error(decode_reason::kTruncated);
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return webp_error(decode_reason::kUnsupported);
        case VP8_STATUS_OUT_OF_MEMORY:
            return webp_error(decode_reason::kNoMemory);
        default:
            return webp_error(decode_reason::kDamaged);
    }
}

struct AnimDelete {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Rows of the picture's width that the lossy decoder keeps for its filters.
constexpr std::uint64_t kWorkingRows = 64;

// What decoding a still picture allocates besides the file's bytes: the
// picture, libwebp's rows and, for a lossless picture, the whole picture in
// libwebp's own 32-bit pixels (a lossy one's lossless alpha plane, one byte a
// pixel).
std::uint64_t still_need(const WebPBitstreamFeatures& f, PixelLayout layout) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height);
    std::uint64_t need =
        pixels * bytes_per_pixel(layout) + kWorkingRows * static_cast<std::uint64_t>(f.width) * 4;
    if (f.format == 2) {
        need += pixels * 4;
    } else if (f.has_alpha != 0) {
        need += pixels;
    }
    return need;
}

// The animation decoder says only that it failed: its damaged data and a
// file cut short are alike to it.
Result<DecodedImage> first_frame(std::span<const std::uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) return webp_error("version de libwebp incompatible");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDelete> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return webp_error(decode_reason::kDamaged);
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder.get(), &info) == 0) return webp_error(decode_reason::kDamaged);
    if (!decoded_size_allowed(info.canvas_width, info.canvas_height, PixelLayout::Rgba8))
        return webp_error(decode_reason::kOverBudget);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) == 0 || frame == nullptr)
        return webp_error(decode_reason::kDamaged);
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

Result<DecodedImage> decode_webp_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease) {
    // libwebp takes no bytes as a wrong argument.
    if (bytes.empty()) return webp_error(decode_reason::kTruncated);
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return webp_error("version de libwebp incompatible");
    const WebPBitstreamFeatures& features = config.input;
    if (VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
        status != VP8_STATUS_OK)
        return status_error(status);
    if (features.width <= 0 || features.height <= 0) return webp_error(decode_reason::kDamaged);
    if (features.has_animation != 0) {
        // The canvas the header names, checked before the animation decoder
        // allocates its two canvases; with the frame decoded in libwebp's
        // 32-bit pixels and our copy, four canvases of RGBA beside the file.
        const auto w = static_cast<std::uint64_t>(features.width),
                   h = static_cast<std::uint64_t>(features.height);
        if (!decoded_size_allowed(w, h, PixelLayout::Rgba8) ||
            !reserve_decode_memory(lease, bytes.size() + 4 * (w * h * 4)))
            return webp_error(decode_reason::kOverBudget);
        return first_frame(bytes);
    }

    DecodedImage img;
    img.width = static_cast<std::uint32_t>(features.width);
    img.height = static_cast<std::uint32_t>(features.height);
    img.layout = features.has_alpha != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    if (!decoded_size_allowed(img.width, img.height, img.layout) ||
        !reserve_decode_memory(lease, bytes.size() + still_need(features, img.layout)))
        return webp_error(decode_reason::kOverBudget);
    img.pixels.resize(img.row_bytes() * img.height);
    // Decoded straight into our buffer, as WebPDecodeRGBInto does, with the
    // status that says why a decode failed.
    WebPDecBuffer& out = config.output;
    out.colorspace = img.layout == PixelLayout::Rgba8 ? MODE_RGBA : MODE_RGB;
    out.is_external_memory = 1;
    out.u.RGBA.rgba = img.pixels.data();
    out.u.RGBA.stride = static_cast<int>(img.row_bytes());
    out.u.RGBA.size = img.pixels.size();
    if (VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config); status != VP8_STATUS_OK)
        return status_error(status);
    return img;
}

}  // namespace mirelda
