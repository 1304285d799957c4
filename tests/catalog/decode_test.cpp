/*
 * Exercises photo decoding end to end: pixels and layouts of each format, refusal of damaged or
 * oversized files, sizes read from headers, EXIF orientation and JPEG shrinking, then the readers
 * of JPEG segments, boxes and TIFF directories beneath them. Most tests write files into a folder
 * from fresh_dir, with an outside tool or byte by byte, then compare the result with the source
 * picture or a known number. Damage tests first check that the intact file reads, so that a
 * failure can be put down to the damage. The builders of huge GIF, PNG and BMP headers serve both
 * the refusal tests and the header tests. Tests over the corpus look for its folder before using
 * it.
 */
#include "catalog/decode/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "catalog/dates.h"
#include "catalog/decode/bmff_boxes.h"
#include "catalog/decode/byte_source.h"
#include "catalog/decode/jpeg_segments.h"
#include "catalog/decode/resize.h"
#include "catalog/decode/tiff_directory.h"
#include "catalog/embedded_thumb.h"
#include "catalog/thumbs.h"
#include "catalog/video.h"
#include "core/files/kinds.h"
#include "image_fixtures.h"
#include "platform/memory.h"
#include "support/banded_jpeg.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::fresh_dir;
using test::pixel_at;
using test::read_file;
using test::write_file;

// Fixed at build time by a macro, so the folder may be absent when the tests run; the tests that
// use it check for that first.
const fs::path kCorpus = MIRELDA_CORPUS;

// The file name is fixed, so a second call for the same folder replaces the first picture. PPM
// stores plain RGB samples, so the tools start from exactly the source's pixels.
fs::path write_source_ppm(const fs::path& dir, const DecodedImage& img) {
    fs::path ppm = dir / "source.ppm";
    test::write_ppm(ppm, img);
    return ppm;
}

// ---------------------------------------------------------------- formats

struct LosslessCase {
    // Also the output's file name, whose extension picks both the tool's format and our decoder.
    const char* name;
    std::vector<std::string> convert_args;  // between the source and the output
    PixelLayout layout;
};

TEST(DecodePhoto, LosslessFormatsGiveTheirPixelsBack) {
    REQUIRE_TOOL(convert, "convert");
    // Odd sides bring out row padding: 37 pixels of 3 bytes make 111, which BMP pads to 112. A
    // decoder that forgot the padding would slant the picture.
    const DecodedImage source = test::pattern_rgb(37, 23);
    const std::vector<LosslessCase> cases = {
        {"a.png", {}, PixelLayout::Rgb8},
        {"a.apng", {"-define", "png:format=png24"}, PixelLayout::Rgb8},
        {"a.bmp", {"-define", "bmp:format=bmp3", "-type", "TrueColor"}, PixelLayout::Rgb8},
        {"a.tif", {"-compress", "lzw"}, PixelLayout::Rgb8},
        {"a.tiff", {"-compress", "none"}, PixelLayout::Rgb8},
        {"a.webp", {"-define", "webp:lossless=true"}, PixelLayout::Rgb8},
    };
    const fs::path dir = fresh_dir("lossless");
    const fs::path ppm = write_source_ppm(dir, source);
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / c.name;
        // The order matters to convert: source first, then the options that act on it, then the
        // output.
        std::vector<std::string> args = {ppm.string()};
        args.insert(args.end(), c.convert_args.begin(), c.convert_args.end());
        // The prefix makes the tool write an ordinary PNG under the .apng name. The other names
        // let it choose the format from the extension.
        args.push_back((std::string(fs::path(c.name).extension() == ".apng" ? "png:" : "") + out.string()));
        ASSERT_TRUE(test::run_tool(*convert, args));
        Result<DecodedImage> img = decode_photo(out);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img->layout, c.layout);
        // Zero, not a tolerance: these formats lose nothing, so a single sample off by one is a
        // decoder error.
        EXPECT_EQ(test::max_difference(img.value(), source), 0);
    }
}

TEST(DecodePhoto, PixelLayoutsFollowTheFile) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("layouts");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        PixelLayout layout;
    };
    // The tool draws these pictures itself, 16 × 8 in each row, so no source file is needed. Two
    // rows show that the layout is the decoded one, not the stored one: a palette PNG and a CMYK
    // JPEG both come out as RGB.
    const std::vector<Case> cases = {
        {"grey.png",
         {"-size", "16x8", "gradient:black-white", "-colorspace", "Gray", "-depth", "8"},
         PixelLayout::Grey8},
        {"grey16.png",
         {"-size", "16x8", "gradient:black-white", "-colorspace", "Gray", "-depth", "16"},
         PixelLayout::Grey16},
        {"rgba.png",
         {"-size", "16x8", "gradient:red-blue", "-depth", "8", "-alpha", "on", "-channel", "A", "-evaluate",
          "set", "50%"},
         PixelLayout::Rgba8},
        {"rgb16.png",
         {"-size", "16x8", "gradient:red-blue", "-depth", "16", "-define", "png:color-type=2"},
         PixelLayout::Rgb16},
        {"palette.png", {"-size", "16x8", "xc:red", "-define", "png:color-type=3"}, PixelLayout::Rgb8},
        {"grey.jpg", {"-size", "16x8", "gradient:black-white", "-colorspace", "Gray"}, PixelLayout::Grey8},
        {"cmyk.jpg", {"-size", "16x8", "xc:red", "-colorspace", "CMYK"}, PixelLayout::Rgb8},
        {"rgba.webp",
         {"-size", "16x8", "xc:red", "-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "-define",
          "webp:lossless=true"},
         PixelLayout::Rgba8},
        {"a.gif", {"-size", "16x8", "xc:red"}, PixelLayout::Rgba8},
        {"grey.tif", {"-size", "16x8", "gradient:black-white", "-colorspace", "Gray"}, PixelLayout::Grey8},
        {"rgba.tif",
         {"-size", "16x8", "xc:red", "-alpha", "on", "-channel", "A", "-evaluate", "set", "50%"},
         PixelLayout::Rgba8},
        {"alpha.bmp",
         {"-size", "16x8", "xc:red", "-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "-define",
          "bmp:format=bmp4"},
         PixelLayout::Rgba8},
        {"rle8.bmp",
         {"-size", "16x8", "xc:red", "-type", "Palette", "-define", "bmp:format=bmp3", "-compress", "RLE"},
         PixelLayout::Rgb8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back((dir / c.name).string());
        ASSERT_TRUE(test::run_tool(*convert, args));
        Result<DecodedImage> img = decode_photo(dir / c.name);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img->width, 16u);
        EXPECT_EQ(img->height, 8u);
        EXPECT_EQ(img->layout, c.layout);
        // Of the three Rgb8 rows, two are excluded by name, so this checks cmyk.jpg alone.
        if (c.layout == PixelLayout::Rgb8 && std::string(c.name) != "palette.png" &&
            std::string(c.name) != "rle8.bmp") {
            // Pure red, through CMYK and back.
            std::array<int, 4> p = pixel_at(img.value(), 3, 3);
            // Twelve levels of slack cover the JPEG loss and the way through CMYK. Inverted inks,
            // the usual trap with CMYK JPEGs, would miss by far more.
            EXPECT_NEAR(p[0], 255, 12);
            EXPECT_NEAR(p[1], 0, 12);
            EXPECT_NEAR(p[2], 0, 12);
        }
        // Covers the PNG, WebP, TIFF and BMP rows made half transparent. The GIF row is left out
        // because its picture is opaque.
        if (c.layout == PixelLayout::Rgba8 && std::string(c.name) != "a.gif") {
            // Half of 255 is 127.5, so 127 and 128 are both right, depending on how the tool
            // rounds.
            EXPECT_NEAR(pixel_at(img.value(), 3, 3)[3], 128, 1);
        }
    }
}

TEST(DecodePhoto, RleBitmapGivesItsColours) {
    REQUIRE_TOOL(convert, "convert");
    // The exact comparison below needs a source whose colours fit the palette, even the 16 entries
    // that 4-bit pixels can name.
    const DecodedImage source = test::quadrants(20, 10);
    const fs::path dir = fresh_dir("rle");
    const fs::path ppm = write_source_ppm(dir, source);
    // The two depths use different run encodings: an RLE8 run repeats one palette index, while an
    // RLE4 run alternates between two packed in one byte.
    for (const char* depth : {"8", "4"}) {
        SCOPED_TRACE(depth);
        const fs::path out = dir / (std::string("rle") + depth + ".bmp");
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "-type", "Palette", "-depth", depth, "-define",
                                              "bmp:format=bmp3", "-compress", "RLE", out.string()}));
        Result<DecodedImage> img = decode_photo(out);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(test::max_difference(img.value(), source), 0);
    }
}

// An RLE8 bitmap of w × h with a two-colour palette (black, white) and these
// pixel data.
std::string rle8_bmp(std::uint32_t w, std::uint32_t h, const std::string& data) {
    // The data starts at 62: 14 bytes of file header, 40 of bitmap header and 2 palette entries of
    // 4 bytes. The height is written as a positive number, so the first row in the data is the
    // bottom one.
    std::string bmp = "BM";
    test::put32(bmp, static_cast<std::uint32_t>(62 + data.size()), false);
    test::put32(bmp, 0, false);
    test::put32(bmp, 62, false);  // pixel data after the palette
    test::put32(bmp, 40, false);
    test::put32(bmp, w, false);
    test::put32(bmp, h, false);
    test::put16(bmp, 1, false);
    test::put16(bmp, 8, false);
    test::put32(bmp, 1, false);  // RLE8
    test::put32(bmp, static_cast<std::uint32_t>(data.size()), false);
    test::put32(bmp, 0, false);
    test::put32(bmp, 0, false);
    test::put32(bmp, 2, false);  // colours used
    test::put32(bmp, 0, false);
    bmp += std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    return bmp + data;
}

// RLE pixel data that stops before the last row of the declared picture is a
// failed decode, like a truncated JPEG: a 64-byte file must not become a
// black picture of 13377 × 13377.  An end of bitmap on the last row, lines
// ended early and moves inside the picture are the format's own ways of
// leaving pixels out, and decode.
TEST(DecodePhoto, RleDataThatStopsBeforeTheLastRowFails) {
    const fs::path dir = fresh_dir("rle-short");
    // Both codes contain a zero byte, hence the explicit lengths: 00 00 ends a line and 00 01 ends
    // the bitmap.
    const std::string eol("\x00\x00", 2), eob("\x00\x01", 2);
    // The escape 00 02 followed by the step right and the step in rows, which goes up the picture
    // in a file stored bottom first.
    auto move = [](int dx, int dy) { return std::string("\x00\x02", 2) + char(dx) + char(dy); };
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::string data;
        bool decodes;
    };
    // In the data, 04 01 is a run of four pixels of colour 1, one full row of the 4 × 3 pictures.
    // What counts is whether the last row, row 2, was reached. Two lines with the end on row 1
    // fail. One pixel, a line end and move(2, 1) land on row 2 and decode. A move of five rows
    // from row 0 jumps over row 2 and fails, while one that leaves from row 2 is accepted.
    const std::vector<Case> cases = {
        {"end of bitmap at once, 13377 x 13377", 13377, 13377, eob, false},
        {"end of bitmap at once, 4 x 3", 4, 3, eob, false},
        {"end of bitmap on the second of three rows", 4, 3, "\x04\x01" + eol + "\x02\x01" + eob, false},
        {"data that runs out after a line", 4, 3, "\x04\x01" + eol, false},
        {"data that runs out within a line", 4, 3, "\x04\x01" + eol + "\x04\x01" + eol + "\x02", false},
        {"a move over the last row", 4, 3, "\x04\x01" + move(0, 5), false},
        {"every row, then end of bitmap", 4, 3, "\x04\x01" + eol + "\x04\x01" + eol + "\x04\x01" + eob, true},
        {"every row ended by a line end", 4, 3, "\x04\x01" + eol + "\x04\x01" + eol + "\x04\x01" + eol, true},
        {"end of bitmap early in the last row", 4, 3, "\x04\x01" + eol + "\x04\x01" + eol + "\x01\x01" + eob,
         true},
        {"lines ended early and a move inside", 4, 3, "\x01\x01" + eol + move(2, 1) + "\x01\x01" + eob, true},
        {"a move from the last row past the end", 4, 3, "\x04\x01" + eol + "\x04\x01" + eol + move(1, 1),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "a.bmp";
        write_file(file, rle8_bmp(c.w, c.h, c.data));
        Result<DecodedImage> img = decode_photo(file);
        // An expectation that does not stop the loop, so the remaining cases still run; the pixel
        // checks below therefore test the result again before reading it.
        EXPECT_EQ(img.ok(), c.decodes);
        if (img && c.decodes) {
            EXPECT_EQ(img->width, c.w);
            EXPECT_EQ(img->height, c.h);
            EXPECT_EQ(pixel_at(img.value(), 0, c.h - 1)[0], 255);  // the bottom row comes first and is set
        }
    }
    // Ties the size named in the comment to the builder: 62 bytes of headers and palette plus the
    // 2 of the end code.
    EXPECT_EQ(rle8_bmp(13377, 13377, eob).size(), 64u);
}

// BMP Suite's RLE files: the good ones and those with moves decode; the two
// "cut" ones, whose data ends five rows before the top, do not.
TEST(DecodePhoto, RleFilesOfTheBmpSuite) {
    const fs::path suite = kCorpus / "formats" / "bmp" / "bmpsuite";
    // Stops here without the corpus, as the loops below would otherwise fail on files that are not
    // there.
    if (!fs::is_directory(suite)) GTEST_SKIP() << "no corpus at " << suite;
    for (const char* name :
         {"g/pal4rle.bmp", "g/pal8rle.bmp", "q/pal4rletrns.bmp", "q/pal8rletrns.bmp", "b/rletopdown.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(decode_photo(suite / name).ok());
    }
    for (const char* name : {"q/pal4rlecut.bmp", "q/pal8rlecut.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_photo(suite / name).ok());
    }
}

TEST(DecodePhoto, GifGivesItsFirstFrameOnTheCanvas) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("gif");
    const DecodedImage source = test::quadrants(12, 8);
    const fs::path ppm = write_source_ppm(dir, source);
    // Two frames: the quadrants, then plain black; the first is the picture.
    const fs::path gif = dir / "anim.gif";
    // The parentheses make the tool draw the black picture apart from the first one and append it
    // as a second frame, of the same 12 × 8 size.
    ASSERT_TRUE(
        test::run_tool(*convert, {ppm.string(), "(", "-size", "12x8", "xc:black", ")", gif.string()}));
    Result<DecodedImage> img = decode_photo(gif);
    ASSERT_TRUE(img.ok());
    // RGBA even for an opaque picture, since a GIF frame may leave canvas pixels uncovered.
    ASSERT_EQ(img->layout, PixelLayout::Rgba8);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 12; ++x) {
            std::array<int, 4> p = pixel_at(img.value(), x, y), q = pixel_at(source, x, y);
            // Only the colours are compared with the source, which is RGB; the alpha is checked on
            // its own and must be opaque.
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{q[0], q[1], q[2]}));
            ASSERT_EQ(p[3], 255);
        }
    }
    // An interlaced GIF gives the same rows.
    const fs::path interlaced = dir / "interlaced.gif";
    // Interlacing stores the 8 rows in the order 0, 4, 2, 6, 1, 3, 5, 7, so a decoder that wrote
    // them as they come would shuffle the picture.
    ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "-interlace", "GIF", interlaced.string()}));
    Result<DecodedImage> again = decode_photo(interlaced);
    ASSERT_TRUE(again.ok());
    // Byte for byte the pixels of the first file, which were checked against the source above.
    EXPECT_EQ(again->pixels, img->pixels);
}

TEST(DecodePhoto, JpegFromOurOwnEncoder) {
    const fs::path dir = fresh_dir("jpeg");
    const DecodedImage source = test::quadrants(64, 48);
    // Covers the three spellings of the extension, and upper case: the lookup must not depend on
    // case.
    for (const char* name : {"a.jpg", "a.jpeg", "a.JFIF", "A.JPG"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_jpeg(source, dir / name, 95));
        Result<DecodedImage> img = decode_photo(dir / name);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img->layout, PixelLayout::Rgb8);
        // JPEG is lossy, so the mean difference is bounded. Swapped channels or shifted rows would
        // go far past 3 levels.
        EXPECT_LT(test::mean_difference(img.value(), source), 3.0);
    }
}

// A JPEG decoded upright into the buffer of an earlier picture (smaller,
// as large, larger, full of other values) gives the pixels of a new decode.
TEST(OpenPhotoUpright, JpegDecodedIntoAnEarlierBuffer) {
    const fs::path dir = fresh_dir("jpeg-reuse");
    const DecodedImage source = test::pattern_rgb(97, 61);
    ASSERT_TRUE(write_jpeg(source, dir / "a.jpg", 90));
    const Result<DecodedImage> fresh = open_photo_upright(dir / "a.jpg");
    ASSERT_TRUE(fresh.ok());
    // The decoded picture takes 97 × 61 × 3 = 17,751 bytes, so the buffers cover none, too small,
    // exact and four times too large.
    for (const std::size_t earlier :
         {std::size_t{0}, std::size_t{100}, fresh->pixels.size(), fresh->pixels.size() * 4}) {
        SCOPED_TRACE(earlier);
        // The earlier buffer is filled with 0x5A, so bytes the decode failed to write would show
        // up in the comparison.
        const Result<DecodedImage> reused =
            open_photo_upright(dir / "a.jpg", std::vector<std::uint8_t>(earlier, 0x5A));
        ASSERT_TRUE(reused.ok());
        EXPECT_EQ(reused->width, fresh->width);
        EXPECT_EQ(reused->height, fresh->height);
        // Comparing the vectors compares their lengths too: the buffer four times too large must
        // come back cut to the picture's own size.
        EXPECT_EQ(reused->pixels, fresh->pixels);
    }
}

TEST(DecodePhoto, HeifThroughLibheif) {
    REQUIRE_TOOL(convert, "convert");
    REQUIRE_TOOL(heif_enc, "heif-enc");
    const fs::path dir = fresh_dir("heif");
    const DecodedImage source = test::quadrants(64, 32);
    const fs::path png = dir / "a.png";
    // The encoder is handed a PNG made from the PPM; the PNG24 prefix keeps it at 8-bit RGB,
    // whatever the picture's colours.
    ASSERT_TRUE(test::run_tool(*convert, {write_source_ppm(dir, source).string(), "PNG24:" + png.string()}));
    for (const char* name : {"a.heic", "IMG_1.HEIC", "b.heif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::run_tool(*heif_enc, {"-q", "95", png.string(), "-o", (dir / name).string()}));
        Result<DecodedImage> img = decode_photo(dir / name);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img->layout, PixelLayout::Rgb8);
        // Looser than the bound for our own JPEG files: the picture goes through another lossy
        // codec and its colour conversion.
        EXPECT_LT(test::mean_difference(img.value(), source), 8.0);
    }
}

TEST(DecodePhoto, RealHeifFilesFromTheCorpus) {
    const fs::path heif = kCorpus / "heif";
    MIRELDA_SKIP_WITHOUT_CORPUS(heif);
    for (const char* name :
         {"IMG_2927.HEIC", "IMG_5195.HEIC", "Samsung_SM-G975F_Issue_487.heic", "minimal/heif.heif"}) {
        SCOPED_TRACE(name);
        // A corpus with some of these files missing is still used for the rest.
        if (!fs::exists(heif / name)) continue;
        Result<DecodedImage> img = decode_photo(heif / name);
        ASSERT_TRUE(img.ok());
        // Three bytes a pixel and nothing between rows: a stride left over from the library would
        // make the buffer larger.
        EXPECT_EQ(img->pixels.size(), std::size_t{img->width} * img->height * 3);
    }
}

// ---------------------------------------------------------------- the extension decides

TEST(DecodePhoto, TheExtensionNamesTheFormat) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("ext");
    const fs::path ppm = write_source_ppm(dir, test::quadrants(8, 8));
    // The prefix overrides the extension, so photo.jpg really holds a PNG. The copies made from it
    // below have the same bytes under other names.
    ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "png:" + (dir / "photo.jpg").string()}));
    fs::copy_file(dir / "photo.jpg", dir / "photo.png");
    for (const char* name :
         {"noext", "photo.nef", "photo.dng", "scan.xyz", "clip.mp4", "photo.gif", "photo.heic"})
        fs::copy_file(dir / "photo.jpg", dir / name);

    // The same bytes decode under .png and under none of the other names, so the name alone makes
    // the difference.
    EXPECT_TRUE(decode_photo(dir / "photo.png").ok());
    for (const char* name : {"photo.jpg", "noext", "photo.nef", "photo.dng", "scan.xyz", "clip.mp4",
                             "photo.gif", "photo.heic"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_photo(dir / name).ok());
        EXPECT_FALSE(open_photo_upright(dir / name).ok());
    }
    // A missing file and a folder must come back as failed results as well, not as exceptions.
    EXPECT_FALSE(decode_photo(dir / "missing.png").ok());
    EXPECT_FALSE(decode_photo(dir).ok());
}

TEST(DecodePhoto, AVideoExtensionIsNeverDecodedUpright) {
    // A real JPEG named .mp4: open_photo_upright gives none whatever the bytes.
    const fs::path dir = fresh_dir("video");
    ASSERT_TRUE(write_jpeg(test::quadrants(8, 8), dir / "clip.mp4", 90));
    ASSERT_TRUE(write_jpeg(test::quadrants(8, 8), dir / "clip.MOV", 90));
    EXPECT_FALSE(open_photo_upright(dir / "clip.mp4").ok());
    EXPECT_FALSE(open_photo_upright(dir / "clip.MOV").ok());
}

// ---------------------------------------------------------------- damaged files

// Every generated format, cut in half or with its body overwritten, gives none.
TEST(DecodePhoto, TruncatedAndCorruptFilesGiveNone) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("broken");
    const fs::path ppm = write_source_ppm(dir, test::pattern_rgb(200, 150));
    // The option lists are empty, so the tool's defaults apply; the name alone picks the format.
    std::vector<std::pair<std::string, std::vector<std::string>>> formats = {
        {"a.jpg", {}}, {"a.png", {}}, {"a.gif", {}}, {"a.bmp", {}}, {"a.tif", {}}, {"a.webp", {}}};
    // Looked up as optional: without the HEIF encoder the other formats are still tested.
    std::optional<fs::path> heif_enc = test::find_tool("heif-enc");
    for (auto& [name, args] : formats) {
        std::vector<std::string> all = {ppm.string()};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back((dir / name).string());
        ASSERT_TRUE(test::run_tool(*convert, all));
    }
    if (heif_enc) {
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "PNG24:" + (dir / "h.png").string()}));
        ASSERT_TRUE(test::run_tool(*heif_enc, {(dir / "h.png").string(), "-o", (dir / "a.heic").string()}));
        // Added after the loop that runs convert, because this file comes from heif-enc and must
        // not be made again there.
        formats.push_back({"a.heic", {}});
    }
    for (const auto& [name, args] : formats) {
        SCOPED_TRACE(name);
        const std::string whole = read_file(dir / name);
        // Shows that the whole file is good before it is cut, so the failures that follow come
        // from the damage.
        ASSERT_TRUE(decode_photo(dir / name).ok());
        const fs::path cut = dir / ("cut-" + name);
        write_file(cut, whole.substr(0, whole.size() / 2));
        EXPECT_FALSE(decode_photo(cut).ok());
        const fs::path header_only = dir / ("head-" + name);
        // Sixteen bytes keep the format's signature but not the picture, so a decoder gets past
        // its first check and must fail later.
        write_file(header_only, whole.substr(0, 16));
        EXPECT_FALSE(decode_photo(header_only).ok());
        const fs::path empty = dir / ("empty-" + name);
        write_file(empty, "");
        EXPECT_FALSE(decode_photo(empty).ok());
    }
}

// Headers that announce pictures far beyond the allocation limit: refused
// before any pixel buffer is made (otherwise the allocation itself fails).
// A GIF whose screen is w × h around a 1 × 1 picture.
std::string huge_gif(std::uint16_t w, std::uint16_t h) {
    // The screen's sides are 16-bit little-endian fields, so 65535 is the most they can say. The
    // real picture is a single pixel, so the size to judge is the screen's and not the frame's.
    std::string gif = "GIF89a";
    test::put16(gif, w, false);
    test::put16(gif, h, false);
    gif += std::string("\x80\x00\x00", 3);  // global palette of 2 colours
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // 1 × 1 at 0, 0
    gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);
    return gif;
}

// A PNG of w × h (8-bit, of that colour type: 6 RGBA, 2 RGB, 0 grey) with
// almost no picture data.
std::string huge_png(std::uint32_t w, std::uint32_t h, char colour_type = 6) {
    // The sizes are big-endian, as PNG wants. With its chunks the file comes to 65 bytes, whatever
    // size it claims, which the claimed-size test relies on when it asks for less than 100.
    std::string ihdr;
    test::put32(ihdr, w, true);
    test::put32(ihdr, h, true);
    ihdr += '\x08';
    ihdr += colour_type;
    ihdr += std::string("\x00\x00\x00", 3);
    return std::string("\x89PNG\r\n\x1A\n", 8) + test::png_chunk("IHDR", ihdr) +
           test::png_chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
           test::png_chunk("IEND", "");
}

// A 24-bit BMP header of w × h (a negative h: rows stored top first), no pixel data.
std::string huge_bmp(std::uint32_t w, std::int32_t h) {
    // Pixel offset and file size are both 54, the length of the two headers, 14 and 40 bytes.
    std::string bmp = "BM";
    test::put32(bmp, 54, false);
    test::put32(bmp, 0, false);
    test::put32(bmp, 54, false);
    test::put32(bmp, 40, false);
    test::put32(bmp, w, false);
    // The cast keeps the sign bit pattern: -80,000 is stored in two's complement, and a reader
    // that took the field as unsigned would see more than four thousand million rows.
    test::put32(bmp, static_cast<std::uint32_t>(h), false);
    test::put16(bmp, 1, false);
    test::put16(bmp, 24, false);
    // Thirty bytes are written by now, so 24 zeros complete the 54, among them the compression
    // field, where 0 means plain pixels.
    bmp += std::string(24, '\0');
    return bmp;
}

TEST(DecodePhoto, HugePicturesAreRefusedBeforeAllocation) {
    const fs::path dir = fresh_dir("huge");
    // GIF: a 65535 × 65535 screen (16 GiB of RGBA) around a 1 × 1 picture.
    write_file(dir / "huge.gif", huge_gif(65535, 65535));
    EXPECT_FALSE(decode_photo(dir / "huge.gif").ok());
    // PNG: 1,000,000 × 1,000,000 RGBA (libpng's own limit admits it).
    write_file(dir / "huge.png", huge_png(1'000'000, 1'000'000));
    EXPECT_FALSE(decode_photo(dir / "huge.png").ok());
    // BMP: 100,000 × 100,000 at 24 bits, no pixel data.
    write_file(dir / "huge.bmp", huge_bmp(100'000, 100'000));
    // The pixels would take 30,000,000,000 bytes, which does not fit in 32 bits, so the size has
    // to be computed in 64 before it is compared with the limit.
    EXPECT_FALSE(decode_photo(dir / "huge.bmp").ok());
}

// How much the peak resident size grows while `body` runs.
std::uint64_t peak_growth(const std::function<void()>& body) {
    // The order matters: free memory goes back first, then the peak is reset, then read. Otherwise
    // the body could fill pages left over from earlier tests, and its growth would not show.
    platform::release_free_memory();
    // Records a failure but goes on, as the function must return a value; the measure is then of
    // no use and the test has failed already.
    if (!platform::reset_peak_resident()) ADD_FAILURE() << "the peak resident size cannot be reset";
    const std::uint64_t before = platform::peak_resident_bytes().value_or(0);
    body();
    const std::uint64_t after = platform::peak_resident_bytes().value_or(0);
    // Guards the unsigned subtraction, which would wrap to a huge number if the second reading
    // were the smaller one.
    return after > before ? after - before : 0;
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// A progressive JPEG of 13,000 × 13,000 in half a megabyte: its decode would
// hold 507 MB of pixels and as much again of whole-picture coefficients, past
// what one decode may use.  It fails as a damaged file does, before libjpeg
// allocates its coefficients or we allocate the pixels.
TEST(DecodePhoto, BigProgressiveJpegFailsWithinBoundedMemory) {
    const fs::path dir = fresh_dir("big-progressive");
    const fs::path file = dir / "big.jpg";
    write_file(file, test::banded_progressive_jpeg(13'000, 13'000, 1));
    // The header reads well and gives the true size, so the refusal below is about memory and not
    // about a file that cannot be read.
    ASSERT_EQ(image_header_size(file), (ImageSize{13'000, 13'000}));
    // Both roads are measured, because each could make its own buffers. The lambdas refer to
    // `file`, which outlives them.
    const std::vector<std::pair<const char*, std::function<bool()>>> roads = {
        {"decode_photo", [&] { return decode_photo(file).ok(); }},
        {"open_photo_upright", [&] { return open_photo_upright(file).ok(); }},
    };
    for (const auto& [name, decodes] : roads) {
        SCOPED_TRACE(name);
        // Starts as true, so the expectation below fails unless the body really ran and reported a
        // failed decode.
        bool decoded = true;
        const std::uint64_t growth = peak_growth([&] { decoded = decodes(); });
        EXPECT_FALSE(decoded);
        // Far under the 507,000,000 bytes the pixels alone would take, yet with room for the file
        // itself and the library's working memory.
        EXPECT_LT(growth, 32 * kMiB);
    }
}

// Small PNG files whose header claims a big picture fail before anything of
// the picture's size is allocated, even within the pixel limit: a file too
// short to hold the picture's data (inflate gives at most 1,032 bytes per
// byte) can only be truncated.
TEST(DecodePhoto, SmallPngClaimingABigPictureFailsBeforeAllocating) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        char colour_type;
    };
    const fs::path dir = fresh_dir("claimed-png");
    // The claims come to 40,000, 400 and 432 million bytes of pixels. A file under 100 bytes can
    // inflate to 103,200 at most, so each claim is plainly impossible.
    for (const Case& c :
         {Case{"100,000 x 100,000 RGBA", 100'000, 100'000, 6},
          Case{"20,000 x 20,000 grey", 20'000, 20'000, 0}, Case{"12,000 x 12,000 RGB", 12'000, 12'000, 2}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "claimed.png";
        write_file(file, huge_png(c.width, c.height, c.colour_type));
        ASSERT_LT(fs::file_size(file), 100u);
        bool decoded = true;
        // As long as the first decode fails, the second one runs too, so the growth covers both
        // the full decode and the one for a box of 400. One success is enough to set `decoded`.
        const std::uint64_t growth =
            peak_growth([&] { decoded = decode_photo(file).ok() || decode_photo_for_box(file, 400).ok(); });
        EXPECT_FALSE(decoded);
        EXPECT_LT(growth, 16 * kMiB);
    }
}

TEST(DecodePhoto, CorpusCorruptFilesGiveNone) {
    const fs::path corrupt = kCorpus / "formats" / "corrupt";
    MIRELDA_SKIP_WITHOUT_CORPUS(corrupt);
    for (const char* name :
         {"DSCN0010_truncated_at_60000.jpg", "DSCN0010_truncated_in_exif_2000.jpg", "png_data_named.jpg",
          "heif_data_named.jpg", "jpeg_data_named.png", "empty_0_bytes.jpg", "basn6a16_truncated_at_1000.png",
          "rgb24_truncated_at_5000.bmp", "Photo_2_truncated_at_20000.webp",
          "IMG_2927_truncated_at_100000.HEIC", "BSG1_truncated_at_6000.tiff"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_photo(corrupt / name).ok());
    }
}

// Every file of the corpus's format folders goes through the decoders and the
// orientation reader without a crash; the well-formed ones decode.
TEST(DecodePhoto, EveryCorpusFileIsHandledWithoutACrash) {
    const fs::path formats = kCorpus / "formats";
    MIRELDA_SKIP_WITHOUT_CORPUS(formats);
    int decoded = 0, files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(formats)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // Only this result is counted. The two calls after it drop theirs, as the point there is
        // that they return at all on any file.
        if (decode_photo(entry.path())) ++decoded;
        (void)read_exif_orientation(entry.path());
        (void)decode_photo_for_box(entry.path(), 400);
    }
    // The two bounds keep the test from passing on an almost empty folder, or when decoding fails
    // for most of the files.
    EXPECT_GT(files, 100);
    EXPECT_GT(decoded, files / 3);
    for (const char* good : {"webp/Photo_2.webp", "webp/Animation_Lossy.webp", "gif/mspaint-10x10.gif",
                             "tiff/Parrot_16bit_gray_Issue_151.tif"}) {
        SCOPED_TRACE(good);
        // A corpus without one of these files is accepted, but a file that is there must decode.
        if (fs::exists(formats / good)) {
            EXPECT_TRUE(decode_photo(formats / good).ok());
        }
    }
}

// ---------------------------------------------------------------- header dimensions

TEST(ImageHeaderSize, EachFormatNamedByItsExtension) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("header");
    const fs::path ppm = write_source_ppm(dir, test::pattern_rgb(37, 23));
    struct Case {
        const char* name;
        std::vector<std::string> convert_args;
    };
    // The WebP rows ask for the default, the lossless and a half-transparent encoding, because the
    // size is stored differently in lossy, lossless and extended files. One BMP row fixes the
    // header version and the other leaves it to the tool.
    const std::vector<Case> cases = {
        {"a.png", {}},
        {"a.APNG", {}},
        {"a.gif", {}},
        {"a.bmp", {"-define", "bmp:format=bmp3"}},
        {"b.bmp", {}},
        {"a.tif", {"-compress", "lzw"}},
        {"a.webp", {}},
        {"b.webp", {"-define", "webp:lossless=true"}},
        {"c.webp", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%"}},
        {"a.jpeg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {ppm.string()};
        args.insert(args.end(), c.convert_args.begin(), c.convert_args.end());
        const std::string ext = fs::path(c.name).extension().string();
        // The prefix is needed for .APNG only, to get an ordinary PNG under that name; its upper
        // case also checks that the extension is compared without regard to case.
        args.push_back((ext == ".APNG" ? "png:" : "") + (dir / c.name).string());
        ASSERT_TRUE(test::run_tool(*convert, args));
        EXPECT_EQ(image_header_size(dir / c.name), (ImageSize{37, 23}));
    }
    // The content is never sniffed, and HEIF, raw photos and videos have no header read.
    fs::copy_file(dir / "a.png", dir / "png.jpg");
    fs::copy_file(dir / "a.png", dir / "a.heic");
    fs::copy_file(dir / "a.tif", dir / "a.nef");
    fs::copy_file(dir / "a.png", dir / "a.mp4");
    // Forty bytes end before the frame header, the segment of a JPEG that holds its size.
    test::write_file(dir / "court.jpg", read_file(dir / "a.jpeg").substr(0, 40));
    for (const char* none : {"png.jpg", "a.heic", "a.nef", "a.mp4", "court.jpg", "absent.png"}) {
        SCOPED_TRACE(none);
        // Zero by zero is the answer for an unknown size, so callers must test for it before they
        // divide or scale by it.
        EXPECT_EQ(image_header_size(dir / none), (ImageSize{0, 0}));
    }
}

// The header gives sizes that no decode would accept: nothing is decoded.
TEST(ImageHeaderSize, HugePicturesAreMeasuredWithoutDecoding) {
    const fs::path dir = fresh_dir("huge-header");
    // The two sides differ here, so a reader that swapped them would be caught.
    write_file(dir / "huge.gif", huge_gif(65535, 65000));
    EXPECT_EQ(image_header_size(dir / "huge.gif"), (ImageSize{65535, 65000}));
    write_file(dir / "huge.png", huge_png(1'000'000, 900'000));
    EXPECT_EQ(image_header_size(dir / "huge.png"), (ImageSize{1'000'000, 900'000}));
    // The negative height marks rows stored from the top. The size reported has to be 80,000,
    // without the sign.
    write_file(dir / "huge.bmp", huge_bmp(100'000, -80'000));
    EXPECT_EQ(image_header_size(dir / "huge.bmp"), (ImageSize{100'000, 80'000}));
}

// Whatever decodes in the corpus is measured by its header at the decoded size.
TEST(ImageHeaderSize, CorpusFilesMatchTheirDecodedSize) {
    const fs::path formats = kCorpus / "formats";
    MIRELDA_SKIP_WITHOUT_CORPUS(formats);
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(formats)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = lower_extension(entry.path());
        const ImageSize size = image_header_size(entry.path());
        // HEIF has no header read, so zero is the right answer here and the file is left out of
        // the comparison.
        if (ext == "heic" || ext == "heif") {
            EXPECT_EQ(size, (ImageSize{0, 0})) << entry.path();
            continue;
        }
        Result<DecodedImage> img = decode_photo(entry.path());
        // Files that do not decode have no size to compare with; only decoded ones count.
        if (!img) continue;
        ++compared;
        EXPECT_EQ(size, (ImageSize{img->width, img->height})) << entry.path();
    }
    // Keeps the comparison from passing because nearly nothing in the corpus was decoded.
    EXPECT_GT(compared, 50);
}

// ---------------------------------------------------------------- orientation

// A 3 × 2 picture whose pixels are numbered 1..6 row by row.
DecodedImage numbered(PixelLayout layout) {
    DecodedImage img;
    img.width = 3;
    img.height = 2;
    img.layout = layout;
    const unsigned bpp = bytes_per_pixel(layout);
    img.pixels.resize(6 * bpp);
    // Fills the whole pixel with its number, so a pixel of 16 bytes is sixteen times the same
    // value. numbers_of can then tell a pixel moved whole from one pieced together out of two.
    for (unsigned i = 0; i < 6; ++i) std::memset(img.pixels.data() + i * bpp, static_cast<int>(i + 1), bpp);
    return img;
}

// Turns a picture back into its pixel numbers by taking each pixel's first byte, after checking
// that the other bytes agree. With one byte a pixel the inner loop has nothing to compare.
std::vector<int> numbers_of(const DecodedImage& img) {
    const unsigned bpp = bytes_per_pixel(img.layout);
    std::vector<int> out;
    for (std::size_t i = 0; i < img.pixels.size(); i += bpp) {
        for (unsigned b = 1; b < bpp; ++b) EXPECT_EQ(img.pixels[i + b], img.pixels[i]) << "pixel torn apart";
        out.push_back(img.pixels[i]);
    }
    return out;
}

TEST(ApplyExifOrientation, MovesWholePixelsAsTheTableSays) {
    //  1 2 3
    //  4 5 6
    struct Case {
        std::uint32_t orientation;
        std::uint32_t width, height;
        std::vector<int> pixels;
    };
    // Take orientation 6, a quarter turn to the right: the left column, 1 over 4, read from the
    // bottom becomes the top row 4 1, then 5 2 and 6 3, in a picture of 2 × 3. Values outside 1 to
    // 8, here 0, 9 and 65535, leave the picture as it is.
    const std::vector<Case> cases = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}}, {1, 3, 2, {1, 2, 3, 4, 5, 6}},     {2, 3, 2, {3, 2, 1, 6, 5, 4}},
        {3, 3, 2, {6, 5, 4, 3, 2, 1}}, {4, 3, 2, {4, 5, 6, 1, 2, 3}},     {5, 2, 3, {1, 4, 2, 5, 3, 6}},
        {6, 2, 3, {4, 1, 5, 2, 6, 3}}, {7, 2, 3, {6, 3, 5, 2, 4, 1}},     {8, 2, 3, {3, 6, 2, 5, 1, 4}},
        {9, 3, 2, {1, 2, 3, 4, 5, 6}}, {65535, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    // Pixels of 1, 3, 8 and 16 bytes, so moves written for one pixel size cannot pass by luck.
    for (PixelLayout layout :
         {PixelLayout::Grey8, PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::Rgba32F}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " layout " << int(layout));
            DecodedImage out = apply_exif_orientation(numbered(layout), c.orientation);
            EXPECT_EQ(out.width, c.width);
            EXPECT_EQ(out.height, c.height);
            EXPECT_EQ(out.layout, layout);
            EXPECT_EQ(numbers_of(out), c.pixels);
        }
    }
}

// The EXIF orientation of a JPEG carrying `tiff` as its EXIF block.
std::uint32_t orientation_of_block(const std::string& tiff) {
    // Goes through a real file, so the segment search and the TIFF reader are tested together, as
    // a photo would use them.
    const fs::path dir = fresh_dir("exif");
    const fs::path plain = dir / "plain.jpg";
    // An expectation and not an assertion, since an assertion returns without a value and cannot
    // be used in a function that returns a number.
    EXPECT_TRUE(write_jpeg(test::quadrants(8, 8), plain, 90));
    const fs::path file = dir / "x.jpg";
    write_file(file, test::with_app1(read_file(plain), test::exif_payload(tiff)));
    return read_exif_orientation(file);
}

// Pictures of odd sides in every layout: each output pixel is the input
// pixel the orientation's formula names, bytes and all.
TEST(ApplyExifOrientation, EveryPixelOfLargerPicturesFromItsFormula) {
    for (PixelLayout layout :
         {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8,
          PixelLayout::Rgb16, PixelLayout::Rgba16, PixelLayout::Rgb32F, PixelLayout::Rgba32F}) {
        // Odd and unequal sides: swapped sides show, and any code that moves pixels in blocks
        // meets a remainder on both axes.
        const std::uint32_t w = 37, h = 23;
        DecodedImage img;
        img.width = w;
        img.height = h;
        img.layout = layout;
        img.pixels.resize(std::size_t{w} * h * bytes_per_pixel(layout));
        // Steps of 7 make neighbouring bytes differ, and the added i / 251 shifts the pattern so
        // it does not repeat after 256 bytes: byte 0 holds 0 and byte 256 holds 1. A pixel taken
        // from the wrong place therefore tends to show.
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
            img.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        const std::size_t bpp = bytes_per_pixel(layout);
        for (std::uint32_t o = 2; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << " layout " << int(layout));
            const DecodedImage out = apply_exif_orientation(img, o);
            // Orientations 5 to 8 exchange the sides, 2 to 4 keep them.
            ASSERT_EQ(out.width, o >= 5 ? h : w);
            ASSERT_EQ(out.height, o >= 5 ? w : h);
            std::size_t differ = 0;
            for (std::uint32_t y = 0; y < out.height; ++y) {
                for (std::uint32_t x = 0; x < out.width; ++x) {
                    // Names the stored pixel that belongs at output (x, y). For orientation 6 the
                    // source is (y, h - 1 - x), so the output's top left corner comes from (0,
                    // 22), the stored bottom left. For 8 it comes from (36, 0), the stored top
                    // right.
                    const std::uint32_t sx = o == 2 || o == 3   ? w - 1 - x
                                             : o == 4           ? x
                                             : o == 5 || o == 6 ? y
                                                                : w - 1 - y;
                    const std::uint32_t sy = o == 2             ? y
                                             : o == 3 || o == 4 ? h - 1 - y
                                             : o == 5 || o == 8 ? x
                                                                : h - 1 - x;
                    // Counts the wrong pixels instead of expecting on each, so a bad turn gives
                    // one failure with a number and not up to 851 lines.
                    differ += std::memcmp(out.pixels.data() + (std::size_t{y} * out.width + x) * bpp,
                                          img.pixels.data() + (std::size_t{sy} * w + sx) * bpp, bpp) != 0;
                }
            }
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST(ReadExifOrientation, TypesAndValuesOfTheField) {
    struct Case {
        std::uint16_t type;
        std::uint32_t value;
        std::uint32_t expected;
    };
    // A value out of range, such as 0, 9 or 65535, comes back as stored; it is
    // apply_exif_orientation that ignores it. A field of a type that is not read gives 1, the same
    // answer as no field at all.
    const std::vector<Case> cases = {
        {3, 6, 6}, {4, 6, 6}, {1, 6, 6},         {2, 6, 1},  // SHORT, LONG, BYTE; ASCII gives 1
        {3, 0, 0}, {3, 9, 9}, {3, 65535, 65535}, {3, 1, 1},
        {3, 8, 8}, {9, 6, 1},  // SLONG is not a type we read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        EXPECT_EQ(orientation_of_block(test::tiff_block({test::orientation_entry(c.type, c.value)})),
                  c.expected);
    }
}

TEST(ReadExifOrientation, ByteOrderOffsetsAndOtherTags) {
    // Little-endian block.
    test::TiffEntry le;
    le.type = 3;
    // A SHORT of 6 with its low byte first. The entry sets no tag, so the default of TiffEntry has
    // to be the orientation's.
    le.value = {6, 0};
    EXPECT_EQ(orientation_of_block(test::tiff_block({le}, false)), 6u);
    // Three SHORT values, stored after the directory: the first counts.
    test::TiffEntry many;
    many.type = 3;
    many.count = 3;
    // Three SHORTs take 6 bytes and no longer fit the 4 of the entry, which then holds an offset
    // to them. The first value is 8, the others are 1.
    many.value = {0, 8, 0, 1, 0, 1};
    EXPECT_EQ(orientation_of_block(test::tiff_block({many})), 8u);
    // No value at all.
    test::TiffEntry none = test::orientation_entry(3, 6);
    // The value 6 is still in the entry, but a count of 0 says there is none, so the answer is the
    // default 1.
    none.count = 0;
    EXPECT_EQ(orientation_of_block(test::tiff_block({none})), 1u);
    // Another tag first, then the orientation.
    test::TiffEntry width;
    width.tag = 256;
    width.value = test::be16(640);
    EXPECT_EQ(orientation_of_block(test::tiff_block({width, test::orientation_entry(3, 3)})), 3u);
    // No orientation tag; a damaged block; an offset beyond the block.
    EXPECT_EQ(orientation_of_block(test::tiff_block({width})), 1u);
    EXPECT_EQ(orientation_of_block("MM\0*garbage"), 1u);
    test::TiffEntry far = many;
    std::string block = test::tiff_block({far});
    // Takes off the 6 bytes of the three values. The directory is whole, but its offset now points
    // at the very end of the block.
    EXPECT_EQ(orientation_of_block(block.substr(0, block.size() - 6)), 1u);
}

TEST(ReadExifOrientation, OnlyTheFirstDirectoryCounts) {
    // IFD0 without orientation, IFD1 (the thumbnail's) with 6.
    std::string s = "MM";
    // The header takes 8 bytes and the empty first directory 6, a count of 2 bytes and a link of
    // 4, so the second directory starts at 14, the number written as its link.
    test::put16(s, 42, true);
    test::put32(s, 8, true);
    test::put16(s, 0, true);   // IFD0: no entries
    test::put32(s, 14, true);  // next: IFD1 at 14
    test::put16(s, 1, true);
    test::put16(s, 274, true);
    test::put16(s, 3, true);
    test::put32(s, 1, true);
    // A SHORT sits in the first two of the entry's four value bytes, so 6 is followed by two bytes
    // of filling.
    s += std::string("\x00\x06\x00\x00", 4);
    test::put32(s, 0, true);
    EXPECT_EQ(orientation_of_block(s), 1u);
}

TEST(ReadExifOrientation, ContainersWrittenByExiftool) {
    REQUIRE_TOOL(convert, "convert");
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path dir = fresh_dir("containers");
    const fs::path ppm = write_source_ppm(dir, test::quadrants(16, 8));
    std::vector<std::string> names = {"a.jpg", "a.png", "a.tif"};
    if (std::optional<fs::path> heif_enc = test::find_tool("heif-enc")) {
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "PNG24:" + (dir / "h.png").string()}));
        ASSERT_TRUE(test::run_tool(*heif_enc, {(dir / "h.png").string(), "-o", (dir / "a.heic").string()}));
        names.push_back("a.heic");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        // The HEIF file was made above by its own encoder; the others are made here.
        if (name != "a.heic") {
            ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), file.string()}));
        }
        // Before the edit the answer is the default, which shows that the 7 read later really
        // comes from the tag ExifTool writes.
        EXPECT_EQ(read_exif_orientation(file), 1u);
        // The # sign makes ExifTool take 7 as the raw number and not as a description to look up.
        ASSERT_TRUE(
            test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=7", file.string()}));
        EXPECT_EQ(read_exif_orientation(file), 7u);
        // The pixels stay readable after the edit.
        EXPECT_TRUE(decode_photo(file).ok());
    }
}

// A WebP carrying an EXIF chunk: the still picture wrapped in an extended container.
TEST(ReadExifOrientation, WebpExifChunk) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("webp");
    const fs::path simple = dir / "simple.webp";
    ASSERT_TRUE(test::run_tool(*convert, {write_source_ppm(dir, test::quadrants(16, 8)).string(), "-define",
                                          "webp:lossless=true", simple.string()}));
    const std::string riff = read_file(simple);
    ASSERT_EQ(riff.substr(8, 4), "WEBP");
    // Skips RIFF, its size and WEBP, 12 bytes in all, and keeps the picture's chunk with its own
    // header and padding.
    const std::string image_chunk = riff.substr(12);
    // Writers disagree on this chunk: some put the bare TIFF block in it, some keep the prefix
    // used in JPEG. The reader has to take both.
    for (bool jpeg_header : {false, true}) {
        SCOPED_TRACE(jpeg_header);
        std::string exif = test::tiff_block({test::orientation_entry(3, 5)});
        if (jpeg_header) exif = test::exif_payload(exif);
        // RIFF chunks lie at even offsets. The added zero is counted in the chunk's size here,
        // which does no harm at the end of a TIFF block.
        if (exif.size() % 2) exif += '\0';
        std::string vp8x = "VP8X";
        test::put32(vp8x, 10, false);
        vp8x += std::string("\x08\x00\x00\x00", 4);          // EXIF present
        // Each side is stored less one in three little-endian bytes: 0F for 16 and 07 for 8.
        vp8x += std::string("\x0F\x00\x00\x07\x00\x00", 6);  // 16 × 8
        std::string exif_chunk = "EXIF";
        test::put32(exif_chunk, static_cast<std::uint32_t>(exif.size()), false);
        exif_chunk += exif;
        std::string body = "WEBP" + vp8x + image_chunk + exif_chunk;
        std::string file = "RIFF";
        // The RIFF size counts all that follows it, the word WEBP included, so it is the size of
        // the body and not of the file.
        test::put32(file, static_cast<std::uint32_t>(body.size()), false);
        file += body;
        write_file(dir / "x.webp", file);
        EXPECT_EQ(read_exif_orientation(dir / "x.webp"), 5u);
        // The picture must still decode from the extended container, not only give up its
        // orientation.
        Result<DecodedImage> img = decode_photo(dir / "x.webp");
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img->width, 16u);
    }
}

TEST(ReadExifOrientation, FilesWithoutExif) {
    const fs::path dir = fresh_dir("noexif");
    ASSERT_TRUE(write_jpeg(test::quadrants(8, 8), dir / "a.jpg", 90));
    // One means upright. A photo without EXIF, a missing file, an empty one and a folder give the
    // same answer, so callers need no error case.
    EXPECT_EQ(read_exif_orientation(dir / "a.jpg"), 1u);
    EXPECT_EQ(read_exif_orientation(dir / "missing.jpg"), 1u);
    write_file(dir / "empty.jpg", "");
    EXPECT_EQ(read_exif_orientation(dir / "empty.jpg"), 1u);
    EXPECT_EQ(read_exif_orientation(dir), 1u);
}

TEST(OpenPhotoUpright, TurnsAJpegByItsOrientation) {
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path dir = fresh_dir("upright");
    // 4000 × 3000: a red left column on blue.
    DecodedImage img;
    img.width = 4000;
    img.height = 3000;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{4000} * 3000 * 3);
    for (std::size_t i = 0; i < std::size_t{4000} * 3000; ++i) {
        // The red band is 16 pixels wide, a whole number of JPEG blocks even when the colours are
        // stored at half size, so the colours hardly mix at its edge.
        const bool left = i % 4000 < 16;
        // Green is not set at all: the resize left it at 0.
        img.pixels[i * 3] = left ? 255 : 0;
        img.pixels[i * 3 + 2] = left ? 0 : 255;
    }
    const fs::path file = dir / "big.jpg";
    ASSERT_TRUE(write_jpeg(img, file, 90));
    ASSERT_TRUE(test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=6", file.string()}));
    Result<DecodedImage> up = open_photo_upright(file);
    ASSERT_TRUE(up.ok());
    // The sides change places because orientation 6 is a quarter turn.
    EXPECT_EQ(up->width, 3000u);
    EXPECT_EQ(up->height, 4000u);
    // Row 4 lies within the 16 rows the red column has become, row 100 well outside. The
    // thresholds leave room for JPEG loss.
    EXPECT_GT(pixel_at(up.value(), 1500, 4)[0], 200);  // the former left column is the top row
    EXPECT_LT(pixel_at(up.value(), 1500, 4)[2], 60);
    EXPECT_LT(pixel_at(up.value(), 1500, 100)[0], 60);
    // decode_photo leaves the stored rows alone.
    Result<DecodedImage> stored = decode_photo(file);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->width, 4000u);
}

TEST(OpenPhotoUpright, TiffIsTurnedOnceOnly) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("tiff-orient");
    // Small, but with unequal sides, so a turn that forgot to exchange them would show in the
    // size.
    const DecodedImage source = test::pattern_rgb(6, 4);
    const fs::path ppm = write_source_ppm(dir, source);
    for (std::uint32_t o = 1; o <= 8; ++o) {
        // Indexed by the orientation number itself; the empty entry 0 only keeps the names in
        // step, as the loop starts at 1.
        static constexpr const char* kNames[] = {"",           "TopLeft", "TopRight", "BottomRight",
                                                 "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                                                 "LeftBottom"};
        SCOPED_TRACE(kNames[o]);
        const fs::path file = dir / ("o" + std::to_string(o) + ".tif");
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "-orient", kNames[o], file.string()}));
        // Checks that the tool really wrote the tag, as the two comparisons below mean nothing
        // without it.
        ASSERT_EQ(read_exif_orientation(file), o);
        Result<DecodedImage> stored = decode_photo(file);
        ASSERT_TRUE(stored.ok());
        // The decoder must hand back the rows as stored: if it obeyed the tag as well,
        // open_photo_upright would turn the picture a second time.
        EXPECT_EQ(test::max_difference(stored.value(), source), 0) << "rows not as stored";
        Result<DecodedImage> up = open_photo_upright(file);
        ASSERT_TRUE(up.ok());
        EXPECT_EQ(test::max_difference(up.value(), apply_exif_orientation(source, o)), 0);
    }
}

TEST(OpenPhotoUpright, HeifKeepsItsOwnRotationOnly) {
    REQUIRE_TOOL(convert, "convert");
    REQUIRE_TOOL(heif_enc, "heif-enc");
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path dir = fresh_dir("heif-orient");
    const fs::path png = dir / "a.png";
    ASSERT_TRUE(test::run_tool(
        *convert, {write_source_ppm(dir, test::quadrants(64, 32)).string(), "PNG24:" + png.string()}));
    const fs::path file = dir / "IMG_1.HEIC";
    ASSERT_TRUE(test::run_tool(*heif_enc, {png.string(), "-o", file.string()}));
    ASSERT_TRUE(test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=6", file.string()}));
    // The EXIF block does say 6, so the unchanged size below shows that the value was passed over,
    // not that it was absent.
    ASSERT_EQ(read_exif_orientation(file), 6u);
    Result<DecodedImage> up = open_photo_upright(file);
    ASSERT_TRUE(up.ok());
    // A HEIF file states its rotation in its own boxes, and decoding already applies that. Turning
    // again by EXIF would give 32 × 64 here.
    EXPECT_EQ(up->width, 64u);
    EXPECT_EQ(up->height, 32u);
}

// The corpus's eight orientations of a landscape and a portrait photo come
// out as ImageMagick's -auto-orient turns them.
TEST(OpenPhotoUpright, TheEightOrientationsOfTheCorpus) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path corpus = kCorpus / "orientation";
    MIRELDA_SKIP_WITHOUT_CORPUS(corpus);
    const fs::path dir = fresh_dir("corpus-orient");
    for (const char* kind : {"exif-samples/landscape", "exif-samples/portrait", "recurser/Portrait"}) {
        for (std::uint32_t o = 0; o <= 8; ++o) {
            const fs::path file = corpus / (std::string(kind) + "_" + std::to_string(o) + ".jpg");
            // The larger set adds orientation 0 (left as stored) and one transposed case.
            if (!fs::exists(file) || (kind[0] == 'r' && o != 0 && o != 7)) continue;
            SCOPED_TRACE(file.string());
            // The number in the file's name is the orientation it carries, 0 included.
            EXPECT_EQ(read_exif_orientation(file), o);
            Result<DecodedImage> up = open_photo_upright(file);
            ASSERT_TRUE(up.ok());
            const fs::path expected = dir / "expected.ppm";
            // The depth and the prefix force 8-bit PPM samples, the form that is read back as the
            // reference.
            ASSERT_TRUE(test::run_tool(
                *convert, {file.string(), "-auto-orient", "-depth", "8", "ppm:" + expected.string()}));
            std::optional<DecodedImage> reference = test::read_ppm(expected);
            ASSERT_TRUE(reference.has_value());
            EXPECT_EQ(up->width, reference->width);
            EXPECT_EQ(up->height, reference->height);
            // Not zero, because the tool and our decoder may round the JPEG's samples differently.
            EXPECT_LT(test::mean_difference(up.value(), *reference), 1.5);
        }
    }
}

// ExifTool's reading of the corpus and ours agree on the Orientation of every
// JPEG, TIFF, PNG and HEIF file it lists.
TEST(ReadExifOrientation, AgreesWithExiftoolOnTheCorpus) {
    const fs::path tsv = kCorpus / "exiftool-dates.tsv";
    MIRELDA_SKIP_WITHOUT_CORPUS(tsv);
    std::ifstream in(tsv);
    std::string line;
    // Drops the first line, which holds the column titles.
    std::getline(in, line);
    int compared = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::size_t start = 0;
        // Cuts the line at its tabs; the text after the last tab has none behind it and is added
        // after the loop. Two tabs in a row give an empty column, so the numbering of the columns
        // holds.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cols.push_back(line.substr(start, tab - start));
        cols.push_back(line.substr(start));
        // Column 6 is the last one read, so a line with fewer than seven columns is passed over.
        if (cols.size() < 7) continue;
        const std::string& type = cols[1];
        if (type != "JPEG" && type != "TIFF" && type != "PNG" && type != "HEIC" && type != "WEBP") continue;
        // A dash or an empty cell means ExifTool lists no orientation, so there is nothing to
        // compare.
        if (cols[6] == "-" || cols[6].empty()) continue;
        SCOPED_TRACE(cols[0]);
        // Compared as text, so a cell that is not a plain number fails instead of being converted
        // to something.
        EXPECT_EQ(std::to_string(read_exif_orientation(kCorpus / cols[0])), cols[6]);
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// ---------------------------------------------------------------- shrink on load

struct LoadedSize {
    // The size as stored, then the size expected from the shrunk decode.
    std::uint32_t w, h, loaded_w, loaded_h;
};

// Each case written as a JPEG and decoded by `decode`: the size it comes out
// at, and the full size beside it.
void expect_loaded_sizes(const std::vector<LoadedSize>& cases,
                         const std::function<Result<PhotoForBox>(const fs::path&)>& decode) {
    const fs::path dir = fresh_dir("shrink");
    for (const LoadedSize& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const fs::path file = dir / "a.jpg";
        ASSERT_TRUE(write_jpeg(test::quadrants(c.w, c.h), file, 80));
        Result<PhotoForBox> photo = decode(file);
        ASSERT_TRUE(photo.ok());
        // The full size is reported beside the shrunk picture, so a caller still knows how large
        // the photo really is.
        EXPECT_EQ(photo->full_width, c.w);
        EXPECT_EQ(photo->full_height, c.h);
        EXPECT_EQ(photo->image.width, c.loaded_w);
        EXPECT_EQ(photo->image.height, c.loaded_h);
    }
}

TEST(DecodePhotoForBox, JpegShrinksOnLoadLeavingAFactorOfTwo) {
    // The strongest of the halvings by 2, 4 or 8 is taken that leaves the final resize a factor of
    // at least 2. For 4000 into 400 the factor is 10: by 4 leaves 2.5, by 8 only 1.25, so by 4.
    // For 6400 it is 16, and by 8 leaves exactly 2, which is enough.
    expect_loaded_sizes(
        {
            {4000, 3000, 1000, 750},   // fit 400 × 300: shrink 10 → by 4
            {6000, 4000, 1500, 1000},  // fit 400 × 267: shrink 15 → by 4
            {1600, 1200, 800, 600},    // shrink 4 → by 2
            {1000, 800, 1000, 800},    // shrink 2.5 → none
            {300, 200, 300, 200},
            {6400, 6400, 800, 800},  // shrink 16 → by 8
        },
        [](const fs::path& file) { return decode_photo_for_box(file, 400); });
}

// For the analysis's pre-scale to 1280: shrunk as for a fit into a box of
// 1280, the pre-scale left at least a factor of two in either direction.
TEST(OpenPhotoUprightWithin, JpegShrinksLeavingAFactorOfTwoToThePreScale) {
    // For 5120 into 1280 the factor is 4, and by 2 leaves exactly 2; for 5119 it would leave a
    // little less, so nothing is shrunk. In the last row the width alone would allow by 4, but 7
    // rows going to 1 would keep only 1.75, so it is by 2, and 3.5 rows round up to 4.
    expect_loaded_sizes(
        {
            {5120, 3840, 2560, 1920},
            {5119, 3839, 5119, 3839},  // four times: by 2; just below: none
            {4000, 3000, 4000, 3000},  // a 12-megapixel photo: none
            {10240, 200, 2560, 50},
            {20480, 160, 2560, 20},  // by 4, by 8
            {10240, 7, 5120, 4},     // the pre-scale leaves 1 row: by 2 only
        },
        [](const fs::path& file) { return open_photo_upright_within(file, 1280, {}); });
}

TEST(OpenPhotoUprightWithin, OtherFormatsComeWhole) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("within-png");
    const fs::path png = dir / "wide.png";
    ASSERT_TRUE(
        test::run_tool(*convert, {write_source_ppm(dir, test::quadrants(3000, 40)).string(), png.string()}));
    // The shrinking is part of JPEG decoding, so a PNG wider than the box comes back at its own
    // size, and the full size equals the picture's.
    Result<PhotoForBox> whole = open_photo_upright_within(png, 1280, {});
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->image.width, 3000u);
    EXPECT_EQ(whole->image.height, 40u);
    EXPECT_EQ(whole->full_width, 3000u);
    EXPECT_EQ(whole->full_height, 40u);
}

// Turned upright, the full size turned with it; the same pixels as the full
// decode shrunk, within what the DCT scaling changes.
TEST(OpenPhotoUprightWithin, TurnsTheShrunkPhotoAndItsFullSize) {
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path dir = fresh_dir("within-upright");
    const fs::path file = dir / "turned.jpg";
    ASSERT_TRUE(write_jpeg(test::quadrants(5200, 2000), file, 90));
    ASSERT_TRUE(test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=6", file.string()}));
    Result<PhotoForBox> photo = open_photo_upright_within(file, 1280, {});
    ASSERT_TRUE(photo.ok());
    EXPECT_EQ(photo->full_width, 2000u);
    EXPECT_EQ(photo->full_height, 5200u);
    // The stored width of 5200 is just over four times 1280, so the decode halves it to 2600 ×
    // 1000 and then turns it to 1000 × 2600.
    ASSERT_EQ(photo->image.width, 1000u);
    ASSERT_EQ(photo->image.height, 2600u);
    const Result<DecodedImage> full = open_photo_upright(file);
    ASSERT_TRUE(full.ok());
    // Compares with the full decode resized to the same size, since the two ways to shrink filter
    // differently and cannot agree exactly.
    EXPECT_LT(test::mean_difference(photo->image, resize_triangle(full.value(), 1000, 2600)), 2.0);
}

}  // namespace
}  // namespace mirelda

namespace mirelda {
namespace {

// The text form of a big-endian number, so that boxes can be put together by joining strings.
std::string be32(std::uint32_t v) {
    std::string s;
    test::put32(s, v, true);
    return s;
}

// The size field counts its own 4 bytes and the 4 of the type: a payload of 4 bytes gives a box of
// 12. The type must have exactly four characters for that to hold.
std::string box(const std::string& type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// Only a view: the string has to outlive the span and whatever reads through it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The segment walker: fill bytes before a marker, markers without a length,
// and where it stops.
TEST(JpegSegments, TheWalkOverFillBytesAndStandaloneMarkers) {
    // A segment's length counts its own two bytes but not the marker: 4 here for the two letters,
    // and 3 in the comment segment for its one.
    const std::string app1 = std::string("\xFF\xE1\x00\x04", 4) + "ab";
    const std::string com = std::string("\xFF\xFE\x00\x03", 4) + "c";
    // Picture data follows this marker, so the walk ends at it and does not report it.
    const std::string sos("\xFF\xDA\x00\x02", 4);
    struct Case {
        const char* name;
        std::string bytes;
        std::string markers;  // the segments found, in order
    };
    // The expected markers show where the walk gave up. The fill-byte row must get over 500 bytes
    // of 0xFF. Restart and TEM markers have no length, so reading one for them would lose the
    // comment segment behind. In the row past the end, a length of 9 promises 7 bytes where only 2
    // are left.
    const std::vector<Case> cases = {
        {"plain", "\xFF\xD8" + app1 + com + sos, "\xE1\xFE"},
        {"fill bytes", "\xFF\xD8\xFF\xFF" + app1 + std::string(500, '\xFF') + com + sos, "\xE1\xFE"},
        {"restart and TEM markers", "\xFF\xD8" + app1 + "\xFF\xD0\xFF\x01" + com, "\xE1\xFE"},
        {"end of image", "\xFF\xD8" + app1 + "\xFF\xD9" + com, "\xE1"},
        {"not a marker", "\xFF\xD8" + app1 + "x" + com, "\xE1"},
        {"length below 2", "\xFF\xD8" + app1 + std::string("\xFF\xFE\x00\x01", 4) + com, "\xE1"},
        {"a segment past the end", "\xFF\xD8" + app1 + std::string("\xFF\xFE\x00\x09", 4) + "cc", "\xE1"},
        {"only fill bytes to the end", "\xFF\xD8" + app1 + std::string(40, '\xFF'), "\xE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource source{bytes_of(c.bytes)};
        ASSERT_TRUE(starts_as_jpeg(source));
        JpegSegments walk(source);
        std::string found;
        while (std::optional<JpegSegment> seg = walk.next()) {
            found += static_cast<char>(seg->marker);
            if (seg->marker == kJpegApp1) {
                // Payload and size leave out the marker and the length field, so just the two
                // letters come back.
                EXPECT_EQ(source.read(seg->payload, static_cast<std::size_t>(seg->size)),
                          std::optional(std::vector<std::uint8_t>{'a', 'b'}));
            }
        }
        EXPECT_EQ(found, c.markers);
        // Once ended the walk stays ended: asking again must not resume further on.
        EXPECT_FALSE(walk.next().has_value());
    }
}

// The box reader over bytes in memory, as over a file.
TEST(BmffBoxes, BoxesLieWholeInsideTheirRange) {
    // Twelve bytes for the first box and 8 for the second, whose payload is empty. An empty box is
    // still a box.
    const std::string two = box("free", "abcd") + box("skip", "");
    ByteSource source{bytes_of(two)};
    std::optional<Box> first = read_box(source, 0, source.size());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->is("free"));
    EXPECT_EQ(first->payload_size(), 4u);
    std::optional<Box> second = read_box(source, first->end(), source.size());
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->is("skip"));
    // At the very end there is no header left to read, which is how a loop over boxes finishes.
    EXPECT_FALSE(read_box(source, second->end(), source.size()).has_value());
    EXPECT_FALSE(read_box(source, 0, 11).has_value());  // the first box does not fit
    // A size of 0 means that the box goes on to the end of the range, here 4 + 4 + 3 = 11 bytes.
    const std::string rest = be32(0) + "mdat" + "xyz";
    ByteSource open_ended{bytes_of(rest)};
    std::optional<Box> to_end = read_box(open_ended, 0, open_ended.size());
    ASSERT_TRUE(to_end.has_value());
    EXPECT_EQ(to_end->end(), rest.size());
}

// The TIFF reader: both byte orders, and only the first number of a field is
// read, wherever its other values lie.
TEST(TiffDirectory, FirstNumbersInBothByteOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        test::TiffEntry inline_short;
        inline_short.tag = 256;
        // The bytes are written so that both orders mean 0x0102. A reader that ignored the byte
        // order would get 0x0201 in one of the two rounds.
        inline_short.value =
            big ? std::vector<std::uint8_t>{0x01, 0x02} : std::vector<std::uint8_t>{0x02, 0x01};
        test::TiffEntry far_longs;
        far_longs.tag = 257;
        far_longs.type = 4;
        far_longs.count = 3;
        // Three LONGs take 12 bytes, too many for the entry itself, so the entry holds an offset.
        // They read 9, 8, 7, so that taking the wrong one would show.
        far_longs.value = big ? std::vector<std::uint8_t>{0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7}
                              : std::vector<std::uint8_t>{9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0};
        std::string block = test::tiff_block({inline_short, far_longs}, big);
        ByteSource source{bytes_of(block)};
        std::optional<TiffReader> tiff = TiffReader::open(source);
        ASSERT_TRUE(tiff.has_value());
        std::optional<std::vector<IfdEntry>> ifd = tiff->directory(tiff->first_directory());
        ASSERT_TRUE(ifd.has_value());
        ASSERT_EQ(ifd->size(), 2u);
        EXPECT_EQ(tiff->first_unsigned(*find_entry(*ifd, 256)), 0x0102u);
        EXPECT_EQ(tiff->first_unsigned(*find_entry(*ifd, 257)), 9u);
        // The whole value, 3 × 4 bytes, as opposed to first_unsigned, which needs only the first
        // 4.
        EXPECT_EQ(tiff->value(*find_entry(*ifd, 257))->size(), 12u);
        // Cut after the first of the three values: it is still read, the whole value is not.
        block.resize(block.size() - 8);
        ByteSource cut{bytes_of(block)};
        std::optional<TiffReader> short_tiff = TiffReader::open(cut);
        ASSERT_TRUE(short_tiff.has_value());
        // The entries come from the directory of the uncut block; only the bytes their offset
        // leads to have changed.
        EXPECT_EQ(short_tiff->first_unsigned(*find_entry(*ifd, 257)), 9u);
        EXPECT_FALSE(short_tiff->value(*find_entry(*ifd, 257)).has_value());
        // An absent tag gives a null pointer, so only tags known to be there may be dereferenced
        // directly, as above.
        EXPECT_EQ(find_entry(*ifd, 258), nullptr);
    }
    ByteSource not_tiff{bytes_of("MM\0+abcd")};
    EXPECT_FALSE(TiffReader::open(not_tiff).has_value());
}

// A small movie: a movie header, QuickTime metadata with the creation-date
// key and its item, and a user-data date.
std::string small_movie() {
    // The date counts seconds from the start of 1904: less the 2,082,844,800 up to 1970, it is
    // 1,562,198,400, midnight UTC on 4 July 2019. Version and flags, the date and 92 zeros make up
    // the 100 bytes of this box.
    const std::string mvhd = box("mvhd", std::string(4, '\0') + be32(3'645'043'200u) + std::string(92, '\0'));
    const std::string key = "com.apple.quicktime.creationdate";
    // Version and flags, a count of one key, then the key with its own size: 8 for size and
    // namespace plus the 32 characters of its name.
    const std::string keys = box("keys", std::string(4, '\0') + be32(1) +
                                             be32(static_cast<std::uint32_t>(8 + key.size())) + "mdta" + key);
    // The second number is no type name but the key's place in the list above, counted from 1. The
    // size adds 8 for the item's header, 16 for the data box's header and its two numbers, and 24
    // for the date text.
    const std::string item =
        be32(8 + 16 + 24) + be32(1) + box("data", be32(1) + be32(0) + "2019-07-14T18:03:22+0200");
    const std::string meta = box("meta", box("hdlr", std::string(8, '\0') + "mdta" + std::string(12, '\0')) +
                                             keys + box("ilst", item));
    // The literal is split after the escape because d and a are hexadecimal digits, and the
    // compiler would read them as part of it.
    const std::string udta = box("udta", meta + box("\xA9"
                                                    "day",
                                                    "2018-01-02T03:04:05Z"));
    const std::string trak = box("trak", box("mdia", box("minf", box("stbl", ""))));
    // The three dates in the movie differ on purpose, so the one that comes out tells which source
    // was used.
    return box("ftyp", "qt  " + be32(0)) + box("moov", mvhd + udta + trak) +
           box("mdat", std::string(64, 'x'));
}

// Our own parsers of outside bytes (the BMP reader, the readers of JPEG
// segments, TIFF directories and boxes behind the EXIF search, the dates and
// the embedded thumbnail) meet thousands of damaged variants of good files:
// each gives some answer and nothing reads out of bounds.
TEST(OwnParsers, DamagedVariantsOfGoodFiles) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("mutate");
    const fs::path ppm = write_source_ppm(dir, test::quadrants(24, 16));
    std::vector<fs::path> seeds;
    // The last string of each list is the output's name, the others are options. The BMP rows
    // cover plain, RLE8, RLE4, alpha and old-header files, which take different ways through the
    // reader.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-define", "bmp:format=bmp3", "-type", "TrueColor", "a.bmp"},
             {"-type", "Palette", "-define", "bmp:format=bmp3", "-compress", "RLE", "rle8.bmp"},
             {"-type", "Palette", "-depth", "4", "-define", "bmp:format=bmp3", "-compress", "RLE",
              "rle4.bmp"},
             {"-alpha", "on", "-define", "bmp:format=bmp4", "v5.bmp"},
             {"-type", "Palette", "-depth", "1", "-define", "bmp:format=bmp2", "core.bmp"},
             {"a.tif"},
             {"a.png"},
         }) {
        std::vector<std::string> all = {ppm.string()};
        // Stops before the last element, which is the file name and is added with its folder on
        // the next line.
        all.insert(all.end(), args.begin(), args.end() - 1);
        all.push_back((dir / args.back()).string());
        ASSERT_TRUE(test::run_tool(*convert, all));
        seeds.push_back(dir / args.back());
    }
    // A JPEG whose EXIF block has an out-of-line orientation and an embedded thumbnail.
    test::TiffEntry many;
    many.count = 3;
    many.value = {0, 6, 0, 1, 0, 1};
    const fs::path plain = dir / "plain.jpg";
    ASSERT_TRUE(write_jpeg(test::quadrants(24, 16), plain, 90));
    write_file(
        dir / "exif.jpg",
        test::with_app1(read_file(plain), test::exif_payload(test::tiff_block({many}) + read_file(plain))));
    seeds.push_back(dir / "exif.jpg");
    // The same with fill bytes before its markers.
    const std::string exif_jpeg = read_file(dir / "exif.jpg");
    // Keeps the two bytes that open the file in front: the fill may only stand before a later
    // marker, or the file would no longer start as a JPEG.
    write_file(dir / "fill.jpg", exif_jpeg.substr(0, 2) + std::string(3, '\xFF') + exif_jpeg.substr(2));
    seeds.push_back(dir / "fill.jpg");
    // A movie's boxes: the header, the QuickTime keys and items, a user-data date.
    write_file(dir / "a.mp4", small_movie());
    seeds.push_back(dir / "a.mp4");
    // The same bytes give two different dates: named .mp4, the movie header's date is used.
    ASSERT_EQ(video_date(dir / "a.mp4"), "2019-07-04T00:00:00");  // the movie header, in UTC
    write_file(dir / "a.mov", small_movie());
    // Named .mov, the creation-date item wins, and its 18:03:22 at two hours ahead of UTC becomes
    // 16:03:22.
    ASSERT_EQ(video_date(dir / "a.mov"), "2019-07-14T16:03:22");  // the creation-date item
    if (std::optional<fs::path> exiftool = test::find_tool("exiftool")) {
        // Changes a.png in place. The seeds are paths whose bytes are read only in the loop below,
        // so the new tag is in the variants made from it.
        ASSERT_TRUE(test::run_tool(
            *exiftool, {"-q", "-overwrite_original", "-Orientation#=3", (dir / "a.png").string()}));
        ASSERT_TRUE(
            test::run_tool(*exiftool, {"-q", "-overwrite_original", "-DateTimeOriginal=2019:07:14 18:03:22",
                                       (dir / "a.tif").string(), (dir / "plain.jpg").string()}));
        // Added only now, once the file carries a date for the date reader to find.
        seeds.push_back(dir / "plain.jpg");
        ASSERT_EQ(read_exif_date(dir / "plain.jpg"), "2019-07-14T18:03:22");
        ASSERT_EQ(read_exif_date(dir / "a.tif"), "2019-07-14T18:03:22");
    }
    // The undamaged file is read correctly through its fill bytes, so the variants start from one
    // that leads the parsers deep inside.
    ASSERT_EQ(read_exif_orientation(dir / "fill.jpg"), 6u);
    if (std::optional<fs::path> heif_enc = test::find_tool("heif-enc");
        heif_enc && test::find_tool("exiftool")) {
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "PNG24:" + (dir / "h.png").string()}));
        ASSERT_TRUE(test::run_tool(*heif_enc, {(dir / "h.png").string(), "-o", (dir / "a.heic").string()}));
        ASSERT_TRUE(
            test::run_tool(*test::find_tool("exiftool"),
                           {"-q", "-overwrite_original", "-Orientation#=8", (dir / "a.heic").string()}));
        seeds.push_back(dir / "a.heic");
    }

    // A fixed start makes each run try the same variants, so a failure can be repeated. It must
    // not be 0, since shifts and exclusive ors would keep it there for good.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const std::string good = read_file(seed);
        const bool bmp = seed.extension() == ".bmp";
        // RLE headers may announce large pictures that a few bytes fill: fewer rounds.
        const int rounds = seed.filename().string().starts_with("rle") ? 80 : 400;
        for (int round = 0; round < rounds; ++round) {
            std::string bad = good;
            // One to four bytes are changed, few enough that much of the structure survives and
            // the parsers get past their first checks.
            const int flips = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly in the headers, where the parsers look.
                std::size_t at = next() % std::min<std::size_t>(bad.size(), next() % 2 ? 160 : bad.size());
                // One change in four writes 0xFF, which opens a marker in JPEG and makes sizes and
                // offsets very large; the others write a random byte.
                bad[at] = static_cast<char>(next() % 4 == 0 ? 0xFF : next());
            }
            // Every fifth round also cuts the file at a random length, which may be 0, so
            // truncation and changed bytes come together.
            if (round % 5 == 0) bad.resize(next() % bad.size());
            // Keeps the seed's extension, because that is what picks the reader.
            const fs::path file = dir / ("bad" + seed.extension().string());
            write_file(file, bad);
            (void)read_exif_orientation(file);
            (void)read_exif_date(file);
            // Only the BMP pixels are decoded here, since that reader is our own.
            if (bmp) (void)decode_photo(file);
            (void)read_embedded_thumbnail(file);
            // The box walk of the video dates, over any bytes.
            ByteSource boxes{std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size())};
            // A new scan for each variant, so nothing found in an earlier one can steer the walk
            // through this one.
            VideoDateScan scan;
            scan_video_boxes(boxes, 0, boxes.size(), 0, scan);
        }
    }
}

}  // namespace
}  // namespace mirelda
