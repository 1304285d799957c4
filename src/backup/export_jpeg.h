// The smaller JPEG copy of a photo that compressed exports and shares write:
// the photo decoded and turned upright, resampled with the triangle filter
// when its longer side exceeds 1600 pixels, as 8-bit RGB, encoded as a
// baseline JPEG of quality 70 with no metadata segment at all (no EXIF, no
// XMP, no colour profile: the orientation is in the pixels, and no place or
// camera data leaves with the copy).  Pure work on one file: reads it, writes
// nothing, shares nothing, and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog/decode/resize.h"

namespace mirelda {

inline constexpr std::uint32_t kExportLongestSide = 1600;
inline constexpr int kExportQuality = 70;

// The size of the copy of a width × height photo: unchanged when the longer
// side is at most 1600, else each side times 1600 ÷ (longer side) in single
// precision, rounded half away from zero, at least 1.
ImageSize export_size(std::uint32_t width, std::uint32_t height);

// "{stem}.jpg": the name without its last dot and what follows (the whole
// name when it has no dot, or when its only dot is its first character);
// "{id}.jpg" for an empty name.
std::string export_jpeg_name(std::string_view name, std::int64_t id);

struct CompressedPhoto {
    enum class Outcome {
        Encoded,     // `jpeg` holds the file's bytes
        NotDecoded,  // the photo cannot be decoded: it is copied as it is
        Failed,      // decoded, but the encoding failed: nothing is written
    };
    Outcome outcome = Outcome::NotDecoded;
    std::string jpeg;
};

CompressedPhoto compress_photo(const std::filesystem::path& source);

}  // namespace mirelda
