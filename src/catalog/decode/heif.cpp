// HEIC and HEIF through libheif: the primary image as 8-bit RGB with the
// container's crop, rotation and mirror applied, decoded on the calling thread.
// libheif's own size limit is per side, so the pixel limit is checked here.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"

namespace mirelda {
namespace {

AppError heif_failure(std::string_view reason) {
    return decode_error(kHeifDecoder, reason);
}
// libheif's own message for its error.
AppError heif_failure(const heif_error& error) {
    return heif_failure(error.message != nullptr && *error.message != '\0' ? std::string_view(error.message)
                                                                           : decode_reason::kDamaged);
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(const heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

Result<void> within_limit(int width, int height) {
    if (width <= 0 || height <= 0) return heif_failure(decode_reason::kDamaged);
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kHeifPixelLimit)
        return heif_failure("au-delà de la limite de pixels");
    return ok();
}

// What decoding the primary image allocates besides the file's bytes, by its
// header: the coded planes (taken as full-size chroma, the most they can be,
// with alpha) beside the 8-bit RGB libheif converts them into, then that RGB
// beside our copy of it.
std::uint64_t decode_need(const heif_image_handle* handle) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(heif_image_handle_get_width(handle)) *
                                 static_cast<std::uint64_t>(heif_image_handle_get_height(handle));
    const std::uint64_t sample = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
    const std::uint64_t planes = (heif_image_handle_has_alpha_channel(handle) != 0 ? 4 : 3) * sample;
    return pixels * (3 + std::max<std::uint64_t>(planes, 3));
}

}  // namespace

Result<DecodedImage> decode_heif_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease) {
    if (bytes.empty()) return heif_failure(decode_reason::kTruncated);
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx) return heif_failure(decode_reason::kNoMemory);
    // 0 is libheif's value for "no worker threads: decode on the caller's thread".
    heif_context_set_max_decoding_threads(ctx.get(), 0);
    if (heif_error e =
            heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
        e.code != heif_error_Ok)
        return heif_failure(e);
    heif_image_handle* raw_handle = nullptr;
    if (heif_error e = heif_context_get_primary_image_handle(ctx.get(), &raw_handle); e.code != heif_error_Ok)
        return heif_failure(e);
    std::unique_ptr<const heif_image_handle, HandleRelease> handle(raw_handle);
    TRY(within_limit(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())));
    if (!reserve_decode_memory(lease, bytes.size() + decode_need(handle.get())))
        return heif_failure(decode_reason::kOverBudget);

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return heif_failure(decode_reason::kNoMemory);
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 0;
    heif_image* raw_image = nullptr;
    if (heif_error e = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                         heif_chroma_interleaved_RGB, options.get());
        e.code != heif_error_Ok)
        return heif_failure(e);
    std::unique_ptr<const heif_image, ImageRelease> image(raw_image);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    TRY(within_limit(width, height));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The buffer holds stride × height bytes; each row needs width × 3 of them.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    if (plane == nullptr || stride < 0 || static_cast<std::size_t>(stride) < row)
        return heif_failure(decode_reason::kDamaged);

    DecodedImage out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.layout = PixelLayout::Rgb8;
    out.pixels.resize(row * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + y * row, plane + std::size_t{y} * static_cast<std::size_t>(stride),
                    row);
    return out;
}

}  // namespace mirelda
