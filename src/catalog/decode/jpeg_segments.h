// The one walker of a JPEG file's marker segments, from after the start of
// image up to the start of the scan: the EXIF search and the embedded
// thumbnail both find their APP1 segment with it.  Fill bytes (any number of
// FF before a marker) are skipped, and markers without a length (RSTn, TEM)
// are stepped over.
#pragma once

#include <cstdint>
#include <optional>

#include "catalog/decode/byte_source.h"

namespace mirelda {

inline constexpr std::uint8_t kJpegApp1 = 0xE1;

struct JpegSegment {
    std::uint8_t marker = 0;
    std::uint64_t payload = 0;  // offset of the bytes after the length field
    std::uint64_t size = 0;     // those bytes: the length field less its own two
};

// True when the source begins with the start-of-image marker FF D8.
bool starts_as_jpeg(ByteSource& source);

class JpegSegments {
  public:
    // Walks `source` from offset 2, just after the start of image.
    explicit JpegSegments(ByteSource& source) : source_(&source) {}

    // The next segment; none at the start of scan or the end of image, at a
    // byte that is not a marker, a length below 2, or a segment that runs
    // past the end of the source.  Once none, always none.
    std::optional<JpegSegment> next();

  private:
    std::optional<std::uint8_t> byte_at(std::uint64_t offset);
    std::optional<std::uint8_t> after_fill(std::uint64_t& at);

    ByteSource* source_;
    std::uint64_t pos_ = 2;
    bool done_ = false;
};

}  // namespace mirelda
