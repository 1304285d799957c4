// Video dates: the creation date of an MP4, MOV or M4V file from its own
// boxes, without any media library: the movie header (`mvhd`), the QuickTime
// metadata item "com.apple.quicktime.creationdate" (`keys` and `ilst`) and the
// `©day` user-data box.  A bounded walk of positioned reads: nine levels,
// 20,000 boxes a level, 64 keys, 4,000 `ilst` items, and only the few small
// payloads it needs are read.  Nothing here reports an error: a box that
// cannot be read only means no date from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/decode/bmff_boxes.h"
#include "catalog/decode/byte_source.h"
#include "platform/local_time.h"

namespace mirelda {

// What one walk finds, shared by all its levels.  A slot that holds a text is
// never overwritten.
struct VideoDateScan {
    std::optional<std::string> movie_date;      // from `mvhd`
    std::optional<std::string> quicktime_date;  // from the `keys`/`ilst` item or `©day`
    bool creation_key_found = false;
    std::uint32_t creation_key_index = 0;  // 1-based, meaningful once found
};

// The file's video date as a date-time text, before the caller's year check:
// only for the extensions "mp4", "mov" and "m4v" (ASCII case ignored, no
// trimming).  A MOV prefers its QuickTime date, an MP4 or M4V its movie date;
// the other one is taken only when the preferred one is missing.
std::optional<std::string> video_date(const std::filesystem::path& path);

// Walks the boxes lying in [start, end) and fills `scan`.  The box headers
// are read with read_box_header (bmff_boxes.h).
void scan_video_boxes(ByteSource& file, std::uint64_t start, std::uint64_t end, unsigned depth,
                      VideoDateScan& scan);

// The bytes [start, end) read as a date value (at most 80 bytes).
std::optional<std::string> parse_video_date(ByteSource& file, std::uint64_t start, std::uint64_t end);
// The same over the value's bytes: RFC 3339 and "%Y-%m-%dT%H:%M:%S%z" in local
// time; "%Y-%m-%d %H:%M:%S" and the first 19 bytes as "%Y-%m-%dT%H:%M:%S" taken
// as local times, from 1990 to the current local year plus one.
std::optional<std::string> parse_video_date_text(std::string_view value);

// The instant (seconds since 1970-01-01 UTC) in local time as a date-time
// text; none when its local time cannot be represented.
std::optional<std::string> local_date_text(std::int64_t unix_seconds);
// The date-time as a text when its year lies from 1990 to the current local
// year plus one.
std::optional<std::string> naive_date_text(const platform::LocalTime& t);

}  // namespace mirelda
