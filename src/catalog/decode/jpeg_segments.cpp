#include "catalog/decode/jpeg_segments.h"

#include <algorithm>
#include <vector>

#include "catalog/decode/byte_cursor.h"

namespace mirelda {

bool starts_as_jpeg(ByteSource& source) {
    std::optional<std::vector<std::uint8_t>> soi = source.read(0, 2);
    return soi && (*soi)[0] == 0xFF && (*soi)[1] == 0xD8;
}

std::optional<std::uint8_t> JpegSegments::byte_at(std::uint64_t offset) {
    std::optional<std::vector<std::uint8_t>> b = source_->read(offset, 1);
    if (!b) return std::nullopt;
    return (*b)[0];
}

// Fill bytes: steps `at` over a run of FF, read in blocks so that a long run
// costs few reads, to the marker that ends it.
std::optional<std::uint8_t> JpegSegments::after_fill(std::uint64_t& at) {
    constexpr std::uint64_t kBlock = 256;
    while (at < source_->size()) {
        const std::uint64_t n = std::min(kBlock, source_->size() - at);
        std::optional<std::vector<std::uint8_t>> block = source_->read(at, static_cast<std::size_t>(n));
        if (!block) return std::nullopt;
        for (std::uint8_t b : *block) {
            if (b != 0xFF) return b;
            ++at;
        }
    }
    return std::nullopt;
}

std::optional<JpegSegment> JpegSegments::next() {
    while (!done_) {
        done_ = true;  // every way out below but a segment found ends the walk
        std::optional<std::uint8_t> lead = byte_at(pos_);
        if (!lead || *lead != 0xFF) return std::nullopt;
        std::uint64_t at = pos_ + 1;
        std::optional<std::uint8_t> marker = byte_at(at);
        if (marker && *marker == 0xFF) marker = after_fill(at);
        if (!marker || *marker == 0xD9 || *marker == 0xDA) return std::nullopt;
        if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) {
            pos_ = at + 1;  // no length follows
            done_ = false;
            continue;
        }
        std::optional<std::vector<std::uint8_t>> length = source_->read(at + 1, 2);
        if (!length) return std::nullopt;
        const std::uint64_t size = ByteCursor(*length).u16();
        if (size < 2) return std::nullopt;
        JpegSegment segment{*marker, at + 3, size - 2};
        if (segment.payload + segment.size > source_->size()) return std::nullopt;
        pos_ = segment.payload + segment.size;
        done_ = false;
        return segment;
    }
    return std::nullopt;
}

}  // namespace mirelda
