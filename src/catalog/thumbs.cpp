/*
 * Makes the JPEG thumbnail of one media file, taking the cheapest way that works. make_thumbnail
 * returns a finished file when there is one, hands videos to make_video_thumbnail, then tries a
 * JPEG photo's embedded thumbnail and decodes the photo only when that gives nothing. A decoded
 * photo passes through thumbnail_of_picture, thumbnail_of_fitted and encode_jpeg, which fit, turn
 * and encode it. The calls share no state of their own, which lets make_thumbnails run them side
 * by side.
 */
#include "catalog/thumbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "catalog/decode/decode.h"
#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/resize.h"
#include "catalog/embedded_thumb.h"
#include "catalog/video_thumbs.h"
#include "core/atomic_file.h"
#include "core/files/kinds.h"
#include "platform/threads.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The embedded thumbnail, turned by the photo's orientation like every other
// thumbnail: stored as it is when the photo is upright, else decoded, turned
// and encoded again.  False when nothing was written: the photo's own decode
// follows, which says why when it fails too.
bool write_embedded(const std::string& jpeg, std::uint32_t orientation, const fs::path& thumb) {
    // EXIF orientation 1 is upright and 2 to 8 are turns or mirrorings. Any other value, such as 0
    // or 9, counts as upright, so the embedded bytes are kept without a second lossy encoding.
    if (orientation < 2 || orientation > 8) return write_file_atomically(thumb, jpeg).ok();
    Result<DecodedImage> small =
        decode_jpeg_bytes(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    if (!small.ok()) return false;
    return write_jpeg(apply_exif_orientation(std::move(small).release_value(), orientation), thumb,
                      kThumbQuality);
}

// The photo has no thumbnail: the log says why, as the scan's does.
void report_undecodable(const fs::path& source, const AppError& error) {
    if (auto why = undecodable_photo_text(source, error))
        std::fputs(fmt::format("miniatures: {}\n", *why).c_str(), stderr);
}

// The decoder may return a smaller picture than the photo, so the full size travels beside it to
// thumbnail_of_picture.
bool write_decoded_thumbnail(const fs::path& source, const fs::path& thumb) {
    Result<PhotoForBox> photo = decode_photo_for_box(source, kThumbBox);
    if (!photo.ok()) {
        report_undecodable(source, photo.error());
        return false;
    }
    std::optional<std::string> jpeg = thumbnail_of_picture(photo->image, photo->full_width,
                                                           photo->full_height, thumbnail_orientation(source));
    return jpeg && write_file_atomically(thumb, *jpeg).ok();
}

}  // namespace

bool is_finished_thumbnail(const fs::path& thumb) {
    std::error_code ec;
    if (!fs::is_regular_file(thumb, ec)) return false;
    std::uintmax_t size = fs::file_size(thumb, ec);
    // On an error file_size returns the largest uintmax_t, which would pass the size test alone,
    // so ec is tested as well.
    return !ec && size > 0;
}

std::optional<std::string> embedded_thumbnail_of(const fs::path& source) {
    const std::string ext = lower_extension(source);
    if (ext != "jpg" && ext != "jpeg") return std::nullopt;
    return read_embedded_thumbnail(source);
}

std::uint32_t thumbnail_orientation(const fs::path& source) {
    const std::string ext = lower_extension(source);
    return ext == "heic" || ext == "heif" ? 1 : read_exif_orientation(source);
}

std::optional<std::string> thumbnail_of_fitted(DecodedImage fitted, std::uint32_t orientation) {
    return encode_jpeg(apply_exif_orientation(std::move(fitted), orientation), kThumbQuality);
}

std::optional<std::string> thumbnail_of_picture(const DecodedImage& picture, std::uint32_t full_width,
                                                std::uint32_t full_height, std::uint32_t orientation) {
    // The fitted size is the full picture's (a JPEG may have been shrunk on
    // load); resizing before the turn gives the same size, swapped.
    if (full_width > kThumbBox || full_height > kThumbBox) {
        // A 4000 × 3000 photo loaded as 1000 × 750 still gets the size that fits 4000 × 3000, so
        // shrinking on load cannot change the thumbnail's dimensions.
        const ImageSize size = fit_in_box(full_width, full_height, kThumbBox);
        return thumbnail_of_fitted(resize_triangle(picture, size.width, size.height), orientation);
    }
    // Both sides are at most 400 here: a small picture keeps its size and is not enlarged.
    return thumbnail_of_fitted(picture, orientation);
}

std::optional<std::string> encode_jpeg(const DecodedImage& image, std::uint8_t quality) {
    // The encoder reads height full rows, so a buffer shorter than that is refused before it is
    // touched.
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
    // The source is checked before the thumbnail, so an item whose file has gone gets none even if
    // its old thumbnail is still on disk.
    if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;

    const fs::path thumb = thumb_path(library_root, id);
    if (is_finished_thumbnail(thumb)) return thumb;
    // A failure here shows in the write below.
    fs::create_directories(thumb.parent_path(), ec);

    const std::string ext = lower_extension(source);
    // A video ends here either way: when its thumbnail fails, the photo decoders are not tried on
    // it.
    if (media_kind_for_extension(ext) == "video") return make_video_thumbnail(source, thumb);

    if (std::optional<std::string> embedded = embedded_thumbnail_of(source)) {
        if (write_embedded(*embedded, read_exif_orientation(source), thumb)) return thumb;
    }
    if (!write_decoded_thumbnail(source, thumb)) return std::nullopt;
    return thumb;
}

std::vector<std::optional<fs::path>> make_thumbnails(const fs::path& library_root,
                                                     const std::vector<ThumbRequest>& items,
                                                     unsigned threads) {
    // Sized before the threads start: each job writes only its own element, which needs no lock as
    // long as the vector does not grow.
    std::vector<std::optional<fs::path>> made(items.size());
    platform::run_on_threads(items.size(), threads, [&](std::size_t i) {
        made[i] = make_thumbnail(library_root, items[i].id, items[i].rel_path);
    });
    return made;
}

}  // namespace mirelda
