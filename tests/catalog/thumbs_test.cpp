/*
 * Checks how a library photo becomes a JPEG thumbnail that fits a box of 400 by 400, and how
 * pixels of several layouts are written as JPEG. The tests follow make_thumbnail from its source
 * check and the reuse of a thumbnail already there, through the search for an embedded thumbnail,
 * to decoding, shrinking, turning and writing. Helpers build the input byte by byte, so a test can
 * set a segment's exact size or place. Since a non-empty thumbnail is reused, tests that make
 * several give every case its own id or clear the folder first. Photo and embedded thumbnail
 * differ in colour or size, which shows which of them was used.
 */
#include "catalog/thumbs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/embedded_thumb.h"
#include "image_fixtures.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::fresh_dir;
using test::read_file;
using test::write_file;

// The corpus path comes from a macro set by the build; the Sony test at the end of the fixture's
// tests is its one user.
const fs::path kCorpus = MIRELDA_CORPUS;

// Encodes through a file because write_jpeg writes to a path. The check is an EXPECT because
// gtest's ASSERT macros return without a value and so cannot stand in a function that returns a
// string.
std::string jpeg_bytes(const DecodedImage& img, std::uint8_t quality = 80) {
    const fs::path file = fresh_dir("enc") / "x.jpg";
    EXPECT_TRUE(write_jpeg(img, file, quality));
    return read_file(file);
}

// A JPEG of exactly `size` bytes: a small picture padded with comment
// segments (which hold no FF byte) right after its SOI.
std::string jpeg_of_size(const DecodedImage& img, std::size_t size) {
    std::string jpeg = jpeg_bytes(img);
    // The padding needs room for at least one whole segment, whose marker and length take 4 bytes.
    // With a smaller gap the unsigned subtractions below would wrap round.
    EXPECT_LT(jpeg.size() + 4, size);
    std::string padding;
    std::size_t missing = size - jpeg.size();
    while (missing > 0) {
        // A segment's 16-bit length ends at 65,535, so longer padding is split into pieces of at
        // most 60,000 bytes.
        std::size_t seg = std::min<std::size_t>(missing, 60000);
        // A remainder of 1 to 3 bytes could not hold a segment's header. For 60,002 missing bytes
        // the first segment shrinks from 60,000 to 59,996, which leaves 6 for the second: 4 of
        // header and 2 of padding.
        if (missing - seg > 0 && missing - seg < 4) seg -= 4;  // leave room for one more segment
        std::string c = "\xFF\xFE";
        // The length field counts its own two bytes but not the two of the marker, hence the
        // segment's size less 2.
        test::put16(c, static_cast<std::uint16_t>(seg - 2), true);
        c += std::string(seg - 4, 'p');
        padding += c;
        missing -= seg;
    }
    // The first two bytes are the SOI marker, which must stay at the very start; the rest of the
    // picture follows the padding unchanged.
    return jpeg.substr(0, 2) + padding + jpeg.substr(2);
}

// A photo with an EXIF block holding IFD0 (the orientation) and the thumbnail.
std::string photo_with_thumbnail(const DecodedImage& photo, const std::string& thumbnail,
                                 std::uint32_t orientation = 1) {
    // The thumbnail is simply appended to the TIFF block, which is built without being told its
    // place or length. It is therefore found by its own bytes and not through a directory entry.
    std::string tiff = test::tiff_block({test::orientation_entry(3, orientation)});
    return test::with_app1(jpeg_bytes(photo), test::exif_payload(tiff + thumbnail));
}

// A file that cannot be decoded gives a default size, so the caller's comparison fails with a
// readable message instead of reading a result that holds no picture.
ImageSize size_of(const fs::path& jpeg) {
    Result<DecodedImage> img = decode_photo(jpeg);
    if (!img) return {};
    return {img->width, img->height};
}

class Thumbnails : public testing::Test {
  protected:
    void SetUp() override { root_ = fresh_dir("library"); }
    // Writing to a name already used replaces the file, which lets a loop reuse one name for
    // different bytes.
    fs::path add(const std::string& rel, const std::string& bytes) {
        write_file(root_ / rel, bytes);
        return root_ / rel;
    }
    fs::path root_;
};

// The longer side becomes 400 and the other is rounded to the nearest pixel, never below 1:
// 6000x4000 gives 4000 * 400 / 6000 = 266.67, so 267, while 10000x10 gives 0.4, raised to 1. The
// function also enlarges, as 1x1 shows, so leaving small pictures at their own size is up to its
// caller.
TEST(FitInBox, TheSizesOfTheBox) {
    struct Case {
        std::uint32_t w, h, fw, fh;
    };
    const std::vector<Case> cases = {
        {4000, 3000, 400, 300}, {3000, 4000, 300, 400}, {6000, 4000, 400, 267}, {401, 300, 400, 299},
        {1000, 999, 400, 400},  {10000, 10, 400, 1},    {10, 10000, 1, 400},    {400, 400, 400, 400},
        {800, 2, 400, 1},       {1, 1, 400, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(fit_in_box(c.w, c.h, 400), (ImageSize{c.fw, c.fh}));
    }
}

// Pictures already inside the box keep their size, unlike in fit_in_box: 300x200 stays as it is.
// One pixel too many is enough to shrink: 401x300 becomes 400x299.
TEST_F(Thumbnails, DecodedThumbnailsHaveTheFittedSize) {
    REQUIRE_TOOL(convert, "convert");
    struct Case {
        const char* rel;
        std::uint32_t w, h, tw, th;
    };
    const std::vector<Case> cases = {
        {"a/small.png", 300, 200, 300, 200},   {"a/box.png", 400, 400, 400, 400},
        {"a/tiny.png", 120, 80, 120, 80},      {"a/just-over.png", 401, 300, 400, 299},
        {"a/square.png", 1000, 999, 400, 400}, {"a/strip.png", 10000, 10, 400, 1},
        {"a/big.jpg", 6000, 4000, 400, 267},   {"a/tall.jpg", 3000, 4000, 300, 400},
        {"a/mid.jpg", 1601, 1201, 400, 300},   {"a/gif.gif", 900, 300, 400, 133},
    };
    std::int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const fs::path file = root_ / c.rel;
        fs::create_directories(file.parent_path());
        if (fs::path(c.rel).extension() == ".jpg") {
            ASSERT_TRUE(write_jpeg(test::quadrants(c.w, c.h), file, 85));
        } else {
            ASSERT_TRUE(test::run_tool(*convert, {"-size", std::to_string(c.w) + "x" + std::to_string(c.h),
                                                  "gradient:red-blue", file.string()}));
        }
        std::optional<fs::path> thumb = make_thumbnail(root_, id, c.rel);
        ASSERT_TRUE(thumb.has_value());
        EXPECT_EQ(*thumb, root_ / ".mirelda" / "thumbs" / (std::to_string(id) + ".jpg"));
        EXPECT_EQ(size_of(*thumb), (ImageSize{c.tw, c.th}));
        // A fresh id for the next case; with the same one, make_thumbnail would return the
        // previous case's file.
        ++id;
    }
}

// A JPEG shrunk on load still gives the picture, not just its size.
TEST_F(Thumbnails, ShrinkOnLoadKeepsThePicture) {
    const DecodedImage photo = test::quadrants(4000, 3000);
    ASSERT_TRUE(write_jpeg(photo, root_ / "q.jpg", 90));
    std::optional<fs::path> thumb = make_thumbnail(root_, 5, "q.jpg");
    ASSERT_TRUE(thumb.has_value());
    Result<DecodedImage> got = decode_photo(*thumb);
    ASSERT_TRUE(got.ok());
    // The same drawing made directly at 400x300 is the reference. The tolerance leaves room for
    // JPEG loss and resampling, but not for a crop or misplaced quadrants.
    EXPECT_LT(test::mean_difference(got.value(), test::quadrants(400, 300)), 4.0);
}

// The lower bound is inclusive: 1,999 bytes are refused and 2,000 accepted. An accepted thumbnail
// is used at its own 160x120, not enlarged to the box, and copied without encoding it again
// because the orientation is 1.
TEST_F(Thumbnails, EmbeddedThumbnailBounds) {
    const DecodedImage photo = test::solid_rgb(800, 600, 255, 0, 0);
    const DecodedImage small = test::solid_rgb(160, 120, 0, 255, 0);
    struct Case {
        std::size_t size;
        bool embedded;
    };
    std::int64_t id = 10;
    for (const Case c : {Case{1'999, false}, Case{2'000, true}, Case{60'000, true}}) {
        SCOPED_TRACE(c.size);
        const std::string thumbnail = jpeg_of_size(small, c.size);
        ASSERT_EQ(thumbnail.size(), c.size);
        add("p.jpg", photo_with_thumbnail(photo, thumbnail));
        std::optional<fs::path> thumb = make_thumbnail(root_, id, "p.jpg");
        ASSERT_TRUE(thumb.has_value());
        if (c.embedded) {
            EXPECT_EQ(read_file(*thumb), thumbnail);  // byte for byte
        } else {
            EXPECT_EQ(size_of(*thumb), (ImageSize{400, 300}));  // decoded from the photo
        }
        ++id;
    }
}

// The 16-bit segment length bounds an EXIF segment below 65,536 bytes, so the
// search's upper bound cannot be reached; the lower one is checked directly.
TEST(FindEmbeddedThumbnail, TheWalkOfTheSegments) {
    // 2,500 bytes lie above the lower bound of 2,000, so a refusal below comes from the structure
    // of the segments and not from the size.
    const std::string thumbnail = jpeg_of_size(test::solid_rgb(16, 16, 0, 0, 255), 2'500);
    auto find = [](const std::string& bytes) {
        return find_embedded_thumbnail(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    const std::string plain = jpeg_bytes(test::solid_rgb(32, 32, 9, 9, 9));
    // The payload has no TIFF block at all, only the thumbnail behind the EXIF header, and it is
    // still found: the search looks for a JPEG inside the segment and does not read directories.
    const std::string good = test::with_app1(plain, test::exif_payload(thumbnail));
    ASSERT_TRUE(find(good).has_value());
    EXPECT_EQ(find(good)->size(), thumbnail.size());
    // Not EXIF (an XMP APP1 first, then the EXIF one): the walk goes on.
    const std::string xmp = test::with_app1(good, "http://ns.adobe.com/xap/1.0/\0<x/>");
    EXPECT_TRUE(find(xmp).has_value());
    // "Exif" without its two zero bytes; no SOI; cut before the segment ends.
    EXPECT_FALSE(find(test::with_app1(plain, "Exif!!" + thumbnail)).has_value());
    // Dropping two bytes removes the SOI. The next check keeps 1,000 bytes, fewer than the
    // thumbnail alone, so the segment's stated length runs past the end of the data.
    EXPECT_FALSE(find(good.substr(2)).has_value());
    EXPECT_FALSE(find(good.substr(0, 1000)).has_value());
    // A thumbnail without its end marker.
    EXPECT_FALSE(find(test::with_app1(plain, test::exif_payload(thumbnail.substr(0, thumbnail.size() - 2))))
                     .has_value());
    EXPECT_FALSE(find("").has_value());
    // A photo without an EXIF segment must give nothing, although its own bytes are a complete
    // JPEG.
    EXPECT_FALSE(find(plain).has_value());
}

// Fill bytes (any number of FF before a marker) are legal between segments:
// a photo whose writer put some before its EXIF segment, or before a segment
// ahead of it, keeps its embedded thumbnail, and so does its orientation.
TEST_F(Thumbnails, FillBytesBeforeAMarkerKeepTheEmbeddedThumbnail) {
    const DecodedImage photo = test::solid_rgb(800, 600, 255, 0, 0);
    const std::string thumbnail = jpeg_of_size(test::solid_rgb(160, 120, 0, 255, 0), 3'000);
    const std::string tagged = photo_with_thumbnail(photo, thumbnail, 1);
    // The length 5 covers its own two bytes and the three letters; with the marker that makes 7.
    // The count is passed because the zero byte would end a C string early, and the literal is
    // split because "abc" would otherwise be read as further hex digits of \x05.
    const std::string comment = std::string(
        "\xFF\xFE\x00\x05"
        "abc",
        7);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case cuts after the SOI, the first two bytes, and puts its fill bytes there. The last
    // one makes the walk skip fill twice, before the comment and again before the EXIF segment.
    const std::vector<Case> cases = {
        {"one fill byte before the EXIF segment", tagged.substr(0, 2) + "\xFF" + tagged.substr(2)},
        {"many fill bytes before the EXIF segment",
         tagged.substr(0, 2) + std::string(300, '\xFF') + tagged.substr(2)},
        {"fill bytes before a comment ahead of it",
         tagged.substr(0, 2) + "\xFF\xFF" + comment + "\xFF\xFF\xFF" + tagged.substr(2)},
    };
    std::int64_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add("fill.jpg", c.bytes);
        ASSERT_TRUE(decode_photo(root_ / "fill.jpg").ok());  // libjpeg reads it too
        // Compared as booleans: a failure would print the whole JPEG.
        EXPECT_TRUE(read_embedded_thumbnail(root_ / "fill.jpg") == thumbnail);
        std::optional<fs::path> thumb = make_thumbnail(root_, id++, "fill.jpg");
        ASSERT_TRUE(thumb.has_value());
        EXPECT_TRUE(read_file(*thumb) == thumbnail) << "not the embedded thumbnail";
    }
    // The same fill bytes before an EXIF segment that says 6: the orientation is read past them.
    const std::string six = photo_with_thumbnail(photo, thumbnail, 6);
    add("six-fill.jpg", six.substr(0, 2) + std::string(5, '\xFF') + six.substr(2));
    EXPECT_EQ(read_exif_orientation(root_ / "six-fill.jpg"), 6u);
}

// A camera's embedded thumbnail is stored as the picture is (sideways for a
// photo taken upright): it is turned like every other thumbnail.
TEST_F(Thumbnails, AnEmbeddedThumbnailIsTurnedByThePhotosOrientation) {
    const DecodedImage photo = test::solid_rgb(800, 600, 255, 0, 0);
    DecodedImage small = test::solid_rgb(160, 120, 0, 255, 0);
    for (std::uint32_t y = 0; y < 120; ++y) {
        // The picture is pure green, so raising the red byte alone gives yellow. The red channel
        // then tells the edge from the rest.
        for (std::uint32_t x = 0; x < 8; ++x) small.pixels[(y * 160 + x) * 3] = 255;  // a yellow left edge
    }
    const std::string thumbnail = jpeg_of_size(small, 5'000);

    add("six.jpg", photo_with_thumbnail(photo, thumbnail, 6));
    std::optional<fs::path> turned = make_thumbnail(root_, 1, "six.jpg");
    ASSERT_TRUE(turned.has_value());
    Result<DecodedImage> t = decode_photo(*turned);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->width, 120u);
    EXPECT_EQ(t->height, 160u);
    // Orientation 6 asks for a quarter turn clockwise, which takes 160x120 to 120x160 and the left
    // edge to the top. Row 2 lies inside the 8-pixel band and row 80 far below it; a turn the
    // other way would put the band at the bottom and fail here.
    EXPECT_GT(test::pixel_at(t.value(), 60, 2)[0], 200);  // the left edge is now the top
    EXPECT_LT(test::pixel_at(t.value(), 60, 80)[0], 60);

    // The same photo without an embedded thumbnail: decoded and turned.
    add("six-plain.jpg",
        test::with_app1(jpeg_bytes(photo),
                        test::exif_payload(test::tiff_block({test::orientation_entry(3, 6)}))));
    std::optional<fs::path> decoded = make_thumbnail(root_, 2, "six-plain.jpg");
    ASSERT_TRUE(decoded.has_value());
    // The 800x600 photo fits the box as 400x300, and the turn swaps the sides.
    EXPECT_EQ(size_of(*decoded), (ImageSize{300, 400}));
}

// The limit concerns where the EXIF block lies in the file, not its size: the same block is
// ignored behind the padding and used near the start.
TEST_F(Thumbnails, ExifBeyondTheFirstHalfMegabyteIsNotSearched) {
    const std::string thumbnail = jpeg_of_size(test::solid_rgb(160, 120, 0, 255, 0), 3'000);
    std::string photo = jpeg_bytes(test::solid_rgb(800, 600, 255, 0, 0));
    // Nine comment segments of 60,000 bytes push the EXIF block past 512 KiB.
    std::string head = photo.substr(0, 2);
    // 9 * 60,000 = 540,000 bytes, beyond the 524,288 of 512 KiB; eight segments would give 480,000
    // and stay within it.
    for (int i = 0; i < 9; ++i) {
        std::string c = "\xFF\xFE";
        test::put16(c, 60'000 - 2, true);
        head += c + std::string(60'000 - 4, 'p');
    }
    // The SOI is cut off here because the head already begins with one.
    std::string tail = test::with_app1(photo, test::exif_payload(test::tiff_block({}) + thumbnail)).substr(2);
    add("far.jpg", head + tail);
    std::optional<fs::path> thumb = make_thumbnail(root_, 3, "far.jpg");
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(size_of(*thumb), (ImageSize{400, 300}));
    // Without the padding the embedded one is used.
    add("near.jpg", test::with_app1(photo, test::exif_payload(test::tiff_block({}) + thumbnail)));
    std::optional<fs::path> near = make_thumbnail(root_, 4, "near.jpg");
    ASSERT_TRUE(near.has_value());
    // This TIFF block holds no orientation entry, which counts as upright: the embedded bytes are
    // stored unchanged.
    EXPECT_EQ(read_file(*near), thumbnail);
}

TEST_F(Thumbnails, ExistingFilesAtTheThumbnailPath) {
    ASSERT_TRUE(write_jpeg(test::solid_rgb(50, 40, 1, 2, 3), root_ / "a.jpg", 80));
    const fs::path thumb = thumb_path(root_, 7);
    write_file(thumb, "kept");
    // The existing file is returned without a look at its content, which here is no picture at
    // all.
    EXPECT_EQ(make_thumbnail(root_, 7, "a.jpg"), thumb);
    EXPECT_EQ(read_file(thumb), "kept");  // a non-empty file is never made again

    write_file(thumb, "");
    // An empty file is treated as if no thumbnail had been made. The queue's backfill differs: it
    // counts an empty file as present and does not list its id.
    EXPECT_EQ(make_thumbnail(root_, 7, "a.jpg"), thumb);
    EXPECT_EQ(size_of(thumb), (ImageSize{50, 40}));  // an empty one is replaced
}

TEST_F(Thumbnails, NoneWithoutASourceAndNothingCreated) {
    write_file(thumb_path(root_, 8), "old thumbnail");
    // The source is checked before the stored thumbnail, so an old one is not handed out for a
    // photo that is gone.
    EXPECT_FALSE(make_thumbnail(root_, 8, "gone.jpg").has_value());
    const fs::path fresh = fresh_dir("bare");
    EXPECT_FALSE(make_thumbnail(fresh, 9, "gone.jpg").has_value());
    // Asking about a missing source must leave the library folder as it was, so the source check
    // has to come before the thumbnail folder is created.
    EXPECT_FALSE(fs::exists(fresh / ".mirelda"));
    fs::create_directories(fresh / "folder.jpg");
    // A folder with a photo's name is no source either, whatever its extension.
    EXPECT_FALSE(make_thumbnail(fresh, 9, "folder.jpg").has_value());
    EXPECT_FALSE(fs::exists(fresh / ".mirelda"));
    EXPECT_FALSE(make_thumbnail(root_, 10, "../outside.jpg").has_value());
}

TEST_F(Thumbnails, FailuresLeaveNoFileBehind) {
    // The first bytes are a true SOI and the start of a segment, so the failure comes from
    // decoding and not from a missing signature.
    add("broken.jpg", "\xFF\xD8\xFF\xE0 not a picture");
    add("clip.mp4", "not really a video");
    EXPECT_FALSE(make_thumbnail(root_, 11, "broken.jpg").has_value());
    EXPECT_FALSE(make_thumbnail(root_, 12, "clip.mp4").has_value());
    // Here the sources exist, so the folder was created before the failure. Its emptiness shows
    // that neither a partial thumbnail nor a temporary file stayed.
    ASSERT_TRUE(fs::is_directory(thumbs_dir(root_)));
    EXPECT_TRUE(fs::is_empty(thumbs_dir(root_)));

    // A file where the thumbnail folder belongs: nothing can be written.
    const fs::path other = fresh_dir("blocked");
    ASSERT_TRUE(write_jpeg(test::solid_rgb(50, 40, 1, 2, 3), other / "a.jpg", 80));
    write_file(other / ".mirelda" / "thumbs", "a file");
    EXPECT_FALSE(make_thumbnail(other, 1, "a.jpg").has_value());
    // The obstacle must survive: making room by removing what stands at the folder's path would
    // fail this check.
    EXPECT_EQ(read_file(other / ".mirelda" / "thumbs"), "a file");
}

// A photo that cannot be decoded gets no thumbnail, and the error stream says
// why, once, naming the file; a source that is not there says nothing.
TEST_F(Thumbnails, APhotoThatCannotBeDecodedSaysWhyOnTheErrorStream) {
    const std::string jpeg = jpeg_bytes(test::pattern_rgb(120, 90));
    struct Case {
        std::string rel;
        std::optional<std::string> bytes;  // none: no such file
        std::string said;                  // after "miniatures: {file} : "
    };
    // The decoder follows the extension, not the content: the same whole JPEG is refused as a BMP
    // for its signature, and as CR2 for want of a decoder. The extension is reported in lower
    // case.
    const Case cases[] = {
        {"À trier/coupée.jpg", jpeg.substr(0, jpeg.size() / 2), "JPEG : fichier tronqué"},
        {"À trier/scan.bmp", jpeg, "BMP : signature BM absente"},
        {"À trier/IMG_1.CR2", jpeg, "pas de décodeur pour l'extension cr2"},
        {"À trier/partie.jpg", std::nullopt, ""},
    };
    std::int64_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        if (c.bytes) add(c.rel, *c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(make_thumbnail(root_, ++id, c.rel).has_value());
        const std::string logged = testing::internal::GetCapturedStderr();
        // The whole captured output is compared, so a second line or a repeated message fails too.
        // An empty text in the case means complete silence.
        EXPECT_EQ(logged, c.said.empty()
                              ? ""
                              : fmt::format("miniatures: {} : {}\n", (root_ / c.rel).string(), c.said));
    }
}

// Results keep the order of the requests whichever thread finishes first. Ids 4 and 8 are broken
// and 10 is missing, so seven of the ten entries are paths and a failure must not shift those
// behind it.
TEST_F(Thumbnails, AListIsMadeOnSeveralThreadsWithEachResultInItsPlace) {
    std::vector<ThumbRequest> items;
    std::vector<std::optional<fs::path>> expected;
    for (std::int64_t id = 1; id <= 9; ++id) {
        const std::string rel = fmt::format("p{}.jpg", id);
        if (id % 4 == 0) {
            add(rel, "not a picture");
            expected.push_back(std::nullopt);
        } else {
            // The width carries the id, for example 63x40 for id 3, so a thumbnail stored under
            // another item's path would show.
            ASSERT_TRUE(write_jpeg(test::solid_rgb(60 + static_cast<std::uint32_t>(id), 40, 9, 8, 7),
                                   root_ / rel, 80));
            expected.push_back(thumb_path(root_, id));
        }
        items.push_back({id, rel});
    }
    items.push_back({10, "missing.jpg"});
    expected.push_back(std::nullopt);
    // 0 must still make the whole list, and 32 is more threads than there are items.
    for (unsigned threads : {0u, 1u, 3u, 32u}) {
        SCOPED_TRACE(threads);
        // Without this, the later rounds would find the first round's thumbnails and make nothing.
        fs::remove_all(thumbs_dir(root_));
        EXPECT_EQ(make_thumbnails(root_, items, threads), expected);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (expected[i]) {
                EXPECT_EQ(size_of(*expected[i]), (ImageSize{60 + static_cast<std::uint32_t>(i + 1), 40}));
            }
        }
    }
    EXPECT_TRUE(make_thumbnails(root_, {}, 4).empty());
}

// HEIF files carry their rotation in the container, and the EXIF value is not to be applied on top
// of it. If it were, the 800x400 picture would come out as 200x400.
TEST_F(Thumbnails, HeifIsNotTurnedByItsExif) {
    REQUIRE_TOOL(convert, "convert");
    REQUIRE_TOOL(heif_enc, "heif-enc");
    REQUIRE_TOOL(exiftool, "exiftool");
    const fs::path png = root_ / "src.png";
    // The PNG24 prefix makes ImageMagick write plain 8-bit RGB, whatever it would choose for a
    // gradient.
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "800x400", "gradient:red-blue", "PNG24:" + png.string()}));
    const fs::path heic = root_ / "IMG_2.HEIC";
    ASSERT_TRUE(test::run_tool(*heif_enc, {png.string(), "-o", heic.string()}));
    // The # makes exiftool take 6 as the raw value instead of a description, and
    // -overwrite_original avoids a backup copy in the library.
    ASSERT_TRUE(test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=6", heic.string()}));
    std::optional<fs::path> thumb = make_thumbnail(root_, 1, "IMG_2.HEIC");
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(size_of(*thumb), (ImageSize{400, 200}));
}

TEST_F(Thumbnails, RealCameraFileWithATurnedEmbeddedThumbnail) {
    const fs::path sony = kCorpus / "orientation" / "metadata-extractor" / "Sony_Cybershot_3.jpg";
    MIRELDA_SKIP_WITHOUT_CORPUS(sony);
    // A copy: a link inside the library is never read as a media file.
    fs::copy_file(sony, root_ / "sony.jpg");
    ASSERT_EQ(read_exif_orientation(sony), 6u);
    std::optional<std::string> embedded = read_embedded_thumbnail(sony);
    ASSERT_TRUE(embedded.has_value());
    write_file(root_ / "embedded.jpg", *embedded);
    // The embedded picture is written out alone to learn its stored size; the thumbnail must have
    // those sides swapped. A fallback to the decoded photo would differ if its fitted size did.
    const Result<DecodedImage> stored = decode_photo(root_ / "embedded.jpg");
    ASSERT_TRUE(stored.ok());
    std::optional<fs::path> thumb = make_thumbnail(root_, 1, "sony.jpg");
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(size_of(*thumb), (ImageSize{stored->height, stored->width}));
}

// Direct calls have no queue to keep two makers off one id, so both may write at once. Each must
// still get a path to a complete picture.
TEST_F(Thumbnails, TwoCallersForOneId) {
    ASSERT_TRUE(write_jpeg(test::quadrants(2000, 1500), root_ / "a.jpg", 85));
    std::optional<fs::path> first, second;
    // Each thread writes its own variable, and both are read after the joins, so the results need
    // no lock.
    std::thread a([&] { first = make_thumbnail(root_, 42, "a.jpg"); });
    std::thread b([&] { second = make_thumbnail(root_, 42, "a.jpg"); });
    a.join();
    b.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(size_of(*first), (ImageSize{400, 300}));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(thumbs_dir(root_))) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left
}

TEST(WriteJpeg, EveryLayoutBecomesRgb) {
    const fs::path dir = fresh_dir("write");
    struct Case {
        PixelLayout layout;
        std::vector<std::uint8_t> pixel;  // one pixel's bytes
        std::array<int, 3> rgb;
    };
    // 16-bit samples are laid out low byte first, while the floats below are copied in the
    // machine's own order.
    auto u16 = [](std::uint16_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    };
    auto f32 = [](float v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Narrowing keeps the scale: 32896 is 128 * 257 and gives 128, and 257 * 60 gives 60. Floats
    // run from 0 to 1 with no gamma curve, so 0.5 becomes 127.5, about 128, and -2 is clamped to
    // 0.
    const std::vector<Case> cases = {
        {PixelLayout::Grey8, {200}, {200, 200, 200}},
        {PixelLayout::GreyAlpha8, {90, 0}, {90, 90, 90}},  // alpha dropped, not composed
        {PixelLayout::Rgba8, {250, 10, 120, 0}, {250, 10, 120}},
        {PixelLayout::Rgb16, cat({u16(65535), u16(0), u16(32896)}), {255, 0, 128}},
        {PixelLayout::Grey16, u16(257 * 60), {60, 60, 60}},
        {PixelLayout::Rgba32F, cat({f32(1.0f), f32(0.5f), f32(-2.0f), f32(1.0f)}), {255, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        DecodedImage img;
        img.width = 16;
        img.height = 16;
        img.layout = c.layout;
        // All 256 pixels of the 16x16 picture are alike, so JPEG loss stays within the tolerance
        // of 3 and the middle pixel speaks for the whole.
        for (int i = 0; i < 256; ++i) img.pixels.insert(img.pixels.end(), c.pixel.begin(), c.pixel.end());
        const fs::path file = dir / "x.jpg";
        ASSERT_TRUE(write_jpeg(img, file, 95));
        Result<DecodedImage> back = decode_photo(file);
        ASSERT_TRUE(back.ok());
        // Grey input also comes back as RGB, so the file itself is written with three colour
        // channels.
        ASSERT_EQ(back->layout, PixelLayout::Rgb8);
        std::array<int, 4> p = test::pixel_at(back.value(), 8, 8);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.rgb[k], 3) << k;
    }
}

TEST(WriteJpeg, QualityAndFailures) {
    const fs::path dir = fresh_dir("quality");
    const DecodedImage img = test::pattern_rgb(200, 150);
    ASSERT_TRUE(write_jpeg(img, dir / "q80.jpg", 80));
    ASSERT_TRUE(write_jpeg(img, dir / "q95.jpg", 95));
    EXPECT_LT(fs::file_size(dir / "q80.jpg"), fs::file_size(dir / "q95.jpg"));
    // An existing file is replaced.
    ASSERT_TRUE(write_jpeg(img, dir / "q95.jpg", 80));
    // Equal bytes show that nothing of the larger old file remains, and that the same picture and
    // quality encode identically.
    EXPECT_EQ(read_file(dir / "q95.jpg"), read_file(dir / "q80.jpg"));
    // A missing parent folder is not created; that is left to the caller. A picture without pixels
    // is refused before any file appears at the path.
    EXPECT_FALSE(write_jpeg(img, dir / "missing" / "x.jpg", 80));
    EXPECT_FALSE(write_jpeg(DecodedImage{}, dir / "empty.jpg", 80));
    EXPECT_FALSE(fs::exists(dir / "empty.jpg"));
    // A folder in the way is left alone.
    fs::create_directories(dir / "folder.jpg");
    EXPECT_FALSE(write_jpeg(img, dir / "folder.jpg", 80));
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg"));
}

}  // namespace
}  // namespace mirelda
