#include "catalog/embedded_thumb.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
    const std::size_t n = head.size();
    if (n < 7 || head[0] != 0xFF || head[1] != 0xD8) return std::nullopt;
    std::size_t p = 2;
    for (;;) {
        if (p + 4 > n || head[p] != 0xFF) return std::nullopt;
        const std::uint8_t marker = head[p + 1];
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::size_t length = std::size_t{head[p + 2]} << 8 | head[p + 3];
        if (length < 2) return std::nullopt;
        const std::size_t end = p + 2 + length;
        if (end > n) return std::nullopt;
        if (marker == 0xE1) {
            Span payload = head.subspan(p + 4, length - 2);
            if (payload.size() >= 8 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
                std::optional<Span> jpeg = jpeg_in(payload.subspan(6));
                if (jpeg && jpeg->size() >= kEmbeddedThumbMin && jpeg->size() <= kEmbeddedThumbMax)
                    return jpeg;
            }
        }
        p = end;
        if (p + 4 >= n) return std::nullopt;
    }
}

std::optional<std::string> read_embedded_thumbnail(const std::filesystem::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::vector<std::uint8_t> head(kEmbeddedThumbRead);
    // One request, as the file system answers it: a short read is searched as it stands.
    const std::size_t n = std::fread(head.data(), 1, head.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    std::optional<Span> found = find_embedded_thumbnail(Span(head.data(), n));
    if (!found) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(found->data()), found->size());
}

}  // namespace mirelda
