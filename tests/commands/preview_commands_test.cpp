// The file the viewer shows, asked as the interface asks for it: the item's
// own file for what the web view shows by itself, else a full-size JPEG
// preview made once; and no failed conversion leaves a file that a later
// call would take for a finished preview.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_library_fixture.h"
#include "catalog/decode/decode.h"
#include "catalog/image_fixtures.h"
#include "catalog/library_photos.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using Reply = test::HeadlessApp::Reply;

class PreviewCommand : public test::CommandLibraryTest {
  protected:
    Reply preview(std::int64_t id) { return app->invoke("preview_file", fmt::format(R"({{"id":{}}})", id)); }
    std::string info(const fs::path& path, const char* kind, bool native) {
        return nlohmann::ordered_json{{"path", path.string()}, {"kind", kind}, {"native", native}}.dump();
    }
    // An item of "À trier" whose file is the picture made at `made`.
    std::int64_t add_picture(const std::string& name, const fs::path& made) {
        return add("À trier/" + name, std::nullopt, true, test::read_file(made));
    }
    std::vector<std::string> previews() { return test::listing(previews_dir(root)); }
    ImageSize size_of(const fs::path& file) {
        Result<DecodedImage> image = decode_photo(file);
        return image ? ImageSize{image->width, image->height} : ImageSize{};
    }
    fs::path made(const std::string& name) { return root.parent_path() / name; }
};

TEST_F(PreviewCommand, WhatTheWebViewShowsComesFromTheItemsOwnFile) {
    struct Case {
        const char* name;
        const char* kind;
    };
    // An upper-case extension is native; every video is, whether or not it plays.
    const Case cases[] = {{"a.JPG", "photo"},  {"b.jpeg", "photo"}, {"c.png", "photo"}, {"d.gif", "photo"},
                          {"e.webp", "photo"}, {"f.mp4", "video"},  {"g.mov", "video"}, {"h.m4v", "video"},
                          {"i.webm", "video"}, {"j.mkv", "video"},  {"k.avi", "video"}, {"l.mts", "video"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = add_inbox(c.name);
        sql(fmt::format("UPDATE media SET kind = '{}' WHERE id = {}", c.kind, id));
        auto r = preview(id);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, info(root / "À trier" / c.name, c.kind, true));
    }
    EXPECT_TRUE(previews().empty());
}

TEST_F(PreviewCommand, OtherPhotosGetAFullSizeUprightPreviewMadeOnce) {
    REQUIRE_TOOL(convert, "convert");
    REQUIRE_TOOL(exiftool, "exiftool");
    REQUIRE_TOOL(heif_enc, "heif-enc");
    // A TIFF and a HEIC of 60 × 40, both with an EXIF orientation of 6.
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "60x40", "gradient:red-blue", made("t.tif").string()}));
    ASSERT_TRUE(
        test::run_tool(*convert, {"-size", "60x40", "gradient:red-blue", "PNG24:" + made("h.png").string()}));
    ASSERT_TRUE(test::run_tool(*heif_enc, {made("h.png").string(), "-o", made("h.heic").string()}));
    for (const char* file : {"t.tif", "h.heic"}) {
        ASSERT_TRUE(
            test::run_tool(*exiftool, {"-q", "-overwrite_original", "-Orientation#=6", made(file).string()}));
    }
    const std::int64_t tiff = add_picture("scan.tif", made("t.tif"));
    const std::int64_t heic = add_picture("IMG_1.HEIC", made("h.heic"));

    auto r = preview(tiff);
    ASSERT_TRUE(r.ok) << r.text;
    const fs::path tiff_preview = preview_path(root, tiff);
    EXPECT_EQ(r.text, info(tiff_preview, "photo", false));
    EXPECT_EQ(size_of(tiff_preview), (ImageSize{40, 60}));  // turned by its orientation
    r = preview(heic);
    ASSERT_TRUE(r.ok) << r.text;
    const fs::path heic_preview = preview_path(root, heic);
    EXPECT_EQ(r.text, info(heic_preview, "photo", false));
    EXPECT_EQ(size_of(heic_preview), (ImageSize{60, 40}));  // as decoded
    EXPECT_EQ(previews().size(), 2u);

    // Made once: a second call does not decode the photo again.
    const std::string first = test::read_file(heic_preview);
    test::write_file(root / "À trier/IMG_1.HEIC", "plus une photo");
    r = preview(heic);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(test::read_file(heic_preview), first);

    // An empty file at the preview's place is no preview: it is made again.
    test::write_file(tiff_preview, "");
    r = preview(tiff);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(size_of(tiff_preview), (ImageSize{40, 60}));

    // An item in the trash previews from its place there.
    r = app->invoke("trash_media", fmt::format(R"({{"ids":[{}],"view":"trash"}})", tiff));
    ASSERT_TRUE(r.ok) << r.text;
    fs::remove(tiff_preview);
    r = preview(tiff);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(size_of(tiff_preview), (ImageSize{40, 60}));
}

TEST_F(PreviewCommand, FailuresReplyTheirTextAndLeaveNoPreview) {
    test::write_photo(made("p.bmp.jpg"), 1);
    const std::int64_t gone = add_inbox("gone.tif");
    fs::remove(root / "À trier/gone.tif");
    const std::int64_t folder = add_inbox("dossier.tif");
    fs::remove(root / "À trier/dossier.tif");
    fs::create_directories(root / "À trier/dossier.tif");
    const std::int64_t damaged = add("À trier/abime.tif", std::nullopt, true, "II*\0 pas une image");
    const std::int64_t raw = add_inbox("IMG_1.CR2");
    // A JPEG's bytes under a name whose format the decoders are asked for.
    const std::int64_t mislabelled = add_picture("photo.bmp", made("p.bmp.jpg"));
    const std::int64_t outside = add_inbox("dehors.tif");
    sql(fmt::format("UPDATE media SET rel_path = '../dehors.tif' WHERE id = {}", outside));

    struct Case {
        std::int64_t id;
        const char* error;
    };
    const Case cases[] = {
        {999, "Élément introuvable."},
        {gone, "Fichier introuvable sur le disque."},
        {folder, "Fichier introuvable sur le disque."},
        {damaged, "Aperçu indisponible pour ce fichier."},
        {raw, "Aperçu indisponible pour ce fichier."},
        {mislabelled, "Aperçu indisponible pour ce fichier."},
        {outside, "Chemin invalide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = preview(c.id);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.error);
    }
    EXPECT_TRUE(previews().empty());
}

// A photo that cannot be converted says why on the error stream, once,
// naming its file; the reply to the interface is the same as ever.
TEST_F(PreviewCommand, AFailedConversionSaysWhyOnTheErrorStream) {
    test::write_photo(made("p.bmp.jpg"), 1);
    struct Case {
        std::int64_t id;
        std::string file;
        std::string said;  // after "aperçus: {file} : "
    };
    const Case cases[] = {
        {add("À trier/abime.tif", std::nullopt, true, std::string("II*\0 pas une image", 17)), "abime.tif",
         "TIFF : Can not read TIFF directory count"},
        {add_inbox("IMG_1.CR2"), "IMG_1.CR2", "pas de décodeur pour l'extension cr2"},
        {add_picture("photo.bmp", made("p.bmp.jpg")), "photo.bmp", "BMP : signature BM absente"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        const Reply r = preview(c.id);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Aperçu indisponible pour ce fichier.");
        EXPECT_EQ(logged, fmt::format("aperçus: {} : {}\n", (root / "À trier" / c.file).string(), c.said));
    }
    EXPECT_TRUE(previews().empty());
}

// While the limit is set, no file of this process may grow past `bytes`: a
// write beyond it fails half-way, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

// A conversion whose writing stops half-way (the disk is full) or whose file
// cannot be put in place (a folder stands there) replies the failure and
// leaves no file behind, neither a part of the preview nor its temporary
// file; the next call converts again.
TEST_F(PreviewCommand, AConversionThatFailsHalfWayLeavesNothingThatCountsAsAPreview) {
    REQUIRE_TOOL(convert, "convert");
    ASSERT_TRUE(test::run_tool(*convert, {"-size", "300x200", "plasma:", made("t.tif").string()}));
    const std::int64_t id = add_picture("scan.tif", made("t.tif"));
    const fs::path preview_file = preview_path(root, id);

    Reply r;
    {
        FileSizeLimit full(4096);
        r = preview(id);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Aperçu indisponible pour ce fichier.");
    EXPECT_TRUE(previews().empty());

    test::write_file(preview_file / "bouchon", "x");
    r = preview(id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Aperçu indisponible pour ce fichier.");
    EXPECT_EQ(previews(), (std::vector<std::string>{fmt::format("{}-full.jpg/", id),
                                                    fmt::format("{}-full.jpg/bouchon=x", id)}));

    fs::remove_all(preview_file);
    r = preview(id);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(size_of(preview_file), (ImageSize{300, 200}));
    EXPECT_GT(fs::file_size(preview_file), 4096u);
    EXPECT_EQ(previews().size(), 1u);
}

}  // namespace
}  // namespace mirelda
