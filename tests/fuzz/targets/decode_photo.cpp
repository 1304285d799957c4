// One photo decoder through decode_photo: the input written as a file of the
// extension this target is built for (MIRELDA_FUZZ_EXTENSION), its header
// size, the decode, and the EXIF turn of what it decoded; for JPEG also the
// shrink-on-load decode for a thumbnail box and the row-by-row decode of the
// visual hash.  As libvips' fuzzers do, inputs above a few megabytes and
// pictures above a pixel budget are left out, so that each run stays fast.
#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "support/fuzz_input.h"

#ifndef MIRELDA_FUZZ_EXTENSION
#error "MIRELDA_FUZZ_EXTENSION names the format of the target"
#endif

namespace {

using namespace mirelda;

constexpr std::string_view kExtension = MIRELDA_FUZZ_EXTENSION;
constexpr std::size_t kMaxInput = 4u << 20;
constexpr std::uint64_t kPixelBudget = 1u << 20;

// HEIF has no header reader of ours: the primary image's size as libheif
// reads it, 0 when it cannot.
std::uint64_t heif_pixels(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx ||
        heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr).code != heif_error_Ok)
        return 0;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok) return 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(heif_image_handle_get_width(handle)) *
                                 static_cast<std::uint64_t>(heif_image_handle_get_height(handle));
    heif_image_handle_release(handle);
    return pixels;
}

class CountingSink : public RowSink {
  public:
    bool start(std::uint32_t width, std::uint32_t, PixelLayout) override {
        width_ = width;
        return true;
    }
    void add_row(const std::uint8_t* row) override {
        if (width_ > 0) sum_ += row[0] + row[width_ - 1];
    }

  private:
    std::uint32_t width_ = 0;
    unsigned sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const std::filesystem::path file =
        fuzz::write_input_file("photo." + std::string(kExtension), {data, size});
    const bool heif = kExtension == "heic";
    const ImageSize header = image_header_size(file);
    const std::uint64_t pixels =
        heif ? heif_pixels(data, size) : std::uint64_t{header.width} * std::uint64_t{header.height};
    if (pixels == 0 || pixels > kPixelBudget) return 0;

    Result<DecodedImage> image = decode_photo(file);
    if (image) {
        if (image->width == 0 || image->height == 0) __builtin_trap();
        if (!heif) (void)apply_exif_orientation(std::move(image.value()), read_exif_orientation(file));
    }
    if (kExtension == "jpg") {
        (void)decode_photo_for_box(file, 256);
        CountingSink sink;
        (void)decode_jpeg_rows(file, sink);
    }
    return 0;
}
