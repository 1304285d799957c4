// PNG (and the first picture of an APNG) through libpng: palettes become RGB,
// grey below 8 bits becomes 8-bit grey, a transparent colour becomes an alpha
// channel, 16-bit samples stay 16-bit.  Errors leave libpng with longjmp; as
// for JPEG, what outlives the jump lives in a Job declared before setjmp,
// where the failure's reason (libpng's message, or one of ours) is noted.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "platform/read_only_file.h"

namespace mirelda {
namespace {

// libpng's message of the error that ended a decode, kept in the job.
using PngMessage = char[256];

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
    if (kept != nullptr && message != nullptr) {
        std::strncpy(*kept, message, sizeof *kept - 1);
        (*kept)[sizeof *kept - 1] = '\0';
    }
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Deflate gives at most 1,032 bytes for one byte of its stream (a 258-byte
// match in two bits).
constexpr std::uint64_t kInflateMaxRatio = 1032;

// libpng's own bounds, whatever its build chose: the sides it reads (far
// above what the decode limit lets through anyway) and the memory of one
// ancillary chunk (a colour profile, text) and their number.
constexpr png_uint_32 kMaxSide = 1'000'000;
constexpr png_alloc_size_t kMaxChunkBytes = 8'000'000;
constexpr png_uint_32 kMaxChunks = 1000;

// What the decode of the picture png_read_info has just described will
// allocate: the picture once expanded (palettes and transparent colours to
// channels, small grey to 8 bits), libpng's two row buffers and our row
// pointers.  None, with the reason, when the file is too short to hold the
// picture's data: it can only be truncated, and fails before anything of the
// picture's size is allocated.
std::optional<std::uint64_t> decode_need(png_structp png, png_infop info, std::uint64_t file_bytes,
                                         std::string_view& reason) {
    const std::uint64_t width = png_get_image_width(png, info);
    const std::uint64_t height = png_get_image_height(png, info);
    const unsigned depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    const bool transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const unsigned stored_channels = png_get_channels(png, info);
    unsigned channels = colour == PNG_COLOR_TYPE_PALETTE ? 3 : stored_channels;
    if (transparent_colour && (colour & PNG_COLOR_MASK_ALPHA) == 0) ++channels;
    const std::uint64_t sample = depth == 16 ? 2 : 1;
    if (width == 0 || height == 0) {
        reason = decode_reason::kDamaged;
        return std::nullopt;
    }
    // Checked before the multiplications, which then cannot overflow.
    if (width > kMaxSide || height > kMaxSide) {
        reason = decode_reason::kOverBudget;
        return std::nullopt;
    }
    const std::uint64_t stored = height * ((width * depth * stored_channels + 7) / 8);
    if (stored > kInflateMaxRatio * file_bytes) {
        reason = decode_reason::kTruncated;
        return std::nullopt;
    }
    const std::uint64_t row = width * channels * sample;
    return row * height + 2 * (row + 64) + height * sizeof(png_bytep);
}

// Set before any chunk is read.  Only the chunks the picture needs are read
// (IHDR, PLTE, tRNS, IDAT, IEND), the others skipped through a small buffer:
// libpng takes a text or profile chunk whole into memory of its declared
// length, and a length above the chunk limit is only a warning to it, so
// one length field could make it allocate a gigabyte.  Nothing here uses
// those chunks (the EXIF reader finds the eXIf chunk itself).
void set_limits(png_structp png) {
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxChunks);
    // A negative count is libpng's "every known ancillary chunk but tRNS".
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

struct PngJob {
    std::uint64_t file_bytes = 0;
    DecodeLease* lease = nullptr;
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    DecodedImage image;
    std::vector<png_bytep> rows;
    std::string_view reason;  // why the decode failed, when not libpng's error
    PngMessage message{};     // libpng's error

    ~PngJob() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

bool run(PngJob& job) {
    if (setjmp(png_jmpbuf(job.png)) != 0) return false;
    png_structp png = job.png;
    png_infop info = job.info;
    set_limits(png);
    png_init_io(png, job.file);
    png_read_info(png, info);
    // Before libpng allocates its rows and we the picture.
    const std::optional<std::uint64_t> need = decode_need(png, info, job.file_bytes, job.reason);
    if (!need) return false;
    if (!reserve_decode_memory(*job.lease, *need)) {
        job.reason = decode_reason::kOverBudget;
        return false;
    }
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // our 16-bit samples are little-endian
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    PixelLayout layout;
    switch (png_get_color_type(png, info)) {
        case PNG_COLOR_TYPE_GRAY:
            layout = wide ? PixelLayout::Grey16 : PixelLayout::Grey8;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            layout = wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
            break;
        case PNG_COLOR_TYPE_RGB:
            layout = wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            layout = wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
            break;
        default:
            job.reason = decode_reason::kUnsupported;
            return false;
    }
    if (!decoded_size_allowed(width, height, layout)) {
        job.reason = decode_reason::kOverBudget;
        return false;
    }
    DecodedImage& img = job.image;
    img.width = width;
    img.height = height;
    img.layout = layout;
    if (png_get_rowbytes(png, info) != img.row_bytes()) {
        job.reason = decode_reason::kUnsupported;
        return false;
    }
    img.pixels.resize(img.row_bytes() * height);
    job.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        job.rows[y] = img.pixels.data() + std::size_t{y} * img.row_bytes();
    png_read_image(png, job.rows.data());
    return true;
}

// The IHDR chunk only (png_read_info stops before the picture data).
bool read_size(PngJob& job, ImageSize& size) {
    if (setjmp(png_jmpbuf(job.png)) != 0) return false;
    set_limits(job.png);
    png_init_io(job.png, job.file);
    png_read_info(job.png, job.info);
    size.width = png_get_image_width(job.png, job.info);
    size.height = png_get_image_height(job.png, job.info);
    return true;
}

// Opens the file and makes libpng's reader.
Result<void> open_job(PngJob& job, const std::filesystem::path& file) {
    job.file = platform::fopen_read_only(file);
    if (job.file == nullptr) return decode_io_error(kPngDecoder, errno);
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.message, on_error, on_warning);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) return decode_error(kPngDecoder, decode_reason::kNoMemory);
    return ok();
}

// Why run() failed.  libpng reads through stdio and says "Read Error" for a
// short read: at the end of the file, the file is cut short.
AppError failure(const PngJob& job) {
    if (!job.reason.empty()) return decode_error(kPngDecoder, job.reason);
    if (std::feof(job.file) != 0) return decode_error(kPngDecoder, decode_reason::kTruncated);
    return decode_error(kPngDecoder, job.message);
}

}  // namespace

std::optional<ImageSize> png_file_size(const std::filesystem::path& file) {
    PngJob job;
    ImageSize size;
    if (!open_job(job, file).ok() || !read_size(job, size) || size.width == 0 || size.height == 0)
        return std::nullopt;
    return size;
}

Result<DecodedImage> decode_png_file(const std::filesystem::path& file, DecodeLease& lease) {
    PngJob job;
    job.lease = &lease;
    std::error_code ec;
    job.file_bytes = std::filesystem::file_size(file, ec);
    if (ec) return decode_io_error(kPngDecoder, ec);
    TRY(open_job(job, file));
    if (!run(job)) return failure(job);
    return std::move(job.image);
}

}  // namespace mirelda
