#include "catalog/decode/decode.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <system_error>

#include "catalog/decode/decode_budget.h"
#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "catalog/decode/input_file.h"
#include "core/files/kinds.h"

namespace mirelda {
namespace {

bool is_heif(const std::string& ext) {
    return ext == "heic" || ext == "heif";
}

// The formats decoded from the whole file in memory: its bytes count in the
// decode's need, so a file larger than the limit of one decode fails before
// it is read, and the share for its bytes is taken before they are.
Result<std::vector<std::uint8_t>> read_counted(const std::filesystem::path& file, std::string_view decoder,
                                               DecodeLease& lease) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return decode_io_error(decoder, ec);
    if (!reserve_decode_memory(lease, size)) return decode_error(decoder, decode_reason::kOverBudget);
    Result<std::vector<std::uint8_t>> bytes = read_whole_file(file);
    if (!bytes.ok()) return decode_error(decoder, error_text(bytes.error()));
    return bytes;
}

// A photo whose extension names none of the decoders.
AppError no_decoder(const std::string& ext) {
    if (ext.empty()) return AppError::message("pas de décodeur pour un fichier sans extension");
    return AppError::message(fmt::format("pas de décodeur pour l'extension {}", ext));
}

// Every decoder but the JPEG one, by lower-case extension; the decode's share
// of the budget is taken into `lease`.
Result<DecodedImage> decode_other(const std::filesystem::path& file, const std::string& ext,
                                  DecodeLease& lease) {
    if (ext == "png" || ext == "apng") return decode_png_file(file, lease);
    if (ext == "gif") return decode_gif_file(file, lease);
    if (ext == "tif" || ext == "tiff") return decode_tiff_file(file, lease);
    if (is_heif(ext) || ext == "bmp" || ext == "webp") {
        const std::string_view decoder = is_heif(ext)   ? kHeifDecoder
                                         : ext == "bmp" ? kBmpDecoder
                                                        : kWebpDecoder;
        const std::vector<std::uint8_t> bytes = TRY(read_counted(file, decoder, lease));
        if (is_heif(ext)) return decode_heif_bytes(bytes, lease);
        return ext == "bmp" ? decode_bmp_bytes(bytes, lease) : decode_webp_bytes(bytes, lease);
    }
    return no_decoder(ext);
}

bool is_jpeg(const std::string& ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "jfif";
}

}  // namespace

namespace {

// A JPEG shrunk on load for a fit into `box` × `box` (0: none), any other
// format whole; the full size beside it.
Result<PhotoForBox> decode_photo_into(const std::filesystem::path& file, DecodeLease& lease,
                                      std::uint32_t box = 0, std::vector<std::uint8_t> storage = {}) {
    const std::string ext = lower_extension(file);
    PhotoForBox out;
    if (is_jpeg(ext)) {
        JpegDecode jpeg = TRY(decode_jpeg_file(file, box, lease, std::move(storage)));
        out.image = std::move(jpeg.image);
        out.full_width = jpeg.full_width;
        out.full_height = jpeg.full_height;
        return out;
    }
    out.image = TRY(decode_other(file, ext, lease));
    out.full_width = out.image.width;
    out.full_height = out.image.height;
    return out;
}

}  // namespace

Result<DecodedImage> decode_photo(const std::filesystem::path& file) {
    DecodeLease lease;
    return decode_photo(file, lease);
}

Result<DecodedImage> decode_photo(const std::filesystem::path& file, DecodeLease& lease) {
    PhotoForBox photo = TRY(decode_photo_into(file, lease));
    return std::move(photo.image);
}

namespace {

// The headers of BMP and WebP files lie in their first bytes (a WebP's canvas
// comes before its larger chunks).
constexpr std::size_t kHeaderBytes = 65'536;

std::optional<ImageSize> size_from_head(const std::filesystem::path& file, bool bmp) {
    InputFile in;
    if (!in.open(file)) return std::nullopt;
    std::vector<std::uint8_t> head(kHeaderBytes);
    head.resize(in.read_some(head));
    return bmp ? bmp_bytes_size(head) : webp_bytes_size(head);
}

std::optional<ImageSize> header_size(const std::filesystem::path& file, const std::string& ext) {
    if (is_jpeg(ext)) return jpeg_file_size(file);
    if (ext == "png" || ext == "apng") return png_file_size(file);
    if (ext == "gif") return gif_file_size(file);
    if (ext == "tif" || ext == "tiff") return tiff_file_size(file);
    if (ext == "bmp" || ext == "webp") return size_from_head(file, ext == "bmp");
    return std::nullopt;  // HEIF, raw photos, videos, unknown extensions
}

}  // namespace

ImageSize image_header_size(const std::filesystem::path& file) {
    return header_size(file, lower_extension(file)).value_or(ImageSize{});
}

Result<PhotoForBox> decode_photo_for_box(const std::filesystem::path& file, std::uint32_t box) {
    DecodeLease lease;
    return decode_photo_into(file, lease, box);
}

Result<DecodedImage> open_photo_upright(const std::filesystem::path& file) {
    return open_photo_upright(file, {});
}

Result<DecodedImage> open_photo_upright(const std::filesystem::path& file,
                                        std::vector<std::uint8_t> storage) {
    PhotoForBox photo = TRY(open_photo_upright_within(file, 0, std::move(storage)));
    return std::move(photo.image);
}

Result<PhotoForBox> open_photo_upright_within(const std::filesystem::path& file, std::uint32_t side,
                                              std::vector<std::uint8_t> storage) {
    const std::string ext = lower_extension(file);
    if (media_kind_for_extension(ext) == "video")
        return AppError::message(fmt::format("pas de décodeur pour une vidéo ({})", ext));
    DecodeLease lease;
    PhotoForBox photo = TRY(decode_photo_into(file, lease, side, std::move(storage)));
    if (is_heif(ext)) return photo;
    const std::uint32_t orientation = read_exif_orientation(file);
    // A turn makes a copy beside the picture: the share covers both (the
    // decoder's own buffers are gone by now).
    if (orientation >= 2 && orientation <= 8) lease.hold(2 * std::uint64_t{photo.image.pixels.size()});
    photo.image = apply_exif_orientation(std::move(photo.image), orientation);
    if (orientation >= 5 && orientation <= 8) std::swap(photo.full_width, photo.full_height);
    return photo;
}

}  // namespace mirelda
