// The thumbnails an import makes from the decode of its visual hashes: the
// very files make_thumbnail writes, byte for byte, over the corpus and over
// generated photos of every road; none where make_thumbnail decodes the
// photo otherwise (shrunk on load) or takes its embedded thumbnail; the
// visual hash unchanged either way.
#include "catalog/import_thumbs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumbs.h"
#include "core/files/kinds.h"
#include "image_fixtures.h"
#include "support/corpus.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// make_thumbnail of copies of photos in a library of their own, one id each.
class WorkerThumbnails {
  public:
    WorkerThumbnails() : root_(test::fresh_dir("workers") / "Mirelda") {}

    std::optional<std::string> of(const fs::path& photo) {
        const std::int64_t id = ++last_id_;
        const std::string rel = fmt::format("À trier/{}-{}", id, photo.filename().string());
        fs::create_directories(root_ / "À trier");
        fs::copy_file(photo, root_ / rel);
        std::optional<fs::path> thumb = make_thumbnail(root_, id, rel);
        if (!thumb) return std::nullopt;
        return test::read_file(*thumb);
    }

  private:
    fs::path root_;
    std::int64_t last_id_ = 0;
};

ImageSize jpeg_size(const std::string& jpeg) {
    const fs::path file = test::fresh_dir("size") / "t.jpg";
    test::write_file(file, jpeg);
    return image_header_size(file);
}

TEST(ImportThumbnails, TheCorpusGetsTheWorkersOwnFiles) {
    MIRELDA_SKIP_WITHOUT_CORPUS(test::corpus_root());
    WorkerThumbnails workers;
    std::map<std::string, int> made;  // by extension
    int photos = 0;
    for (const auto& entry : fs::recursive_directory_iterator(test::corpus_root())) {
        if (!entry.is_regular_file()) continue;
        const fs::path& file = entry.path();
        const std::string ext = lower_extension(file);
        if (media_kind_for_extension(ext) != std::optional<std::string_view>("photo")) continue;
        SCOPED_TRACE(file.string());
        ++photos;
        HashedPhoto hashed = hash_photo_for_import(file);
        EXPECT_EQ(hashed.visual, visual_hash(file));
        if (!hashed.thumbnail) continue;
        ++made[ext];
        std::optional<std::string> own = workers.of(file);
        ASSERT_TRUE(own.has_value());
        EXPECT_TRUE(*hashed.thumbnail == *own) << "the thumbnail differs from make_thumbnail's";
    }
    ASSERT_GT(photos, 0);
    std::string counts;
    for (const auto& [ext, n] : made) counts += fmt::format(" {} {}", ext, n);
    RecordProperty("made", counts);
    // Every road of the decode for the hash is met.
    for (const char* ext : {"jpg", "png", "gif", "bmp", "tif", "webp", "heic"}) {
        EXPECT_GT(made[ext], 0) << ext << ";" << counts;
    }
}

// A JPEG with an EXIF block holding its orientation and, when given, an
// embedded thumbnail.
std::string jpeg_with_exif(const DecodedImage& photo, std::uint32_t orientation,
                           const std::string& embedded = {}) {
    const fs::path file = test::fresh_dir("exif") / "p.jpg";
    EXPECT_TRUE(write_jpeg(photo, file, 90));
    const std::string tiff = test::tiff_block({test::orientation_entry(3, orientation)});
    return test::with_app1(test::read_file(file), test::exif_payload(tiff + embedded));
}

std::string jpeg_of(const DecodedImage& photo) {
    const fs::path file = test::fresh_dir("plain") / "p.jpg";
    EXPECT_TRUE(write_jpeg(photo, file, 90));
    return test::read_file(file);
}

TEST(ImportThumbnails, MadeWhereTheDecodeForTheHashIsTheThumbnailsOwn) {
    std::string embedded = jpeg_of(test::pattern_rgb(160, 120));
    ASSERT_GE(embedded.size(), 2'000u);
    struct Case {
        const char* name;
        std::string bytes;
        bool made;
        ImageSize size;  // of the thumbnail made
    };
    const std::vector<Case> cases = {
        {"small.jpg", jpeg_of(test::pattern_rgb(300, 200)), true, {300, 200}},
        {"fitted.jpg", jpeg_of(test::quadrants(1500, 1000)), true, {400, 267}},
        {"strip.jpg", jpeg_of(test::pattern_rgb(2400, 3)), true, {400, 1}},
        {"turned.jpeg", jpeg_with_exif(test::quadrants(1200, 900), 6), true, {300, 400}},
        {"shrunk.jpg", jpeg_of(test::quadrants(1601, 1201)), false, {}},
        {"embedded.jpg", jpeg_with_exif(test::quadrants(600, 400), 1, embedded), false, {}},
    };
    WorkerThumbnails workers;
    const fs::path dir = test::fresh_dir("photos");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / c.name, c.bytes);
        HashedPhoto hashed = hash_photo_for_import(dir / c.name);
        ASSERT_TRUE(hashed.visual.has_value());
        EXPECT_EQ(hashed.visual, visual_hash(dir / c.name));
        EXPECT_EQ(hashed.thumbnail.has_value(), c.made);
        if (!hashed.thumbnail) continue;
        EXPECT_EQ(jpeg_size(*hashed.thumbnail), c.size);
        std::optional<std::string> own = workers.of(dir / c.name);
        ASSERT_TRUE(own.has_value());
        EXPECT_TRUE(*hashed.thumbnail == *own) << "the thumbnail differs from make_thumbnail's";
    }
}

// Grey and 16-bit pictures, alpha and a palette: each layout of the whole
// decodes, as make_thumbnail makes them.
TEST(ImportThumbnails, EveryLayoutOfAWholeDecode) {
    REQUIRE_TOOL(convert, "convert");
    const fs::path dir = test::fresh_dir("layouts");
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"grey.jpg", {"-size", "900x600", "gradient:white-black", "-colorspace", "Gray"}},
        {"deep.png", {"-size", "700x500", "gradient:red-blue", "-depth", "16"}},
        {"alpha.png", {"-size", "500x300", "gradient:none-green"}},
        {"palette.gif", {"-size", "640x480", "plasma:fractal", "-colors", "16"}},
        {"small.tif", {"-size", "120x80", "gradient:yellow-purple"}},
    };
    WorkerThumbnails workers;
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> all = args;
        all.push_back((dir / name).string());
        ASSERT_TRUE(test::run_tool(*convert, all));
        HashedPhoto hashed = hash_photo_for_import(dir / name);
        EXPECT_EQ(hashed.visual, visual_hash(dir / name));
        ASSERT_TRUE(hashed.thumbnail.has_value());
        std::optional<std::string> own = workers.of(dir / name);
        ASSERT_TRUE(own.has_value());
        EXPECT_TRUE(*hashed.thumbnail == *own) << "the thumbnail differs from make_thumbnail's";
    }
}

// What cannot be decoded gives neither a hash nor a thumbnail.
TEST(ImportThumbnails, NothingWithoutADecode) {
    const fs::path dir = test::fresh_dir("undecodable");
    const std::string whole = jpeg_of(test::pattern_rgb(300, 200));
    test::write_file(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    test::write_file(dir / "text.png", "not a picture");
    test::write_file(dir / "tiny.jpg", jpeg_of(test::pattern_rgb(1, 300)));
    for (const char* name : {"cut.jpg", "text.png", "tiny.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        HashedPhoto hashed = hash_photo_for_import(dir / name);
        EXPECT_FALSE(hashed.visual.has_value());
        EXPECT_FALSE(hashed.thumbnail.has_value());
    }
}

// The thumbnails held are written under their ids' names, those of the
// items gone again are not, and a finished thumbnail found at a name stays.
TEST(ImportThumbnails, WrittenUnderTheirIdsButForTheItemsGoneAndTheFilesThere) {
    const fs::path root = test::fresh_dir("held") / "Mirelda";
    ImportThumbnails held(root);
    held.hold(1, "one");
    held.hold(2, "two");
    held.hold(3, "three");
    held.forget(2);
    fs::create_directories(thumbs_dir(root));
    test::write_file(thumb_path(root, 3), "made before");
    held.write_all();
    EXPECT_EQ(test::read_file(thumb_path(root, 1)), "one");
    EXPECT_FALSE(fs::exists(thumb_path(root, 2)));
    EXPECT_EQ(test::read_file(thumb_path(root, 3)), "made before");
    // Written once: nothing is held after.
    fs::remove(thumb_path(root, 1));
    held.write_all();
    EXPECT_FALSE(fs::exists(thumb_path(root, 1)));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(thumbs_dir(root)))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"3.jpg"});
}

// More than the bytes an import holds: the thumbnails are written at once.
TEST(ImportThumbnails, ALongImportHoldsNoMoreThanItsShare) {
    const fs::path root = test::fresh_dir("long") / "Mirelda";
    ImportThumbnails held(root, 10);
    held.hold(1, "12345");
    held.hold(2, "67890");
    EXPECT_FALSE(fs::exists(thumb_path(root, 1)));
    held.hold(3, "x");
    EXPECT_EQ(test::read_file(thumb_path(root, 1)), "12345");
    EXPECT_EQ(test::read_file(thumb_path(root, 2)), "67890");
    EXPECT_EQ(test::read_file(thumb_path(root, 3)), "x");
}

}  // namespace
}  // namespace mirelda
