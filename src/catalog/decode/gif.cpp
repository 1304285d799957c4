// GIF through giflib: the first picture, drawn at its place on a transparent
// canvas of the logical screen's size, as 8-bit RGBA.  Later frames are never
// read.  giflib reads through our own callback from a stream we open and
// close ourselves.
#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/decode/decode_error.h"
#include "catalog/decode/formats.h"
#include "platform/read_only_file.h"

namespace mirelda {
namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // It frees the reader; the stream is ours and nothing was written.
        (void)DGifCloseFile(gif, &error);
    }
};

using File = platform::ReadOnlyStream;

// giflib's input callback: the stream is its user data.
int read_input(GifFileType* gif, GifByteType* out, int count) {
    if (count <= 0) return 0;
    return static_cast<int>(
        std::fread(out, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

using Gif = std::unique_ptr<GifFileType, GifCloser>;

// giflib's error `code` met while reading `file`: a read that found the end
// of the file is a file cut short, anything else is said in giflib's words.
AppError gif_error(int code, const File& file) {
    if ((code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) && std::feof(file.get()) != 0)
        return decode_error(kGifDecoder, decode_reason::kTruncated);
    const char* text = GifErrorString(code);
    return decode_error(kGifDecoder, text != nullptr ? text : decode_reason::kDamaged);
}

// giflib's reader over `file`, an open stream.
Result<Gif> open_gif(const File& file) {
    int error = 0;
    Gif gif(DGifOpen(file.get(), read_input, &error));
    if (!gif) return gif_error(error, file);
    return gif;
}

struct FirstFrame {
    int transparent = -1;  // palette index, or -1
};

// Skips an extension; a graphics control block sets the transparent index.
// False on giflib's error, which it keeps in gif->Error.
bool read_extension(GifFileType* gif, FirstFrame& frame) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        frame.transparent = (block[1] & 1) != 0 ? block[4] : -1;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// Reads the records up to the first picture's descriptor; fails when the
// file ends or breaks before it.
Result<void> to_first_image(GifFileType* gif, const File& file, FirstFrame& frame) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return gif_error(gif->Error, file);
        switch (type) {
            case EXTENSION_RECORD_TYPE:
                if (!read_extension(gif, frame)) return gif_error(gif->Error, file);
                break;
            case IMAGE_DESC_RECORD_TYPE:
                if (DGifGetImageDesc(gif) != GIF_OK) return gif_error(gif->Error, file);
                return ok();
            default:
                return decode_error(kGifDecoder, "aucune image");
        }
    }
}

// The canvas: the logical screen, or without a usable one the first
// picture's own extent.
void canvas_size(const GifFileType* gif, std::uint64_t& cw, std::uint64_t& ch) {
    const GifImageDesc& desc = gif->Image;
    cw = static_cast<std::uint64_t>(gif->SWidth);
    ch = static_cast<std::uint64_t>(gif->SHeight);
    if (gif->SWidth <= 0 || gif->SHeight <= 0) {
        cw = static_cast<std::uint64_t>(desc.Left) + static_cast<std::uint64_t>(desc.Width);
        ch = static_cast<std::uint64_t>(desc.Top) + static_cast<std::uint64_t>(desc.Height);
    }
}

bool usable_desc(const GifImageDesc& desc) {
    return desc.Width > 0 && desc.Height > 0 && desc.Left >= 0 && desc.Top >= 0;
}

// The picture whose descriptor to_first_image has just read.
Result<DecodedImage> read_image(GifFileType* gif, const File& file, const FirstFrame& frame,
                                DecodeLease& lease) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return gif_error(D_GIF_ERR_NO_COLOR_MAP, file);
    if (!usable_desc(desc)) return decode_error(kGifDecoder, decode_reason::kDamaged);

    std::uint64_t cw = 0;
    std::uint64_t ch = 0;
    canvas_size(gif, cw, ch);
    // The canvas and one line of the picture; giflib's own tables are small.
    if (!decoded_size_allowed(cw, ch, PixelLayout::Rgba8) ||
        !reserve_decode_memory(lease, cw * ch * 4 + static_cast<std::uint64_t>(desc.Width)))
        return decode_error(kGifDecoder, decode_reason::kOverBudget);

    DecodedImage img;
    img.width = static_cast<std::uint32_t>(cw);
    img.height = static_cast<std::uint32_t>(ch);
    img.layout = PixelLayout::Rgba8;
    img.pixels.assign(img.row_bytes() * img.height, 0);

    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    auto draw = [&](int row) {
        std::uint64_t y = static_cast<std::uint64_t>(desc.Top) + static_cast<std::uint64_t>(row);
        if (y >= ch) return;
        std::uint8_t* out = img.pixels.data() + y * img.row_bytes();
        for (int x = 0; x < desc.Width; ++x) {
            std::uint64_t cx = static_cast<std::uint64_t>(desc.Left) + static_cast<std::uint64_t>(x);
            if (cx >= cw) break;
            int index = line[static_cast<std::size_t>(x)];
            if (index == frame.transparent || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            std::uint8_t* p = out + cx * 4;
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
    };
    if (desc.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
                if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gif_error(gif->Error, file);
                draw(row);
            }
        }
    } else {
        for (int row = 0; row < desc.Height; ++row) {
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gif_error(gif->Error, file);
            draw(row);
        }
    }
    return img;
}

}  // namespace

Result<DecodedImage> decode_gif_file(const std::filesystem::path& file, DecodeLease& lease) {
    // Declared first, so that the reader goes before its stream.
    const File in(platform::fopen_read_only(file));
    if (!in) return decode_io_error(kGifDecoder, errno);
    const Gif gif = TRY(open_gif(in));
    FirstFrame frame;
    TRY(to_first_image(gif.get(), in, frame));
    return read_image(gif.get(), in, frame, lease);
}

std::optional<ImageSize> gif_file_size(const std::filesystem::path& file) {
    const File in(platform::fopen_read_only(file));
    if (!in) return std::nullopt;
    Result<Gif> opened = open_gif(in);
    if (!opened.ok()) return std::nullopt;
    const Gif gif = std::move(opened).release_value();
    // The logical screen is in the file's first bytes; only without one is
    // the first picture's descriptor needed.
    if (gif->SWidth <= 0 || gif->SHeight <= 0) {
        FirstFrame frame;
        if (!to_first_image(gif.get(), in, frame).ok() || !usable_desc(gif->Image)) return std::nullopt;
    }
    std::uint64_t cw = 0;
    std::uint64_t ch = 0;
    canvas_size(gif.get(), cw, ch);
    if (cw == 0 || ch == 0 || cw > UINT32_MAX || ch > UINT32_MAX) return std::nullopt;
    return ImageSize{static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch)};
}

}  // namespace mirelda
