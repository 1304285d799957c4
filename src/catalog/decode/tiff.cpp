// TIFF through libtiff's RGBA reader: the first directory as 8-bit grey, RGB
// or RGBA (with alpha when the file has an alpha sample).  The rows come out
// as the file stores them: the RGBA reader is asked for the file's own
// orientation, so it never flips, and the EXIF orientation is applied once,
// by the caller, as for every other format.  libtiff reads through our own
// callbacks from a stream we open and close ourselves, and tells its errors
// to a handler of the file's own, which keeps the first: the later ones
// follow from it.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "platform/read_only_file.h"

namespace mirelda {
namespace {

int silent(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The stream libtiff reads, with its length when it was opened, the name
// libtiff knows it by, and libtiff's first error while reading it.
struct TiffInput {
    platform::ReadOnlyStream file;
    toff_t size = 0;
    std::string name;
    std::string error;
};

// libtiff's first error, kept in the TiffInput `input` points to.  libtiff
// starts some of its messages with the file's name, which the caller's log
// gives already.
int keep_first_error(TIFF*, void* input, const char*, const char* format, va_list args) {
    auto& in = *static_cast<TiffInput*>(input);
    if (!in.error.empty() || format == nullptr) return 1;
    char text[512];
    if (std::vsnprintf(text, sizeof text, format, args) <= 0) return 1;
    std::string_view said = text;
    if (said.starts_with(in.name) && said.substr(in.name.size()).starts_with(": "))
        said.remove_prefix(in.name.size() + 2);
    in.error = said;
    return 1;
}

std::FILE* stream_of(thandle_t handle) {
    return static_cast<TiffInput*>(handle)->file.get();
}

tmsize_t read_input(thandle_t handle, void* out, tmsize_t count) {
    if (count <= 0) return 0;
    return static_cast<tmsize_t>(std::fread(out, 1, static_cast<std::size_t>(count), stream_of(handle)));
}

tmsize_t refuse_write(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seek_input(thandle_t handle, toff_t offset, int whence) {
    // libtiff passes the offsets of SEEK_CUR and SEEK_END in an unsigned type.
    if (::fseeko(stream_of(handle), static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    const off_t at = ::ftello(stream_of(handle));
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

// The stream is closed by its owner, after libtiff is done with it.
int leave_open(thandle_t) {
    return 0;
}

toff_t input_size(thandle_t handle) {
    return static_cast<TiffInput*>(handle)->size;
}

// No mapping: every byte is read through the stream.
int no_map(thandle_t, void**, toff_t*) {
    return 0;
}
void no_unmap(thandle_t, void*, toff_t) {}

// What libtiff said of the file, or `otherwise` when it said nothing.
AppError tiff_error(const TiffInput& input, std::string_view otherwise) {
    return decode_error(kTiffDecoder, input.error.empty() ? otherwise : std::string_view(input.error));
}

// The file opened on its first directory; `input` holds its stream and must
// outlive the result.
Result<TiffFile> open_tiff(const std::filesystem::path& file, TiffInput& input) {
    input.file.reset(platform::fopen_read_only(file));
    if (!input.file || ::fseeko(input.file.get(), 0, SEEK_END) != 0)
        return decode_io_error(kTiffDecoder, errno);
    const off_t end = ::ftello(input.file.get());
    if (end < 0 || ::fseeko(input.file.get(), 0, SEEK_SET) != 0) return decode_io_error(kTiffDecoder, errno);
    input.size = static_cast<toff_t>(end);
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return decode_error(kTiffDecoder, decode_reason::kNoMemory);
    // Per-file handlers: libtiff's global ones would print to stderr.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeAllocationLimit));
    input.name = file.string();
    TiffFile tif(TIFFClientOpenExt(input.name.c_str(), "rm", &input, read_input, refuse_write, seek_input,
                                   leave_open, input_size, no_map, no_unmap, options.get()));
    if (!tif) return tiff_error(input, decode_reason::kDamaged);
    return tif;
}

// The buffers libtiff's RGBA reader fills one strip (or tile) at a time: the
// strip decoded (all its planes when they are stored apart) and the raw bytes
// read for it.
std::uint64_t strip_buffers(TIFF* tif) {
    const std::uint64_t one = TIFFIsTiled(tif) != 0 ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(samples, 1) : 1;
    return 2 * one * planes;
}

}  // namespace

std::optional<ImageSize> tiff_file_size(const std::filesystem::path& file) {
    TiffInput input;
    Result<TiffFile> opened = open_tiff(file, input);
    if (!opened.ok()) return std::nullopt;
    const TiffFile tif = std::move(opened).release_value();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
        return std::nullopt;
    return ImageSize{width, height};
}

Result<DecodedImage> decode_tiff_file(const std::filesystem::path& file, DecodeLease& lease) {
    TiffInput input;
    const TiffFile tif = TRY(open_tiff(file, input));

    // The RGBA reader writes why it cannot read the file into `message`.
    char message[1024] = "";
    if (TIFFRGBAImageOK(tif.get(), message) == 0) return decode_error(kTiffDecoder, message);
    RgbaImage rgba;
    if (TIFFRGBAImageBegin(&rgba.img, tif.get(), 1, message) == 0) return decode_error(kTiffDecoder, message);
    rgba.begun = true;

    const std::uint32_t width = rgba.img.width;
    const std::uint32_t height = rgba.img.height;
    const bool alpha = rgba.img.alpha != 0;
    const bool grey =
        rgba.img.photometric == PHOTOMETRIC_MINISBLACK || rgba.img.photometric == PHOTOMETRIC_MINISWHITE;
    PixelLayout layout = grey ? (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8)
                              : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    if (!decoded_size_allowed(width, height, layout) ||
        !decoded_size_allowed(width, height, PixelLayout::Rgba8))
        return decode_error(kTiffDecoder, decode_reason::kOverBudget);
    // The RGBA raster, the picture made from it and the strip buffers are
    // all held at once.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!reserve_decode_memory(lease, pixels * 4 + pixels * channel_count(layout) + strip_buffers(tif.get())))
        return decode_error(kTiffDecoder, decode_reason::kOverBudget);

    rgba.img.req_orientation = rgba.img.orientation;
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (TIFFRGBAImageGet(&rgba.img, raster.data(), width, height) == 0)
        return tiff_error(input, decode_reason::kDamaged);

    DecodedImage out;
    out.width = width;
    out.height = height;
    out.layout = layout;
    const unsigned channels = channel_count(layout);
    out.pixels.resize(std::size_t{width} * height * channels);
    std::uint8_t* dst = out.pixels.data();
    for (std::uint32_t px : raster) {
        if (grey) {
            *dst++ = static_cast<std::uint8_t>(TIFFGetR(px));
        } else {
            *dst++ = static_cast<std::uint8_t>(TIFFGetR(px));
            *dst++ = static_cast<std::uint8_t>(TIFFGetG(px));
            *dst++ = static_cast<std::uint8_t>(TIFFGetB(px));
        }
        if (alpha) *dst++ = static_cast<std::uint8_t>(TIFFGetA(px));
    }
    return out;
}

}  // namespace mirelda
