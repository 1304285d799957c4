// The small JPEG that cameras embed in the EXIF block of a JPEG photo, found
// in its "Exif" APP1 segment by the shared segment walker (jpeg_segments.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace mirelda {

// Embedded thumbnails of fewer or more bytes are not used.
inline constexpr std::size_t kEmbeddedThumbMin = 2'000;
inline constexpr std::size_t kEmbeddedThumbMax = 179'999;
// The search reads at most this much of the photo, in one request.
inline constexpr std::size_t kEmbeddedThumbRead = 524'288;

// The bytes from FF D8 through FF D9 of the first suitable thumbnail in an
// "Exif" APP1 segment among `head`, the first bytes of a JPEG file; the walk
// stops at the start of the scan, at the end of the image, or at a segment
// that does not fit.  Fill bytes before a marker are skipped.
std::optional<std::span<const std::uint8_t>> find_embedded_thumbnail(std::span<const std::uint8_t> head);

// Reads the first 512 KiB of `file` and searches them; none when the file
// cannot be read or holds no suitable thumbnail.
std::optional<std::string> read_embedded_thumbnail(const std::filesystem::path& file);

}  // namespace mirelda
