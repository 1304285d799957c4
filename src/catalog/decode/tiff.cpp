// TIFF through libtiff's RGBA reader: the first directory as 8-bit grey, RGB
// or RGBA (with alpha when the file has an alpha sample).  The rows come out
// as the file stores them: the RGBA reader is asked for the file's own
// orientation, so it never flips, and the EXIF orientation is applied once,
// by the caller, as for every other format.
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "catalog/decode/formats.h"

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

// The file opened on its first directory, or null.
TiffFile open_tiff(const std::filesystem::path& file) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    // Per-file handlers: libtiff's global ones would print to stderr.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeAllocationLimit));
    return TiffFile(TIFFOpenExt(file.c_str(), "rm", options.get()));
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
    TiffFile tif = open_tiff(file);
    if (!tif) return std::nullopt;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
        return std::nullopt;
    return ImageSize{width, height};
}

std::optional<DecodedImage> decode_tiff_file(const std::filesystem::path& file, DecodeLease& lease) {
    TiffFile tif = open_tiff(file);
    if (!tif) return std::nullopt;

    char message[1024] = "";
    if (TIFFRGBAImageOK(tif.get(), message) == 0) return std::nullopt;
    RgbaImage rgba;
    if (TIFFRGBAImageBegin(&rgba.img, tif.get(), 1, message) == 0) return std::nullopt;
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
        return std::nullopt;
    // The RGBA raster, the picture made from it and the strip buffers are
    // all held at once.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!reserve_decode_memory(lease, pixels * 4 + pixels * channel_count(layout) + strip_buffers(tif.get())))
        return std::nullopt;

    rgba.img.req_orientation = rgba.img.orientation;
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (TIFFRGBAImageGet(&rgba.img, raster.data(), width, height) == 0) return std::nullopt;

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
