// The decoders of each photo format, called by decode_photo and the
// thumbnail maker.  Each gives none on any failure, never prints, and refuses
// pictures above kDecodeAllocationLimit before allocating their pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "catalog/decode/image.h"
#include "catalog/decode/resize.h"

namespace mirelda {

struct JpegDecode {
    DecodedImage image;
    std::uint32_t full_width = 0;  // the picture's size before any shrink on load
    std::uint32_t full_height = 0;
};

// `box` 0 decodes at full size.  Otherwise the decoder may shrink the picture
// by 2, 4 or 8 on load (the DCT scaling of libjpeg) while leaving at least a
// factor of two for the final fit into a `box` × `box` square.
std::optional<JpegDecode> decode_jpeg_file(const std::filesystem::path& file, std::uint32_t box = 0);
std::optional<DecodedImage> decode_jpeg_bytes(std::span<const std::uint8_t> bytes);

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
// to `sink` instead of being kept; false on every failure (a damaged file
// may fail after some rows were handed over).
bool decode_jpeg_rows(const std::filesystem::path& file, RowSink& sink);
// A baseline JPEG of an 8-bit RGB image (standard tables scaled by `quality`),
// built in memory through an 8,192-byte buffer.
std::optional<std::string> encode_jpeg_rgb8(const DecodedImage& rgb, int quality);

std::optional<DecodedImage> decode_png_file(const std::filesystem::path& file);
std::optional<DecodedImage> decode_gif_file(const std::filesystem::path& file);
std::optional<DecodedImage> decode_bmp_bytes(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_tiff_file(const std::filesystem::path& file);
std::optional<DecodedImage> decode_webp_bytes(std::span<const std::uint8_t> bytes);
// 8-bit RGB with the container's crop, rotation and mirror applied.
std::optional<DecodedImage> decode_heif_bytes(std::span<const std::uint8_t> bytes);

// The picture's size as the format's header gives it, read by the same
// decoder without decoding any pixel; none when the header cannot be read or
// gives a side of 0.  BMP and WebP look at the first bytes of the file only.
std::optional<ImageSize> jpeg_file_size(const std::filesystem::path& file);
std::optional<ImageSize> png_file_size(const std::filesystem::path& file);
std::optional<ImageSize> gif_file_size(const std::filesystem::path& file);
std::optional<ImageSize> tiff_file_size(const std::filesystem::path& file);
std::optional<ImageSize> bmp_bytes_size(std::span<const std::uint8_t> head);
std::optional<ImageSize> webp_bytes_size(std::span<const std::uint8_t> head);

// The HEIF decoder refuses pictures with more pixels than this.
inline constexpr std::uint64_t kHeifPixelLimit = 268'435'456;

}  // namespace mirelda
