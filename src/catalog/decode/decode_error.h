// Why a decode failed, as every decoder of this folder says it:
// "{decoder} : {reason}", the decoder named as its format is (below), the
// reason one of the common ones below, the system's error of a file that
// cannot be read, or the reader's own text (libjpeg's, libpng's, giflib's,
// libtiff's, libheif's message).  The texts are for the developer's log,
// never shown to the user: the callers that tell the user something word it
// themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.h"

namespace mirelda {

// The decoders' names.
inline constexpr std::string_view kJpegDecoder = "JPEG";
inline constexpr std::string_view kPngDecoder = "PNG";
inline constexpr std::string_view kGifDecoder = "GIF";
inline constexpr std::string_view kTiffDecoder = "TIFF";
inline constexpr std::string_view kBmpDecoder = "BMP";
inline constexpr std::string_view kWebpDecoder = "WebP";
inline constexpr std::string_view kHeifDecoder = "HEIF";

namespace decode_reason {
// The bytes end before the picture does (an empty file among them).
inline constexpr std::string_view kTruncated = "fichier tronqué";
// The picture, or what its decode would allocate in all, is above
// kDecodeAllocationLimit (image.h): refused before anything is allocated.
inline constexpr std::string_view kOverBudget = "au-delà du budget mémoire";
// A variant of the format that the decoder does not read.
inline constexpr std::string_view kUnsupported = "variante non prise en charge";
// Values that contradict each other or the format.
inline constexpr std::string_view kDamaged = "données endommagées";
// The library could not allocate its own reader.
inline constexpr std::string_view kNoMemory = "mémoire insuffisante";
}  // namespace decode_reason

AppError decode_error(std::string_view decoder, std::string_view reason);
// The file could not be opened or read: the system's error.
AppError decode_io_error(std::string_view decoder, int errno_value);
AppError decode_io_error(std::string_view decoder, std::error_code code);

// What a thumbnail, a preview or a face analysis that gives up on a photo
// logs after its own lead-in: "{file} : {error}"; nothing for a file that is
// no longer there, which is no decode failure (the scan notices it, and an
// unplugged library would otherwise log a line for each of its photos).
std::optional<std::string> undecodable_photo_text(const std::filesystem::path& file, const AppError& error);

}  // namespace mirelda
