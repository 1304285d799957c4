// The decoders of each photo format, called by decode_photo and the
// thumbnail maker.  Each fails with the error of decode_error.h, naming its
// decoder and the reason, and never prints.  Once it has read its header,
// each estimates what its decode will allocate in all (the picture, its own
// buffers, the file's bytes when the file is read whole), refuses a need
// above kDecodeAllocationLimit, and takes that share of the process's decode
// budget into the caller's lease before allocating (decode_budget.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/decode/decode_budget.h"
#include "catalog/decode/image.h"
#include "catalog/decode/resize.h"
#include "platform/result.h"

namespace mirelda {

struct JpegDecode {
    DecodedImage image;
    std::uint32_t full_width = 0;  // the picture's size before any shrink on load
    std::uint32_t full_height = 0;
};

// The shrink on load (1, 2, 4 or 8: the DCT scaling of libjpeg) of a
// width × height JPEG decoded for a fit into a `box` × `box` square: the
// largest that leaves at least a factor of two for the fit; 1 for box 0.
unsigned jpeg_shrink_for_box(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// `box` 0 decodes at full size.  Otherwise the picture comes out shrunk on
// load by jpeg_shrink_for_box.  The decode's share of the budget is taken
// into `lease`, which the caller ends.
Result<JpegDecode> decode_jpeg_file(const std::filesystem::path& file, std::uint32_t box, DecodeLease& lease);
// The same, the picture written into `storage` (a buffer of an earlier
// picture, whatever it holds), which is only allocated anew when too small.
Result<JpegDecode> decode_jpeg_file(const std::filesystem::path& file, std::uint32_t box, DecodeLease& lease,
                                    std::vector<std::uint8_t> storage);
// The decode of a JPEG held in memory (an embedded thumbnail), with a share of
// its own.
Result<DecodedImage> decode_jpeg_bytes(std::span<const std::uint8_t> bytes);

// Receives a picture's rows as a decoder makes them, from the top.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // The picture's size and layout, before any row; false ends the decode
    // as a failure.
    virtual bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) = 0;
    // One row of width pixels of that layout; it is not kept by the caller.
    virtual void add_row(const std::uint8_t* row) = 0;
};

// The full-size decode of decode_jpeg_file, the same pixels handed row by row
// to `sink` instead of being kept, with a share of the budget of its own (the
// rows it hands over are the sink's); false on every failure (a damaged file
// may fail after some rows were handed over).
bool decode_jpeg_rows(const std::filesystem::path& file, RowSink& sink);
// A baseline JPEG of an 8-bit RGB image (standard tables scaled by `quality`),
// built in memory through an 8,192-byte buffer.
std::optional<std::string> encode_jpeg_rgb8(const DecodedImage& rgb, int quality);

Result<DecodedImage> decode_png_file(const std::filesystem::path& file, DecodeLease& lease);
Result<DecodedImage> decode_gif_file(const std::filesystem::path& file, DecodeLease& lease);
Result<DecodedImage> decode_tiff_file(const std::filesystem::path& file, DecodeLease& lease);
// These three decode the whole file held in `bytes`, which count in the need.
Result<DecodedImage> decode_bmp_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease);
Result<DecodedImage> decode_webp_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease);
// 8-bit RGB with the container's crop, rotation and mirror applied.
Result<DecodedImage> decode_heif_bytes(std::span<const std::uint8_t> bytes, DecodeLease& lease);

// The picture's size as the format's header gives it, read by the same
// decoder without decoding any pixel; none when the header cannot be read or
// gives a side of 0 (the reason is not kept: image_header_size, their one
// caller, takes any failure as a size it does not know).  BMP and WebP look
// at the first bytes of the file only.
std::optional<ImageSize> jpeg_file_size(const std::filesystem::path& file);
std::optional<ImageSize> png_file_size(const std::filesystem::path& file);
std::optional<ImageSize> gif_file_size(const std::filesystem::path& file);
std::optional<ImageSize> tiff_file_size(const std::filesystem::path& file);
std::optional<ImageSize> bmp_bytes_size(std::span<const std::uint8_t> head);
std::optional<ImageSize> webp_bytes_size(std::span<const std::uint8_t> head);

// The HEIF decoder refuses pictures with more pixels than this.
inline constexpr std::uint64_t kHeifPixelLimit = 268'435'456;

}  // namespace mirelda
