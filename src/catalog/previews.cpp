#include "catalog/previews.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "catalog/decode/decode.h"
#include "catalog/decode/decode_error.h"
#include "catalog/thumbs.h"
#include "core/files/layout.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// The preview lock: a conversion takes the time of one decode and one encode,
// and two calls for one item must not both convert it.
std::mutex& preview_lock() {
    static std::mutex lock;
    return lock;
}

bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size > 0;
}

}  // namespace

std::optional<fs::path> make_preview(const fs::path& library_root, std::int64_t id, const fs::path& source) {
    const fs::path preview = preview_path(library_root, id);
    std::lock_guard hold(preview_lock());
    if (non_empty_file(preview)) return preview;
    std::error_code ec;
    fs::create_directories(preview.parent_path(), ec);  // a failure shows in the write below
    Result<DecodedImage> image = open_photo_upright(source);
    if (!image.ok()) {
        // The user is told the preview is missing; the log says why.
        if (auto why = undecodable_photo_text(source, image.error()))
            std::fputs(fmt::format("aperçus: {}\n", *why).c_str(), stderr);
        return std::nullopt;
    }
    // write_jpeg writes a temporary file and renames it over the preview.
    if (!write_jpeg(image.value(), preview, kPreviewQuality)) return std::nullopt;
    return preview;
}

}  // namespace mirelda
