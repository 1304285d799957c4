// Why a photo does not decode, as each decoder says it: its name and the
// reason (a file cut short, a picture over the memory budget, a variant it
// does not read, the reader's own words), for broken files of every format.
#include "catalog/decode/decode_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/decode/decode.h"
#include "catalog/decode/formats.h"
#include "catalog/thumbs.h"
#include "image_fixtures.h"
#include "support/banded_jpeg.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::put16;
using test::put32;

// High byte first, to fit the big-endian directory that grey_tiff asks for: 30,000 is 0x7530 and
// becomes 00 00 75 30.
std::vector<std::uint8_t> be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A big-endian TIFF of one uncompressed grey strip of width × height samples
// of `bits`, whose strip is not there.
std::string grey_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
    // Leaves the entry's count at its default, which suits the single-valued fields made here. The
    // value bytes must already be in the file's byte order.
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::vector<std::uint8_t> value) {
        test::TiffEntry e;
        e.tag = tag;
        e.type = type;
        e.value = std::move(value);
        return e;
    };
    // Computed in 32 bits: 30,000 × 30,000 at 8 bits gives 900,000,000, which fits, and 2 × 2 at
    // 32 bits gives 16. A product past 4,294,967,295 would wrap, and fewer than 8 bits would give
    // 0.
    const std::uint32_t strip = width * height * (bits / 8u);
    // The tags rise from 256 to 279, as TIFF wants its entries sorted. One strip holds the whole
    // picture, so rows per strip (278) equals the height, and the strip's byte count (279) is the
    // size computed above.
    return test::tiff_block(
        {entry(256, 4, be32(width)), entry(257, 4, be32(height)), entry(258, 3, test::be16(bits)),
         entry(259, 3, test::be16(1)), entry(262, 3, test::be16(1)), entry(273, 4, be32(8)),
         entry(277, 3, test::be16(1)), entry(278, 4, be32(height)), entry(279, 4, be32(strip))});
}

// A BMP's two headers: `header` bytes of bitmap header, no pixel data.
std::string bmp_headers(std::int32_t width, std::int32_t height, std::uint16_t bits,
                        std::uint32_t compression, std::uint32_t header = 40) {
    // The file header takes 14 bytes, so file size and pixel offset are both 14 + `header`: 54 for
    // the usual 40. The pixels would begin exactly where the file ends.
    std::string bmp = "BM";
    put32(bmp, 14 + header, false);
    put32(bmp, 0, false);
    put32(bmp, 14 + header, false);
    put32(bmp, header, false);
    // The cast keeps the bit pattern, so a negative size would reach the file as the signed field
    // that BMP defines.
    put32(bmp, static_cast<std::uint32_t>(width), false);
    put32(bmp, static_cast<std::uint32_t>(height), false);
    put16(bmp, 1, false);
    put16(bmp, bits, false);
    put32(bmp, compression, false);
    // The fields written so far take 34 bytes. The resize fills the rest of the declared header
    // with zeros: 20 bytes for a header of 40, 46 for one of 66. The declared size is thus really
    // present, and only its value can be objected to.
    bmp.resize(14 + header, '\0');
    return bmp;
}

// A PNG of width × height 8-bit pixels of `colour_type` with almost no
// picture data, followed by `padding` bytes after its end.
std::string thin_png(std::uint32_t width, std::uint32_t height, char colour_type, std::size_t padding = 0) {
    // The header chunk's 13 bytes: width and height of 4 bytes each, the depth, the colour type
    // and three zero bytes. Those zeros need the explicit length, or the string would end at the
    // first of them.
    std::string ihdr;
    put32(ihdr, width, true);
    put32(ihdr, height, true);
    ihdr += '\x08';
    ihdr += colour_type;
    ihdr += std::string("\x00\x00\x00", 3);
    return std::string("\x89PNG\r\n\x1A\n", 8) + test::png_chunk("IHDR", ihdr) +
           test::png_chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
           test::png_chunk("IEND", "") + std::string(padding, '\0');
}

// A GIF89a whose logical screen is width × height around a 1 × 1 picture.
std::string screen_gif(std::uint16_t width, std::uint16_t height) {
    // The sizes are little-endian 16-bit fields, so 65535 is the largest screen the format can
    // state. The finished file has 35 bytes, 29 of them before the picture's data, which the test
    // that cuts it at 30 relies on.
    std::string gif = "GIF89a";
    put16(gif, width, false);
    put16(gif, height, false);
    gif += std::string("\x80\x00\x00", 3);  // global palette of 2 colours
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += std::string("\x02\x02\x44\x01\x00\x3B", 6);
    return gif;
}

// A lossless WebP whose header names a 16,384 × 16,384 picture.
std::string huge_webp() {
    std::string webp = "RIFF";
    // Counts what follows this field: WEBP, VP8L, the chunk's size (4 bytes each), 5 bytes of
    // chunk and 1 of padding, so 18. The whole file has 26 bytes.
    put32(webp, 18, false);
    webp += "WEBPVP8L";
    put32(webp, 5, false);
    webp += '\x2F';
    // Lossless WebP stores each side less one in 14 bits, width in the low ones: 0x3FFF is 16,383
    // and stands for 16,384. The shift binds tighter than the or, so no parentheses are needed.
    put32(webp, 0x3FFFu | 0x3FFFu << 14, false);
    webp += '\0';  // the chunk's padding to an even size
    return webp;
}

// An odd size rounds down, and an empty string stays empty.
std::string half(const std::string& bytes) {
    return bytes.substr(0, bytes.size() / 2);
}

// Goes through error_text as the decoders' errors do, so the rows expect the system's own words
// for a missing file instead of a fixed text.
std::string missing_file_text() {
    return error_text(AppError::io_errno(ENOENT));
}

// One file to break and the words expected for it. expect_said writes it and compares, so a row
// needs no code of its own.
struct Broken {
    std::string file;  // its extension picks the decoder; the name says what is broken
    // Ignored when `written` is false. The tool-made rows leave it empty at first and fill it once
    // the whole file exists.
    std::string bytes;
    // The complete text, decoder name included, unless `said_begins` is set.
    std::string said;
    bool written = true;       // false: there is no such file
    bool said_begins = false;  // `said` is how the text begins (the reader adds where it stopped)
};

// A decode that succeeds turns into a text no row expects, so a broken file that decodes after all
// fails as a plain mismatch and shows why.
std::string said_by(const Result<DecodedImage>& decoded) {
    return decoded.ok() ? std::string("(decoded)") : error_text(decoded.error());
}

// Sends each row through both decode_photo and open_photo_upright, which must give the same words:
// turning a photo upright may not change or wrap the decoder's error.
void expect_said(const fs::path& dir, const std::vector<Broken>& rows) {
    for (const Broken& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = dir / row.file;
        if (row.written) test::write_file(file, row.bytes);
        for (const std::string& said : {said_by(decode_photo(file)), said_by(open_photo_upright(file))}) {
            if (row.said_begins) {
                // Only the first said.size() characters are compared. A shorter text is taken
                // whole and so still differs, and the full text is printed on failure.
                EXPECT_EQ(said.substr(0, row.said.size()), row.said) << said;
            } else {
                EXPECT_EQ(said, row.said);
            }
        }
    }
}

TEST(DecodeError, HandMadeFilesOfEveryFormat) {
    const fs::path dir = test::fresh_dir("broken");
    // Named unlike the rows below, which write into the same folder, so none of them overwrites
    // it.
    const fs::path good_jpeg = dir / "good.jpeg";
    ASSERT_TRUE(write_jpeg(test::pattern_rgb(200, 150), good_jpeg, 90));
    const std::string jpeg = test::read_file(good_jpeg);
    // The letter x is 0x78, which is where the expected 0x78 0x78 of JPEG and the 0x7878 (30840)
    // of TIFF come from.
    const std::string garbage(64, 'x');

    // The order of checks shows in the texts. A 54-byte BMP of 100,000 × 100,000 is over budget,
    // not cut, but a PNG too short for its picture is called cut first. The 12,000 × 12,000 one
    // needs 576,000,000 bytes, and at 1,032 to one that takes some 558,140 bytes of file, so its
    // 600,000 bytes of padding carry it on to the budget check. The last two rows hold a good
    // JPEG, refused by extension alone.
    expect_said(
        dir, {
                 {"cut.jpg", half(jpeg), "JPEG : fichier tronqué"},
                 {"empty.jpg", "", "JPEG : fichier tronqué"},
                 {"garbage.jpg", garbage, "JPEG : Not a JPEG file: starts with 0x78 0x78"},
                 {"progressive-13000.jpg", test::banded_progressive_jpeg(13'000, 13'000, 1),
                  "JPEG : au-delà du budget mémoire"},
                 {"missing.jpg", "", "JPEG : " + missing_file_text(), false},

                 {"empty.png", "", "PNG : fichier tronqué"},
                 {"garbage.png", garbage, "PNG : Not a PNG file"},
                 // Too short to hold its picture: it can only have been cut.
                 {"claims-100000.png", thin_png(100'000, 100'000, 6), "PNG : fichier tronqué"},
                 {"rgba-12000.png", thin_png(12'000, 12'000, 6, 600'000), "PNG : au-delà du budget mémoire"},
                 {"colour-type-5.png", thin_png(8, 8, 5), "PNG : Invalid IHDR data"},
                 {"missing.png", "", "PNG : " + missing_file_text(), false},

                 {"empty.gif", "", "GIF : fichier tronqué"},
                 {"garbage.gif", garbage, "GIF : Data is not in GIF format"},
                 {"screen-65535.gif", screen_gif(65535, 65535), "GIF : au-delà du budget mémoire"},
                 {"no-picture.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3B", 14),
                  "GIF : aucune image"},
                 {"cut-in-picture.gif", screen_gif(1, 1).substr(0, 30), "GIF : fichier tronqué"},

                 {"garbage.tif", garbage, "TIFF : Not a TIFF or MDI file, bad magic number 30840 (0x7878)"},
                 {"grey-30000.tif", grey_tiff(30'000, 30'000, 8), "TIFF : au-delà du budget mémoire"},
                 {"grey-32-bits.tif", grey_tiff(2, 2, 32),
                  "TIFF : Sorry, can not handle images with 32-bit samples"},
                 {"missing.tif", "", "TIFF : " + missing_file_text(), false},

                 {"empty.bmp", "", "BMP : fichier tronqué"},
                 {"garbage.bmp", garbage, "BMP : signature BM absente"},
                 {"no-pixels.bmp", bmp_headers(20, 10, 24, 0), "BMP : fichier tronqué"},
                 {"rgb-100000.bmp", bmp_headers(100'000, 100'000, 24, 0), "BMP : au-delà du budget mémoire"},
                 {"jpeg-inside.bmp", bmp_headers(20, 10, 24, 4),
                  "BMP : variante non prise en charge (compression 4)"},
                 {"64-bits.bmp", bmp_headers(20, 10, 64, 0),
                  "BMP : variante non prise en charge (64 bits par pixel)"},
                 {"header-66.bmp", bmp_headers(20, 10, 24, 0, 66),
                  "BMP : variante non prise en charge (en-tête de 66 octets)"},
                 {"missing.bmp", "", "BMP : " + missing_file_text(), false},

                 {"empty.webp", "", "WebP : fichier tronqué"},
                 {"garbage.webp", garbage, "WebP : données endommagées"},
                 {"lossless-16384.webp", huge_webp(), "WebP : au-delà du budget mémoire"},
                 {"missing.webp", "", "WebP : " + missing_file_text(), false},

                 {"empty.heic", "", "HEIF : fichier tronqué"},
                 {"garbage.heic", garbage, "HEIF : Invalid input: No 'ftyp' box"},
                 {"missing.heic", "", "HEIF : " + missing_file_text(), false},

                 {"photo.nef", jpeg, "pas de décodeur pour l'extension nef"},
                 {"sans-extension", jpeg, "pas de décodeur pour un fichier sans extension"},
             });
}

// The formats written by the image tools, then cut in half.
TEST(DecodeError, ToolMadeFilesCutInHalf) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = test::fresh_dir("cut");
    const fs::path ppm = dir / "source.ppm";
    test::write_ppm(ppm, test::pattern_rgb(200, 150));
    // The bytes stay empty here and are filled in the loop below, after the tool has written the
    // whole file.
    std::vector<Broken> rows = {
        {"a.png", "", "PNG : fichier tronqué"},
        {"a.gif", "", "GIF : fichier tronqué"},
        {"a.bmp", "", "BMP : fichier tronqué"},
        {"a.webp", "", "WebP : fichier tronqué"},
        // ImageMagick writes the directory last.
        {"a.tif", "", "TIFF : Can not read TIFF directory count"},
    };
    for (Broken& row : rows) {
        // The whole file gets another name because expect_said writes the half under the row's own
        // name in the same folder.
        const fs::path made = dir / ("whole-" + row.file);
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "-compress", "none", made.string()})) << row.file;
        // The whole file has to decode first, otherwise the failure of its half would prove
        // nothing about the cut.
        ASSERT_TRUE(decode_photo(made).ok()) << row.file;
        row.bytes = half(test::read_file(made));
    }
    // HEIF joins only when its encoder is installed; the other formats are checked either way.
    if (std::optional<fs::path> heif_enc = test::find_tool("heif-enc")) {
        ASSERT_TRUE(test::run_tool(*convert, {ppm.string(), "PNG24:" + (dir / "h.png").string()}));
        ASSERT_TRUE(
            test::run_tool(*heif_enc, {(dir / "h.png").string(), "-o", (dir / "whole.heic").string()}));
        // The two trues are `written` and `said_begins`: the reader goes on with details of where
        // it stopped, so only the start of its text is compared.
        rows.push_back({"a.heic", half(test::read_file(dir / "whole.heic")),
                        "HEIF : Invalid input: Unexpected end of file", true, true});
    }
    expect_said(dir, rows);
}

TEST(DecodeError, BrokenFilesOfTheCorpus) {
    const fs::path corpus = test::corpus_root();
    MIRELDA_SKIP_WITHOUT_CORPUS(corpus / "formats");
    // Plain C strings are enough, as the files already lie in the corpus and nothing is written.
    struct Row {
        const char* file;
        const char* said;
    };
    for (const Row& row : {
             Row{"formats/corrupt/DSCN0010_truncated_at_60000.jpg", "JPEG : fichier tronqué"},
             Row{"formats/corrupt/png_data_named.jpg", "JPEG : Not a JPEG file: starts with 0x89 0x50"},
             Row{"formats/jpeg/imagetestsuite/c3018ebe53d0046eecb58858ca869a99.jpg",
                 "JPEG : Corrupt JPEG data: bad Huffman code"},
             Row{"formats/corrupt/basn6a16_truncated_at_1000.png", "PNG : fichier tronqué"},
             Row{"formats/png/pngsuite/xs1n0g01.png", "PNG : Not a PNG file"},
             Row{"formats/png/pngsuite/xcrn0g04.png", "PNG : PNG file corrupted by ASCII conversion"},
             Row{"formats/png/pngsuite/xhdn0g08.png", "PNG : IHDR: CRC error"},
             Row{"formats/png/pngsuite/xc9n2c08.png", "PNG : Invalid IHDR data"},
             Row{"formats/png/pngsuite/xdtn0g01.png", "PNG : IEND: out of place"},
             Row{"formats/gif/minimal/gif.gif", "GIF : aucune image"},
             Row{"formats/gif/imagetestsuite/55abb3cc464305dd554171c3d44cb61f.gif",
                 "GIF : Image EOF detected before image complete"},
             Row{"formats/corrupt/BSG1_truncated_at_6000.tiff", "TIFF : Can not read TIFF directory count"},
             Row{"formats/tiff/imagetestsuite/c16f4894de3142b98e8f3d8fc6b3d23e.tif",
                 "TIFF : Sorry, can not handle images with 32-bit samples"},
             Row{"formats/corrupt/rgb24_truncated_at_5000.bmp", "BMP : fichier tronqué"},
             Row{"formats/bmp/bmpsuite/q/rgb24png.bmp", "BMP : variante non prise en charge (compression 5)"},
             Row{"formats/bmp/bmpsuite/q/pal1huff.bmp",
                 "BMP : variante non prise en charge (compression OS/2 3)"},
             Row{"formats/bmp/bmpsuite/b/reallybig.bmp", "BMP : au-delà du budget mémoire"},
             Row{"formats/corrupt/Photo_2_truncated_at_20000.webp", "WebP : fichier tronqué"},
             Row{"heif/broken/IllegalArgumentException.HeifReader.processBoxes.heif",
                 "HEIF : Invalid input: No 'meta' box"},
         }) {
        SCOPED_TRACE(row.file);
        MIRELDA_SKIP_WITHOUT_CORPUS(corpus / row.file);
        EXPECT_EQ(said_by(decode_photo(corpus / row.file)), row.said);
    }
    // Compared to the last character, position included, so it is tied to the exact bytes of this
    // corpus file as well as to the reader's wording.
    EXPECT_EQ(
        said_by(decode_photo(corpus / "formats/corrupt/IMG_2927_truncated_at_100000.HEIC")),
        "HEIF : Invalid input: Unexpected end of file: Extent in iloc box references data outside of file "
        "bounds (points to file position 86535)");
}

// The bytes are a good JPEG, so the refusal can only come from the extension. The text gives that
// extension in lower case although the file is named MOV.
TEST(DecodeError, AVideoIsNotAPhotoToTurnUpright) {
    const fs::path dir = test::fresh_dir("video");
    ASSERT_TRUE(write_jpeg(test::quadrants(8, 8), dir / "clip.MOV", 90));
    EXPECT_EQ(said_by(open_photo_upright(dir / "clip.MOV")), "pas de décodeur pour une vidéo (mov)");
    const Result<PhotoForBox> within = open_photo_upright_within(dir / "clip.MOV", 1280, {});
    ASSERT_FALSE(within.ok());
    EXPECT_EQ(error_text(within.error()), "pas de décodeur pour une vidéo (mov)");
}

TEST(DecodeError, AnEmbeddedThumbnailHeldInMemory) {
    // The span only looks into the string. A temporary such as half(jpeg) lives until the end of
    // the full expression, so the decode has to happen inside that same expression, as it does
    // below.
    const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const fs::path dir = test::fresh_dir("embedded");
    ASSERT_TRUE(write_jpeg(test::pattern_rgb(160, 120), dir / "t.jpg", 80));
    const std::string jpeg = test::read_file(dir / "t.jpg");
    // No bytes at all count as a cut file, just as an empty file on disk does.
    EXPECT_EQ(said_by(decode_jpeg_bytes({})), "JPEG : fichier tronqué");
    EXPECT_EQ(said_by(decode_jpeg_bytes(bytes(half(jpeg)))), "JPEG : fichier tronqué");
    // The two bytes quoted in the error are the text's first letters, P (0x50) and N (0x4e).
    EXPECT_EQ(said_by(decode_jpeg_bytes(bytes("PNG, pas JPEG"))),
              "JPEG : Not a JPEG file: starts with 0x50 0x4e");
    // The whole thumbnail decodes by the same road, so the failures above come from the bytes.
    EXPECT_TRUE(decode_jpeg_bytes(bytes(jpeg)).ok());
}

}  // namespace
}  // namespace mirelda
