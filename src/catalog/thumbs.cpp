#include "catalog/thumbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/resize.h"
#include "catalog/embedded_thumb.h"
#include "catalog/video_thumbs.h"
#include "core/atomic_file.h"
#include "core/files/kinds.h"
#include "platform/panic.h"
#include "platform/threads.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size > 0;
}

// The embedded thumbnail, turned by the photo's orientation like every other
// thumbnail: stored as it is when the photo is upright, else decoded, turned
// and encoded again.  False when nothing was written.
bool write_embedded(const std::string& jpeg, std::uint32_t orientation, const fs::path& thumb) {
    if (orientation < 2 || orientation > 8) return write_file_atomically(thumb, jpeg).ok();
    std::optional<DecodedImage> small =
        decode_jpeg_bytes(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    if (!small) return false;
    return write_jpeg(apply_exif_orientation(std::move(*small), orientation), thumb, kThumbQuality);
}

bool write_decoded_thumbnail(const fs::path& source, const std::string& ext, const fs::path& thumb) {
    std::optional<PhotoForBox> photo = decode_photo_for_box(source, kThumbBox);
    if (!photo) return false;
    const std::uint32_t orientation = ext == "heic" || ext == "heif" ? 1 : read_exif_orientation(source);
    // The fitted size is the full picture's (a JPEG may have been shrunk on
    // load); resizing before the turn gives the same size, swapped.
    DecodedImage image = std::move(photo->image);
    if (photo->full_width > kThumbBox || photo->full_height > kThumbBox) {
        const ImageSize size = fit_in_box(photo->full_width, photo->full_height, kThumbBox);
        image = resize_triangle(image, size.width, size.height);
    }
    return write_jpeg(apply_exif_orientation(std::move(image), orientation), thumb, kThumbQuality);
}

}  // namespace

std::optional<std::string> encode_jpeg(const DecodedImage& image, std::uint8_t quality) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < image.row_bytes() * image.height)
        return std::nullopt;
    return image.layout == PixelLayout::Rgb8 ? encode_jpeg_rgb8(image, quality)
                                             : encode_jpeg_rgb8(to_rgb8(image), quality);
}

bool write_jpeg(const DecodedImage& image, const fs::path& file, std::uint8_t quality) {
    std::optional<std::string> bytes = encode_jpeg(image, quality);
    if (!bytes) return false;
    return write_file_atomically(file, *bytes).ok();
}

std::optional<fs::path> make_thumbnail(const fs::path& library_root, std::int64_t id,
                                       std::string_view rel_path) {
    Result<fs::path> joined = safe_join(library_root, rel_path);
    if (!joined.ok()) return std::nullopt;
    const fs::path source = std::move(joined).release_value();
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;

    const fs::path thumb = thumb_path(library_root, id);
    if (non_empty_file(thumb)) return thumb;
    // A failure here shows in the write below.
    fs::create_directories(thumb.parent_path(), ec);

    const std::string ext = lower_extension(source);
    if (media_kind_for_extension(ext) == "video") return make_video_thumbnail(source, thumb);

    if (ext == "jpg" || ext == "jpeg") {
        std::optional<std::string> embedded = read_embedded_thumbnail(source);
        if (embedded && write_embedded(*embedded, read_exif_orientation(source), thumb)) return thumb;
    }
    if (!write_decoded_thumbnail(source, ext, thumb)) return std::nullopt;
    return thumb;
}

std::vector<std::optional<fs::path>> make_thumbnails(const fs::path& library_root,
                                                     const std::vector<ThumbRequest>& items,
                                                     unsigned threads) {
    std::vector<std::optional<fs::path>> made(items.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            made[i] = make_thumbnail(library_root, items[i].id, items[i].rel_path);
        }
    };
    const std::size_t parallel = std::min<std::size_t>(std::max(threads, 1u), items.size());
    const std::size_t helpers = parallel > 0 ? parallel - 1 : 0;
    std::mutex m;
    std::condition_variable cv;
    std::size_t running = helpers;
    for (std::size_t t = 0; t < helpers; ++t) {
        auto started = platform::spawn_thread(platform::kDefaultStack, [&] {
            work();
            std::lock_guard lock(m);
            if (--running == 0) cv.notify_all();
        });
        if (!started.ok()) panic(fmt::format("failed to spawn thread: {}", started.error()));
    }
    work();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return running == 0; });
    return made;
}

}  // namespace mirelda
