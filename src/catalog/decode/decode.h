// Photo decoding and orientation: a photo file to its pixels (HEIC and HEIF
// through libheif, JPEG, PNG, GIF, BMP, TIFF and WebP through their decoders,
// the format named by the extension, never sniffed), the EXIF Orientation of
// a file, and the turn it calls for.  A decode that fails says why, naming
// its decoder (decode_error.h).  Plain functions: they only read the
// given file and may run on any thread; the only state they share is the
// process's decode budget (decode_budget.h), whose share each decode takes
// before it allocates and gives back when it returns, waiting while the
// decodes in flight hold too much of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "catalog/decode/decode_budget.h"
#include "catalog/decode/image.h"
#include "catalog/decode/resize.h"
#include "platform/result.h"

namespace mirelda {

// The first (or only) picture of the file in its own pixel layout, EXIF
// orientation not applied (HEIF: the container's rotation and mirror are).
// Fails on: a missing or unreadable file, an extension naming no decoder (raw
// photos among them), bytes not of that format, damaged data, more than
// 536,870,912 bytes of pixels, a decode that would allocate more than that in
// all (kDecodeAllocationLimit), a HEIF image above 268,435,456 pixels.
Result<DecodedImage> decode_photo(const std::filesystem::path& file);
// The same, the decode's share of the budget taken into `lease`, which the
// caller ends: the picture stays counted while the caller works on it.  The
// caller must not wait for a lock while the lease holds a share.
Result<DecodedImage> decode_photo(const std::filesystem::path& file, DecodeLease& lease);

// The Orientation (tag 274) of the first image directory of the file's EXIF
// block, found in a JPEG, TIFF, PNG, WebP or HEIF container; 1 when there is
// none or it is not a BYTE, SHORT or LONG with a value.  Values outside 1..8
// are returned as they stand.
std::uint32_t read_exif_orientation(const std::filesystem::path& file);

// Turns the image as the EXIF value says (clockwise rotations; 5 transposes,
// 7 transverses); any value other than 2..8 returns it unchanged.
DecodedImage apply_exif_orientation(DecodedImage image, std::uint32_t orientation);

// decode_photo, then the EXIF orientation (not for HEIC and HEIF, whose
// container turned them already), the turn counted in the decode's share.
// Fails without opening the file for a video extension.
Result<DecodedImage> open_photo_upright(const std::filesystem::path& file);
// The same, a JPEG's pixels decoded into `storage` (a buffer of an earlier
// picture, whatever it holds), which is only allocated anew when too small.
Result<DecodedImage> open_photo_upright(const std::filesystem::path& file, std::vector<std::uint8_t> storage);

// The picture's width and height from its header, read by the decoder of
// the format its extension names (as decode_photo chooses it) without
// decoding the picture; 0 × 0 when the extension names no such decoder (HEIC,
// HEIF, raw photos, videos) or the header cannot be read.  Never fails.
ImageSize image_header_size(const std::filesystem::path& file);

// A decode for a picture that will be fitted into a box × box square: as
// decode_photo, except that a JPEG may come out shrunk by 2, 4 or 8 on load
// (leaving at least a factor of two for the fit).  The full size is given
// beside the image so that the fitted size is the one of the full picture.
struct PhotoForBox {
    DecodedImage image;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
};
Result<PhotoForBox> decode_photo_for_box(const std::filesystem::path& file, std::uint32_t box);

// open_photo_upright for a photo that is then scaled to at most `side`
// pixels on its longer side: a JPEG may come out shrunk by 2, 4 or 8 on load
// as decode_photo_for_box shrinks it, leaving at least a factor of two to
// that scaling.  The full size beside it is upright too.
Result<PhotoForBox> open_photo_upright_within(const std::filesystem::path& file, std::uint32_t side,
                                              std::vector<std::uint8_t> storage);

}  // namespace mirelda
