/*
 * Tests the 64-bit difference hash used to find copies of a photo, from pixels to stored text and
 * the lookup in the catalogue. A picture is shrunk to 9 × 8, turned to grey, and each pixel
 * compared with its right-hand neighbour. A slow second implementation of these steps is held
 * against the program's own on a repeatable stream of generated pictures. Further tests feed image
 * files through visual_hash, which must agree with hashing the fully decoded picture. The last
 * groups cover the hexadecimal form, the choice of the best match by bits and pixel count, and
 * loading the index from a fresh catalogue database.
 */
#include "catalog/phash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "core/db/catalog.h"
#include "image_fixtures.h"
#include "support/test_env.h"
#include "triangle_reference.h"

// The reference below is written in single precision exactly as the steps
// read; no fused multiply-add may round it differently.
#pragma GCC optimize("fp-contract=off")

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::fresh_dir;

// Set by the build. The one test that uses it looks for the folder first, so a missing corpus only
// leaves its files out.
const fs::path kCorpus = MIRELDA_CORPUS;

// ---------------------------------------------------------------- an independent reference

using test::reference_line;

// The 9 × 8 miniature of an 8- or 16-bit image: the height first, then the
// width, each sample of each channel on its own; rounded and clamped at the end.
DecodedImage reference_miniature(const DecodedImage& img) {
    // Channels are interleaved, so every index below counts samples: (y * width + x) * channels +
    // c. At 16 bits the byte offset is twice that index.
    const unsigned ch = channel_count(img.layout);
    const bool wide = sample_type(img.layout) == SampleType::U16;
    // Reads one sample as a float without scaling it. The 16-bit case copies the two bytes out
    // because the pixel buffer is an array of bytes, not of 16-bit values.
    auto sample = [&](std::uint32_t x, std::uint32_t y, unsigned c) {
        const std::size_t i = (std::size_t{y} * img.width + x) * ch + c;
        if (!wide) return static_cast<float>(img.pixels[i]);
        std::uint16_t v;
        std::memcpy(&v, img.pixels.data() + 2 * i, 2);
        return static_cast<float>(v);
    };
    // Keeps the result of the vertical pass as unrounded floats. Rounding here as well as at the
    // end would round twice and could move a final value by one step.
    std::vector<float> mid(std::size_t{8} * img.width * ch);  // 8 rows of the full width
    for (std::uint32_t x = 0; x < img.width; ++x) {
        for (unsigned c = 0; c < ch; ++c) {
            std::vector<float> column(img.height);
            for (std::uint32_t y = 0; y < img.height; ++y) column[y] = sample(x, y, c);
            const std::vector<float> rows = reference_line(column, 8);
            for (std::uint32_t y = 0; y < 8; ++y) mid[(std::size_t{y} * img.width + x) * ch + c] = rows[y];
        }
    }
    // The miniature keeps the layout of the source, alpha and sample width included, so its pixels
    // can be compared byte for byte with those of resize_triangle.
    DecodedImage out;
    out.width = 9;
    out.height = 8;
    out.layout = img.layout;
    out.pixels.resize(9 * 8 * bytes_per_pixel(img.layout));
    const float top = wide ? 65535.0f : 255.0f;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (unsigned c = 0; c < ch; ++c) {
            std::vector<float> row(img.width);
            for (std::uint32_t x = 0; x < img.width; ++x)
                row[x] = mid[(std::size_t{y} * img.width + x) * ch + c];
            const std::vector<float> cols = reference_line(row, 9);
            for (std::uint32_t x = 0; x < 9; ++x) {
                // std::round takes halves away from zero. The clamp has to come before the casts
                // below, since converting a float outside the target's range to an integer is
                // undefined.
                const float v = std::min(std::max(std::round(cols[x]), 0.0f), top);
                const std::size_t i = (std::size_t{y} * 9 + x) * ch + c;
                if (wide) {
                    const auto u = static_cast<std::uint16_t>(v);
                    std::memcpy(out.pixels.data() + 2 * i, &u, 2);
                } else {
                    out.pixels[i] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return out;
}

// Grey values of the miniature, then a bit for each pixel brighter than its
// right-hand neighbour.
std::uint64_t reference_hash(const DecodedImage& img) {
    // The grey conversion works on the rounded miniature and not on the floats behind it, so the
    // rounding of the resize is part of the hash.
    const DecodedImage small = reference_miniature(img);
    const unsigned ch = channel_count(small.layout);
    const bool wide = sample_type(small.layout) == SampleType::U16;
    // Brings both sample widths to the range 0 to 1, so that the weights and the rounding below
    // serve 8 and 16 bits alike.
    auto unit = [&](std::size_t i) {
        if (!wide) return static_cast<float>(small.pixels[i]) / 255.0f;
        std::uint16_t v;
        std::memcpy(&v, small.pixels.data() + 2 * i, 2);
        return static_cast<float>(v) / 65535.0f;
    };
    std::array<int, 72> grey{};
    for (std::size_t p = 0; p < 72; ++p) {
        // p * ch steps over whole pixels and at most the first three channels are read, so an
        // alpha channel has no influence on the grey value.
        const float g = is_colour(small.layout)
                            ? 0.2126f * unit(p * ch) + 0.7152f * unit(p * ch + 1) + 0.0722f * unit(p * ch + 2)
                            : unit(p * ch);
        // Grey is brought to whole levels from 0 to 255 before the comparison. Two pixels that
        // differ by less than this rounding shows count as equal and give a 0 bit.
        grey[p] = static_cast<int>(std::min(std::max(std::round(g * 255.0f), 0.0f), 255.0f));
    }
    std::uint64_t hash = 0;
    // Rows are 9 values apart in grey but 8 bits apart in the hash, as nine columns give eight
    // comparisons. For x = 2, y = 1 it compares grey[11] with grey[12] and sets bit 10.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            if (grey[y * 9 + x] > grey[y * 9 + x + 1]) hash |= std::uint64_t{1} << (8 * y + x);
    return hash;
}

// A deterministic stream of pictures: random sizes (smaller and larger than
// the miniature), layouts, and content from smooth gradients to noise.
class Pictures {
  public:
    // The number and order of the draws make the stream: one draw more or less changes all the
    // pictures after it, and with them the digest pinned in the first test.
    DecodedImage next() {
        static constexpr PixelLayout kLayouts[] = {PixelLayout::Rgb8, PixelLayout::Grey8, PixelLayout::Rgba8,
                                                   PixelLayout::GreyAlpha8, PixelLayout::Rgb16};
        DecodedImage img;
        img.layout = kLayouts[draw() % 5];
        // About one picture in eight is large, 2 to 901 wide and 2 to 701 high; the others have
        // sides of 2 to 61. Neither side falls below 2, the least that visual_hash accepts.
        const bool large = draw() % 8 == 0;
        img.width = 2 + draw() % (large ? 900 : 60);
        img.height = 2 + draw() % (large ? 700 : 60);
        const unsigned ch = channel_count(img.layout);
        const unsigned size = sample_size(sample_type(img.layout));
        img.pixels.resize(std::size_t{img.width} * img.height * ch * size);
        // Declarators are initialised from left to right, so these five draws come in a fixed
        // order. noise picks the content: 0 is random samples, 1 a gradient, 2 and 3 the
        // multiplied pattern.
        const std::uint32_t noise = draw() % 4, fx = draw() % 9, fy = draw() % 7, seed = draw();
        for (std::uint32_t y = 0; y < img.height; ++y) {
            for (std::uint32_t x = 0; x < img.width; ++x) {
                for (unsigned c = 0; c < ch; ++c) {
                    // The multiplication comes before the shift and wraps at 32 bits, which is
                    // well defined for unsigned values. The casts below then keep the low 8 or 16
                    // bits.
                    std::uint32_t v = (x * fx * (c + 1) + y * fy + seed) * 2654435761u >> 8;
                    // Draws once for each sample, so the state left for the next picture depends
                    // on the size and channels of this one.
                    if (noise == 0) v = draw();
                    // The factor 257 spreads a level over 16 bits: 100 becomes 25700, stored as it
                    // is at 16 bits, while the shift by 8 below gives back 100 at 8 bits. Sums
                    // above 255 wrap round, which puts sharp edges into the gradient.
                    if (noise == 1) v = (x * 255 / img.width + y * 128 / img.height + c * 40) * 257;
                    const std::size_t i = (std::size_t{y} * img.width + x) * ch + c;
                    if (size == 1) {
                        img.pixels[i] = static_cast<std::uint8_t>(v >> (noise == 1 ? 8 : 0));
                    } else {
                        const auto u = static_cast<std::uint16_t>(v);
                        std::memcpy(img.pixels.data() + 2 * i, &u, 2);
                    }
                }
            }
        }
        return img;
    }

  private:
    // Each of the three steps can be undone, so a state other than 0 never becomes 0. From 0 the
    // generator would give nothing but zeros.
    std::uint32_t draw() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A fixed start: each new Pictures object gives the same pictures again, whichever test makes
    // it.
    std::uint32_t state_ = 2463534242u;
};

// The resizer divides the weighted sum by the sum of the weights, as the
// steps say: on three hundred pictures its miniature and its hash are those
// of the reference, bit for bit.  The hashes themselves are pinned by their
// digest, so that a change of the arithmetic shows even if it reached both.
TEST(VisualHash, EveryBitAsTheIndependentReference) {
    Pictures pictures;
    // Each hash is mixed in by an exclusive or and a wrapping multiplication, so the digest
    // depends on the order of the pictures as well as on their hashes.
    std::uint64_t digest = 14695981039346656037u;
    for (int i = 0; i < 300; ++i) {
        const DecodedImage img = pictures.next();
        SCOPED_TRACE(testing::Message() << "picture " << i << ": " << img.width << "x" << img.height
                                        << " layout " << int(img.layout));
        const DecodedImage ours = resize_triangle(img, 9, 8);
        const DecodedImage theirs = reference_miniature(img);
        // The miniatures are compared before the hashes, so a fault in the resize is told apart
        // from one in the grey conversion or the bits.
        ASSERT_EQ(ours.pixels, theirs.pixels);
        const VisualHash h = visual_hash_of(img);
        ASSERT_EQ(h.hash, reference_hash(img));
        // The pixel count is that of the source picture, not of the 72-pixel miniature; matching
        // uses it to tell the larger copy.
        EXPECT_EQ(h.pixels, std::uint64_t{img.width} * img.height);
        digest = (digest ^ h.hash) * 1099511628211u;
    }
    // The expected text belongs to these 300 pictures in this order. A change to Pictures or to
    // the count alters it even when the hash arithmetic is untouched.
    EXPECT_EQ(phash_text(digest), "296296cc0eac3647");
}

// Values go row by row: (x, y) is at index y * 9 + x.
DecodedImage grey_9x8(const std::array<std::uint8_t, 72>& values) {
    DecodedImage img;
    img.width = 9;
    img.height = 8;
    img.layout = PixelLayout::Grey8;
    img.pixels.assign(values.begin(), values.end());
    return img;
}

// A 9 × 8 picture passes the 9 × 8 resize unchanged, so the bits follow the
// pixels directly: bit 8y + x is set when (x, y) is brighter than (x + 1, y).
TEST(VisualHash, BitNumberingOfTheDifferenceHash) {
    struct Case {
        unsigned x, y;
        std::uint64_t hash;
    };
    // The expected bit is 8y + x: for (3, 5) that is 8 * 5 + 3 = 43. Column 8 is not tried, since
    // a pixel there has no right-hand neighbour and so no bit of its own.
    for (const Case c : {Case{0, 0, 1}, Case{7, 0, 1u << 7}, Case{0, 1, 1u << 8},
                         Case{7, 7, std::uint64_t{1} << 63}, Case{3, 5, std::uint64_t{1} << 43}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        std::array<std::uint8_t, 72> v;
        v.fill(100);
        // One level above the rest is enough, as the comparison has no threshold.
        v[c.y * 9 + c.x] = 101;
        // Its left neighbour is darker, so only this pixel's bit is set.
        EXPECT_EQ(visual_hash_of(grey_9x8(v)).hash, c.hash);
    }
    std::array<std::uint8_t, 72> falling;
    // Each row falls from 200 to 120 in steps of 10, so all 64 comparisons hold and every bit is
    // set.
    for (unsigned i = 0; i < 72; ++i) falling[i] = static_cast<std::uint8_t>(200 - (i % 9) * 10);
    EXPECT_EQ(visual_hash_of(grey_9x8(falling)).hash, ~std::uint64_t{0});
    std::array<std::uint8_t, 72> flat;
    flat.fill(77);
    const VisualHash h = visual_hash_of(grey_9x8(flat));
    EXPECT_EQ(h.hash, 0u);  // equal neighbours give 0
    EXPECT_EQ(h.pixels, 72u);
    EXPECT_EQ(phash_text(h.hash), "0000000000000000");
}

// Colour pixels are weighed 0.2126 red, 0.7152 green, 0.0722 blue: pure green
// is brighter than magenta although its channels add up to less.
TEST(VisualHash, ColourIsWeighedByLuma) {
    DecodedImage img;
    img.width = 9;
    img.height = 8;
    img.layout = PixelLayout::Rgb8;
    img.pixels.assign(9 * 8 * 3, 0);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 9; ++x) {
            std::uint8_t* p = img.pixels.data() + (y * 9 + x) * 3;
            if (x % 2 == 0) {
                // Green comes to 0.7152 * 255, rounded to 182, and magenta to (0.2126 + 0.0722) *
                // 255, rounded to 73. A plain sum of channels would put magenta, at 510, above
                // green, at 255.
                p[1] = 255;  // green
            } else {
                p[0] = 255;  // magenta
                p[2] = 255;
            }
        }
    }
    // Set where x is even (green left of magenta): 0x55 in every row.
    EXPECT_EQ(visual_hash_of(img).hash, 0x5555555555555555u);

    // The same picture at 16 bits gives the same hash.
    DecodedImage wide;
    wide.width = 9;
    wide.height = 8;
    wide.layout = PixelLayout::Rgb16;
    wide.pixels.resize(9 * 8 * 3 * 2);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // 255 * 257 is 65535, so full brightness at 8 bits stays full brightness at 16, and 0
        // stays 0.
        std::uint16_t v = static_cast<std::uint16_t>(img.pixels[i] * 257);
        std::memcpy(wide.pixels.data() + i * 2, &v, 2);
    }
    EXPECT_EQ(visual_hash_of(wide).hash, 0x5555555555555555u);
}

// A picture with structure, like a photo: shapes on a gradient.
DecodedImage scene(std::uint32_t w, std::uint32_t h, int variant) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.layout = PixelLayout::Rgb8;
    img.pixels.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Positions are fractions of the sides, so the same variant at another size shows the
            // same scene.
            double fx = double(x) / w, fy = double(y) / h;
            // v stays between 0 and 1, which keeps the channel sums below inside a byte: green
            // stays under 240 and blue does not fall below 55. The disc is common to both
            // variants, so they differ by their waves alone.
            double v = variant == 0 ? 0.5 + 0.5 * std::sin(fx * 9 + fy * 4) * std::cos(fy * 7 - fx * 2)
                                    : 0.5 + 0.5 * std::cos(fx * 13 - fy * 3) * std::sin(fy * 11 + fx * 5);
            bool disc = (fx - 0.3) * (fx - 0.3) + (fy - 0.6) * (fy - 0.6) < 0.03;
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * w + x) * 3;
            p[0] = static_cast<std::uint8_t>(disc ? 250 : v * 200);
            p[1] = static_cast<std::uint8_t>(v * 180 + fy * 60);
            p[2] = static_cast<std::uint8_t>(disc ? 20 : 255 - v * 200);
        }
    }
    return img;
}

// Counts the bits in which two hashes differ, 0 to 64; the pixel counts play no part.
int distance(const VisualHash& a, const VisualHash& b) {
    return std::popcount(a.hash ^ b.hash);
}

// A JPEG's rows go into the miniature as they are decoded, without the full
// picture: on a few hundred JPEGs the hash is the one of the whole decoded
// picture, bit for bit, pixel count included.  Grey and CMYK files take the
// same road; damaged ones give none on both.
TEST(VisualHash, StreamedJpegRowsGiveTheHashOfTheWholePicture) {
    const fs::path dir = fresh_dir("streamed");
    std::vector<fs::path> files;
    Pictures pictures;
    for (int i = 0; i < 300; ++i) {
        // Every seventh file gets an upper-case extension, so that the choice of the decoder is
        // tried with both spellings.
        const fs::path file = dir / ("p" + std::to_string(i) + (i % 7 == 0 ? ".JPEG" : ".jpg"));
        // Qualities run from 40 to 99. The stream also yields alpha and 16-bit pictures, so the
        // encoder has to accept those layouts for the test to go on.
        ASSERT_TRUE(write_jpeg(pictures.next(), file, static_cast<std::uint8_t>(40 + i % 60)));
        files.push_back(file);
    }
    // Without the tool only the grey and CMYK files are left out; the generated JPEGs are still
    // checked.
    if (std::optional<fs::path> convert = test::find_tool("convert")) {
        for (const char* space : {"Gray", "CMYK"}) {
            const fs::path file = dir / (std::string(space) + ".jpg");
            ASSERT_TRUE(test::run_tool(*convert, {"-size", "123x77", "plasma:fractal", "-seed", "7",
                                                  "-colorspace", space, file.string()}));
            files.push_back(file);
        }
    }
    const fs::path corpus = kCorpus / "exif";
    if (fs::is_directory(corpus)) {
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".JPG" || ext == ".jpeg"))
                files.push_back(e.path());
        }
    }
    int hashed = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Result<DecodedImage> whole = decode_photo(file);
        const std::optional<VisualHash> streamed = visual_hash(file);
        // Both ways must agree on failure too: a hash is due exactly when the whole decode
        // succeeds and both sides are at least 2.
        ASSERT_EQ(streamed.has_value(), whole.ok() && whole->width >= 2 && whole->height >= 2);
        if (!streamed) continue;
        EXPECT_EQ(*streamed, visual_hash_of(whole.value()));
        ++hashed;
    }
    // The generated files alone make 300. Without this the loop would also pass if both ways
    // failed on all the files.
    EXPECT_GE(hashed, 300);

    const std::string good = test::read_file(files[1]);
    test::write_file(dir / "cut.jpg", good.substr(0, good.size() / 2));
    EXPECT_FALSE(decode_photo(dir / "cut.jpg").ok());
    EXPECT_FALSE(visual_hash(dir / "cut.jpg").has_value());
}

TEST(VisualHash, NearIdenticalCopiesMatchAndOtherPicturesDoNot) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("near");
    const DecodedImage a = scene(640, 480, 0);
    ASSERT_TRUE(write_jpeg(a, dir / "a.jpg", 95));
    ASSERT_TRUE(write_jpeg(a, dir / "a-low.jpg", 40));
    // The PPM holds the exact pixels, so the copies made from it carry only the loss of their own
    // resize or encoding and not that of a first JPEG.
    test::write_ppm(dir / "a.ppm", a);
    ASSERT_TRUE(test::run_tool(*convert,
                               {(dir / "a.ppm").string(), "-resize", "50%", (dir / "a-half.png").string()}));
    ASSERT_TRUE(
        test::run_tool(*convert, {(dir / "a.ppm").string(), "-quality", "70", (dir / "a.webp").string()}));
    ASSERT_TRUE(write_jpeg(scene(640, 480, 1), dir / "b.jpg", 95));

    const std::optional<VisualHash> original = visual_hash(dir / "a.jpg");
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(original->pixels, 640u * 480u);
    for (const char* copy : {"a-low.jpg", "a-half.png", "a.webp"}) {
        SCOPED_TRACE(copy);
        const std::optional<VisualHash> h = visual_hash(dir / copy);
        ASSERT_TRUE(h.has_value());
        EXPECT_LE(distance(*h, *original), kVisualMatchBits);
    }
    const std::optional<VisualHash> other = visual_hash(dir / "b.jpg");
    ASSERT_TRUE(other.has_value());
    // Twice the 5 bits at which a match still qualifies, so the two scenes are apart by a clear
    // margin and not just past the limit.
    EXPECT_GT(distance(*other, *original), 10);

    // The half-size copy finds the original, never the other way round.
    VisualIndex index = {{1, original->hash, original->pixels}, {2, other->hash, other->pixels}};
    const std::optional<VisualHash> half = visual_hash(dir / "a-half.png");
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->pixels, 320u * 240u);
    // Entry 1 has 307200 pixels against the 76800 asked for, so it qualifies. The lookup further
    // down swaps the two, and the smaller entry is refused whatever its hash.
    const VisualIndexEntry* match = best_visual_match(index, half->hash, half->pixels);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->id, 1);
    VisualIndex small_only = {{3, half->hash, half->pixels}};
    EXPECT_EQ(best_visual_match(small_only, original->hash, original->pixels), nullptr);
}

TEST(VisualHash, TheStoredRowsCountNotTheOrientation) {
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path dir = fresh_dir("orient");
    const DecodedImage a = scene(320, 240, 0);
    ASSERT_TRUE(write_jpeg(a, dir / "tagged.jpg", 95));
    ASSERT_TRUE(test::run_tool(
        *exiftool, {"-q", "-overwrite_original", "-Orientation#=6", (dir / "tagged.jpg").string()}));
    // Here the pixels themselves are turned, giving 240 × 320, while tagged.jpg keeps its rows and
    // only carries the tag. The hashes therefore differ and the pixel counts are the same.
    ASSERT_TRUE(write_jpeg(apply_exif_orientation(a, 6), dir / "turned.jpg", 95));
    const std::optional<VisualHash> tagged = visual_hash(dir / "tagged.jpg");
    const std::optional<VisualHash> turned = visual_hash(dir / "turned.jpg");
    ASSERT_TRUE(tagged && turned);
    EXPECT_NE(tagged->hash, turned->hash);
    EXPECT_EQ(tagged->pixels, turned->pixels);
    // The tagged file hashes like the same picture without the tag.
    ASSERT_TRUE(write_jpeg(a, dir / "plain.jpg", 95));
    // Compares the hash and the pixel count together.
    EXPECT_EQ(visual_hash(dir / "plain.jpg"), tagged);
}

TEST(VisualHash, FilesWithoutAHash) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = fresh_dir("none");
    // One column or one row is too little even though the resize could enlarge it; 2 × 2 is the
    // smallest picture that gets a hash.
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "1x500", "xc:gray", (dir / "line.png").string()}));
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "500x1", "xc:gray", (dir / "row.png").string()}));
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "2x2", "xc:gray", (dir / "tiny.png").string()}));
    EXPECT_FALSE(visual_hash(dir / "line.png").has_value());
    EXPECT_FALSE(visual_hash(dir / "row.png").has_value());
    const std::optional<VisualHash> tiny = visual_hash(dir / "tiny.png");
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->pixels, 4u);
    EXPECT_EQ(tiny->hash, 0u);  // uniformly grey

    // The format comes from the extension; video extensions are not decoded.
    fs::copy_file(dir / "tiny.png", dir / "photo.jpg");
    fs::copy_file(dir / "tiny.png", dir / "clip.MP4");
    fs::copy_file(dir / "tiny.png", dir / "clip.webm");
    EXPECT_FALSE(visual_hash(dir / "photo.jpg").has_value());
    EXPECT_FALSE(visual_hash(dir / "clip.MP4").has_value());
    EXPECT_FALSE(visual_hash(dir / "clip.webm").has_value());
    EXPECT_FALSE(visual_hash(dir / "missing.png").has_value());
    // The bytes start with the PNG signature but no valid chunk follows, so the failure comes from
    // the decoder and not from the extension.
    test::write_file(dir / "broken.png", "\x89PNG\r\n\x1A\nnot really");
    EXPECT_FALSE(visual_hash(dir / "broken.png").has_value());
}

// Hashes are stored and compared with later ones, so the exact steps matter.
// The values were worked out by an independent reference of the same steps
// in single precision: shrinking in both directions (colour and grey) and
// enlarging (a picture smaller than 9 × 8).
TEST(VisualHash, KnownValuesOfFixedPictures) {
    // Builds a picture by calling value for each sample, row by row with the channels interleaved.
    // It adds one byte per sample, so it serves 8-bit layouts only.
    auto make = [](std::uint32_t w, std::uint32_t h, PixelLayout layout, auto value) {
        DecodedImage img;
        img.width = w;
        img.height = h;
        img.layout = layout;
        const unsigned ch = channel_count(layout);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (unsigned c = 0; c < ch; ++c)
                    img.pixels.push_back(static_cast<std::uint8_t>(value(x, y, c)));
        return img;
    };
    const DecodedImage colour = make(97, 61, PixelLayout::Rgb8, [](unsigned x, unsigned y, unsigned c) {
        return c == 0 ? (x * x + 3 * y) % 256 : c == 1 ? (x * y) % 256 : (5 * x + 7 * y * y) % 256;
    });
    const DecodedImage grey = make(13, 200, PixelLayout::Grey8,
                                   [](unsigned x, unsigned y, unsigned) { return (x * 37 + y * y) % 251; });
    const DecodedImage tiny = make(5, 3, PixelLayout::Rgb8, [](unsigned x, unsigned y, unsigned c) {
        return c == 0 ? (x * 50 + y * 80) % 256 : c == 1 ? (x * 90) % 256 : (255 - y * 100 + 256) % 256;
    });
    EXPECT_EQ(phash_text(visual_hash_of(colour).hash), "313106c252101e90");
    EXPECT_EQ(visual_hash_of(colour).pixels, 97u * 61u);
    EXPECT_EQ(phash_text(visual_hash_of(grey).hash), "95858c8c85a53218");
    // 0x30 in every row means bits 4 and 5: the miniature gets darker from column 4 to 6. That is
    // where green, the heaviest channel, drops from 180 to 14 between the source columns 2 and 3.
    EXPECT_EQ(phash_text(visual_hash_of(tiny).hash), "3030303030303030");
}

TEST(PhashText, StoredFormAndItsParsing) {
    // Written as 16 lower-case digits, padded with zeros, the highest bits first; the last two
    // digits are thus the top row of the miniature.
    EXPECT_EQ(phash_text(0xab), "00000000000000ab");
    EXPECT_EQ(phash_text(~std::uint64_t{0}), "ffffffffffffffff");
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // Parsing is wider than the written form: either case, one leading plus and extra leading
    // zeros are taken. The value decides and not the length, so 20 digits can pass while 1
    // followed by sixteen f's needs 65 bits and fails. Blanks, a minus and a 0x prefix are
    // refused.
    const std::vector<Case> cases = {
        {"00000000000000ff", 0xff},
        {"ABCDEF0123456789", 0xabcdef0123456789u},
        {"+ff", 0xff},
        {"ffffffffffffffff", ~std::uint64_t{0}},
        {"000000000000000000ff", 0xff},
        {"1ffffffffffffffff", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"0x1f", std::nullopt},
        {"12g4", std::nullopt},
        {" ff", std::nullopt},
        {"ff ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_phash(c.text), c.value);
    }
}

TEST(BestVisualMatch, QualificationAndTieBreak) {
    const std::uint64_t h = 0x0123456789abcdefu;
    // Flipping the lowest five bits gives a distance of exactly 5, the largest that qualifies.
    const std::uint64_t five = h ^ 0b11111;  // 5 bits apart
    const std::uint64_t six = h ^ 0b111111;  // 6 bits apart
    const VisualIndexEntry at5{1, five, 1000};
    const VisualIndexEntry at6{2, six, 1000};
    EXPECT_TRUE(visual_match_qualifies(at5, h, 1000));
    EXPECT_FALSE(visual_match_qualifies(at6, h, 1000));
    EXPECT_FALSE(visual_match_qualifies({3, h, 999}, h, 1000));  // fewer pixels, however close
    EXPECT_TRUE(visual_match_qualifies({3, h, 1000}, h, 1000));

    struct Case {
        VisualIndex index;
        std::optional<std::int64_t> id;
    };
    // Among the entries that qualify, pixels outrank closeness: in the fourth case entry 2 wins
    // with 3000 pixels though the other two match exactly. In the fifth, entry 3 has 9000 pixels
    // but is 6 bits away, so it is not considered.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{at6}, std::nullopt},
        {{{1, h, 500}}, std::nullopt},
        {{{1, h, 2000}, {2, five, 3000}, {3, h, 2500}}, 2},    // the most pixels
        {{{1, h, 3000}, {2, five, 3000}, {3, six, 9000}}, 2},  // equal: the later one
        {{{1, five, 3000}, {2, h, 3000}, {3, h, 1000}}, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const VisualIndexEntry* found = best_visual_match(cases[i].index, h, 1000);
        if (!cases[i].id) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->id, *cases[i].id);
        }
    }
}

// Gives each test a catalogue of its own in a fresh folder. Rows are numbered from 1 in the order
// they are added, which the expected ids rely on.
class LoadVisualIndex : public testing::Test {
  protected:
    void SetUp() override {
        Result<db::Connection> opened =
            db::open_catalog(fresh_dir("catalog") / ".mirelda" / "catalog.sqlite");
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // connection that was not opened.
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db_ = std::move(opened).release_value();
    }
    // Adds a row with the given phash and pixels SQL values.
    void add(const std::string& phash, const std::string& pixels, bool trashed = false) {
        // phash and pixels go into the statement as SQL source, so a text needs its own quotes and
        // a test can also store NULL, a blob or a real. The counter makes content_hash and
        // rel_path differ from row to row.
        const std::string n = std::to_string(++count_);
        Result<void> r = db_.execute_batch(
            "INSERT INTO media (content_hash, name, rel_path, kind, taken_at, imported_at, bytes, unsorted, "
            "phash, "
            "pixels, trashed_at) VALUES ('h" +
            n + "', 'n', 'r" + n +
            "', 'photo', '2020-01-01T00:00:00', "
            "'2020-01-01T00:00:00', 1, 0, " +
            phash + ", " + pixels + ", " + (trashed ? "'2021-01-01T00:00:00'" : "NULL") + ")");
        // A fatal assertion here leaves only this helper: the test is marked as failed but its
        // body runs on.
        ASSERT_TRUE(r.ok()) << error_text(r.error());
    }
    db::Connection db_;
    int count_ = 0;
};

TEST_F(LoadVisualIndex, ReadsLivePhotosWithAUsableHash) {
    add("'00000000000000ff'", "100");        // 1
    add("'00000000000000FF'", "200");        // 2: upper case is read
    add("'00000000000000ff'", "300", true);  // 3: trashed
    add("NULL", "400");                      // 4
    add("'00000000000000ff'", "NULL");       // 5
    add("'00000000000000fg'", "500");        // 6: not hexadecimal
    add("'00000000000000ff'", "0");          // 7
    add("'00000000000000ff'", "-5");         // 8
    add("'+1'", "600");                      // 9
    Result<VisualIndex> index = load_visual_index(db_);
    ASSERT_TRUE(index.ok()) << error_text(index.error());
    // Rows 1, 2 and 9 remain. A trashed row, a missing or unreadable hash and a pixel count that
    // is NULL, 0 or negative are passed over without failing the load.
    ASSERT_EQ(index->size(), 3u);
    EXPECT_EQ(index.value()[0].id, 1);
    EXPECT_EQ(index.value()[0].hash, 0xffu);
    EXPECT_EQ(index.value()[0].pixels, 100u);
    EXPECT_EQ(index.value()[1].id, 2);
    EXPECT_EQ(index.value()[1].hash, 0xffu);
    EXPECT_EQ(index.value()[2].id, 9);
    // The stored '+1' reads as 1, by the same rule that parse_phash follows for a leading plus.
    EXPECT_EQ(index.value()[2].hash, 1u);
    EXPECT_EQ(index.value()[2].pixels, 600u);
}

TEST_F(LoadVisualIndex, AnotherStorageClassFailsTheWholeLoad) {
    add("'00000000000000ff'", "100");
    // SQLite keeps a blob as a blob even in a text column. Unlike a text that is not hexadecimal,
    // which costs only its own row, the wrong storage class ends the load, and the good row before
    // it is not returned either.
    add("X'00'", "100");  // a blob where a text belongs
    Result<VisualIndex> index = load_visual_index(db_);
    ASSERT_FALSE(index.ok());
    EXPECT_TRUE(index.error().is_sqlite());
}

TEST_F(LoadVisualIndex, ARealPixelCountFailsTheLoad) {
    // 1.5 cannot become an integer without loss, so SQLite stores it as a real; the load reports
    // an error instead of cutting it to 1.
    add("'00000000000000ff'", "1.5");
    Result<VisualIndex> index = load_visual_index(db_);
    ASSERT_FALSE(index.ok());
    EXPECT_TRUE(index.error().is_sqlite());
}

TEST_F(LoadVisualIndex, AnEmptyCatalogueGivesAnEmptyIndex) {
    // No rows is a success with an empty index, to be told apart from a failed load.
    Result<VisualIndex> index = load_visual_index(db_);
    ASSERT_TRUE(index.ok());
    EXPECT_TRUE(index->empty());
}

}  // namespace
}  // namespace mirelda
