// The JPEG marker-segment walker over bytes in memory, the embedded
// thumbnail search that uses it on a photo's first bytes, and the decode of
// the thumbnail it finds (within a pixel budget read from its frame header).
#include "catalog/decode/jpeg_segments.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/decode/byte_cursor.h"
#include "catalog/decode/byte_source.h"
#include "catalog/decode/formats.h"
#include "catalog/embedded_thumb.h"

namespace {

using namespace mirelda;

constexpr std::uint64_t kPixelBudget = 1u << 22;

// The picture's pixels as its first start-of-frame segment gives them.
std::optional<std::uint64_t> frame_pixels(std::span<const std::uint8_t> jpeg) {
    ByteSource source(jpeg);
    if (!starts_as_jpeg(source)) return std::nullopt;
    JpegSegments segments(source);
    while (std::optional<JpegSegment> s = segments.next()) {
        const bool frame = s->marker >= 0xC0 && s->marker <= 0xCF && s->marker != 0xC4 && s->marker != 0xC8 &&
                           s->marker != 0xCC;
        if (!frame) continue;
        std::optional<std::vector<std::uint8_t>> head = source.read(s->payload, 5);
        if (!head) return std::nullopt;
        ByteCursor c(*head);
        c.skip(1);  // precision
        const std::uint64_t height = c.u16();
        const std::uint64_t width = c.u16();
        return width * height;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ByteSource source(bytes);
    if (starts_as_jpeg(source)) {
        JpegSegments segments(source);
        while (std::optional<JpegSegment> s = segments.next()) {
            std::optional<std::vector<std::uint8_t>> payload =
                source.read(s->payload, static_cast<std::size_t>(s->size));
            if (!payload || payload->size() != s->size) __builtin_trap();  // the walker promised it fits
        }
    }
    if (std::optional<std::span<const std::uint8_t>> thumb = find_embedded_thumbnail(bytes)) {
        std::optional<std::uint64_t> pixels = frame_pixels(*thumb);
        if (pixels && *pixels <= kPixelBudget) (void)decode_jpeg_bytes(*thumb);
    }
    return 0;
}
