#include "catalog/embedded_thumb.h"

#include <cstring>
#include <vector>

#include "catalog/decode/byte_source.h"
#include "catalog/decode/jpeg_segments.h"
#include "platform/raw_file.h"

namespace mirelda {
namespace {

using Span = std::span<const std::uint8_t>;

// The first FF D8 .. FF D9 in an EXIF payload (after its 6-byte header).
std::optional<Span> jpeg_in(Span body) {
    std::size_t start = 0;
    for (;; ++start) {
        if (start + 1 >= body.size()) return std::nullopt;
        if (body[start] == 0xFF && body[start + 1] == 0xD8) break;
    }
    if (body.size() - start < 4) return std::nullopt;
    for (std::size_t end = start + 2; end + 1 < body.size(); ++end) {
        if (body[end] == 0xFF && body[end + 1] == 0xD9) return body.subspan(start, end + 2 - start);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Span> find_embedded_thumbnail(Span head) {
    if (head.size() < 7) return std::nullopt;
    ByteSource source(head);
    if (!starts_as_jpeg(source)) return std::nullopt;
    JpegSegments segments(source);
    while (std::optional<JpegSegment> s = segments.next()) {
        if (s->marker != kJpegApp1) continue;
        // The walker only gives segments that lie whole inside `head`.
        const Span payload =
            head.subspan(static_cast<std::size_t>(s->payload), static_cast<std::size_t>(s->size));
        if (payload.size() < 8 || std::memcmp(payload.data(), "Exif\0\0", 6) != 0) continue;
        std::optional<Span> jpeg = jpeg_in(payload.subspan(6));
        if (jpeg && jpeg->size() >= kEmbeddedThumbMin && jpeg->size() <= kEmbeddedThumbMax) return jpeg;
    }
    return std::nullopt;
}

std::optional<std::string> read_embedded_thumbnail(const std::filesystem::path& file) {
    platform::RawFile in;
    if (!in.open_read_only(file).ok()) return std::nullopt;
    std::vector<std::uint8_t> head(kEmbeddedThumbRead);
    // One request, as the file system answers it: a short read is searched as it stands.
    const Result<std::size_t> n = in.read_some(head.data(), head.size());
    if (!n.ok()) return std::nullopt;
    std::optional<Span> found = find_embedded_thumbnail(Span(head.data(), n.value()));
    if (!found) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(found->data()), found->size());
}

}  // namespace mirelda
