// Thumbnails: one JPEG per media item in .mirelda/thumbs, named by its id
// (thumbs_dir and thumb_path live with the library layout).  A JPEG photo's
// embedded EXIF thumbnail is used when there is a suitable one; otherwise
// the photo is decoded, turned upright and fitted into 400 × 400.  Every file
// is written under a temporary name and renamed into place, so a file at the
// thumbnail path is always whole.  No catalogue, no settings, no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/decode/image.h"
#include "core/files/layout.h"

namespace mirelda {

inline constexpr std::uint32_t kThumbBox = 400;
inline constexpr std::uint8_t kThumbQuality = 80;
inline constexpr std::uint8_t kPreviewQuality = 95;

// The thumbnail of the media item `id` whose file is `rel_path` below the
// library root, made first when no non-empty file exists at its path; none
// on any failure (a refused path, a missing source or a folder, a photo that
// cannot be decoded: that one is written as "miniatures: {file} : {why}" on
// the standard error stream).  Blocks for the whole work.
std::optional<std::filesystem::path> make_thumbnail(const std::filesystem::path& library_root,
                                                    std::int64_t id, std::string_view rel_path);

// The steps of make_thumbnail, for those who make the same thumbnail from a
// decode of their own.  Whether the file at `thumb` is taken for the finished
// thumbnail (a regular file of at least one byte) and returned as it is.
bool is_finished_thumbnail(const std::filesystem::path& thumb);
// The embedded thumbnail it takes for the photo at
// `source` (a JPEG by its extension), before any decode; none when the
// photo is decoded instead.
std::optional<std::string> embedded_thumbnail_of(const std::filesystem::path& source);
// The EXIF orientation a decoded thumbnail is turned by: none (1) for HEIC
// and HEIF, whose decoder turned them already.
std::uint32_t thumbnail_orientation(const std::filesystem::path& source);
// The thumbnail's JPEG from the decoded photo: fitted into the box when the
// full picture is larger (`picture` may be shrunk on load: the fit is the
// full size's), turned, encoded at kThumbQuality.
std::optional<std::string> thumbnail_of_picture(const DecodedImage& picture, std::uint32_t full_width,
                                                std::uint32_t full_height, std::uint32_t orientation);
// The last two steps, for a picture fitted already.
std::optional<std::string> thumbnail_of_fitted(DecodedImage fitted, std::uint32_t orientation);

struct ThumbRequest {
    std::int64_t id = 0;
    std::string rel_path;
};

// make_thumbnail of each item, on up to `threads` threads at once (the
// calling thread among them, which returns once all are done); the results
// in the order of `items`.  At most `threads` photos are decoded at a time.
std::vector<std::optional<std::filesystem::path>> make_thumbnails(const std::filesystem::path& library_root,
                                                                  const std::vector<ThumbRequest>& items,
                                                                  unsigned threads);

// The image as the bytes of an 8-bit RGB JPEG of `quality` (1 to 100): grey
// becomes three equal channels, alpha is dropped, 16-bit and floating-point
// samples are scaled to 0..255.  None for an empty or short image, or when
// the encoder fails.
std::optional<std::string> encode_jpeg(const DecodedImage& image, std::uint8_t quality);

// encode_jpeg written at `file`, replacing what is there.  True when the
// whole file was written.
bool write_jpeg(const DecodedImage& image, const std::filesystem::path& file, std::uint8_t quality);

}  // namespace mirelda
