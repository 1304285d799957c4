// Capture dates: the date-time by which the views sort a media file, worked
// out once when the file enters the catalogue.  Photos: the EXIF date of the
// primary image, else the first EXIF-style date text near the start of the
// file; videos: the movie's own date (video.h); every file: else its
// last-write time, last the current time.  Only reads the file; keeps no
// state and takes no lock, so callers may hold the catalogue lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelda {

// The capture date-time text of the file ("%Y-%m-%dT%H:%M:%S", local time;
// EXIF dates as the camera wrote them).  Never fails.
std::string capture_date(const std::filesystem::path& path);

// "YYYY:MM:DD HH:MM:SS" (white space, then NULs, trimmed at both ends;
// anything after the 19th byte dropped) to "YYYY-MM-DDTHH:MM:SS" when it names
// a valid date and time; none otherwise (the all-zero date among them).
std::optional<std::string> parse_exif_datetime(std::string_view text);

// The date-time text itself when it parses whole and its year lies between
// 1900 and the current local year plus one; none otherwise.
std::optional<std::string> check_date_text(std::string_view text);

// The EXIF date of a photo before the year check: DateTimeOriginal (0x9003),
// else DateTimeDigitized (0x9004), of the primary image's EXIF directory.  For
// each field, the NUL-separated strings of an ASCII value that are valid
// UTF-8 come first, then the value rendered as text (the bytes of an ASCII,
// BYTE or UNDEFINED value, invalid UTF-8 replaced by U+FFFD and strings joined
// by ", "; other types have no rendering).  None when the file cannot be
// opened, has no readable EXIF data or neither field gives a date.
std::optional<std::string> read_exif_date(const std::filesystem::path& path);

// How many bytes the raw scan looks at from the start of a file.
inline constexpr std::size_t kDateScanBytes = 262'144;

// The first EXIF-style date text in `bytes` (4 digits, ':' at +4, +7, +13,
// +16, a space at +10) that parse_exif_datetime accepts, converted.
std::optional<std::string> scan_date_text(std::span<const std::uint8_t> bytes);

}  // namespace mirelda
