// The fixed configuration handed to the window layer, and the embedded
// interface files it carries.
#include "shell/app_context.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "support/headless_app.h"
#include "update_settings.h"
#include "version.h"

namespace mirelda::shell {
namespace {

// Compresses text into the form in which the table holds its files, so that the tests can build
// their own entries.
std::string brotli(const std::string& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::string out(size, '\0');
    // `size` goes in as the buffer's capacity and comes back as the length of the compressed data,
    // to which the buffer is then cut.
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// The version is set once, in the build; the interface's package carries a
// copy that npm needs, which must not drift from it.
TEST(AppContext, InterfacePackageCarriesTheProgramsVersion) {
    std::ifstream in(MIRELDA_SOURCE_DIR "/ui/package.json");
    ASSERT_TRUE(in) << "ui/package.json";
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // reports as a plain failure.
    auto package = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(package.is_discarded());
    // A missing `version` reads as an empty string and so fails as a mismatch.
    EXPECT_EQ(package.value("version", ""), std::string(kVersion));
}

TEST(AppContext, HoldsTheProgramsIdentityWindowAndGrants) {
    platform::AppContext ctx = make_app_context(EmbeddedAssetTable{});
    EXPECT_EQ(ctx.product_name, "Mirelda");
    EXPECT_EQ(ctx.version, "0.3.0");
    EXPECT_EQ(ctx.identifier, "com.brokvale.mirrelda");
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Mirelda");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 840));
    EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 640));
    EXPECT_EQ(ctx.capability.window_label, "main");
    // The comparison covers the whole list in order, so a grant added to the program fails here
    // until it is added on purpose.
    EXPECT_EQ(ctx.capability.operations,
              (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
                                        "plugin:process|restart"}));
    EXPECT_EQ(ctx.package.name, "Mirelda");
    // These numbers and the version string above are separate literals: a new version has to be
    // entered in both places.
    EXPECT_EQ(
        std::make_tuple(ctx.package.version_major, ctx.package.version_minor, ctx.package.version_patch),
        std::make_tuple(0, 3, 0));
    EXPECT_EQ(ctx.package.authors, "Brokvale");
    EXPECT_EQ(ctx.package.description, "Mirelda : photos et vidéos en local");
    EXPECT_EQ(ctx.package.package_name, "mirrelda");
    // The endpoint and key are build settings; the endpoint's default is a
    // reserved .example host.
    EXPECT_EQ(
        ctx.plugin_settings.dump(),
        fmt::format(
            R"({{"fs":{{"requireLiteralLeadingDot":false}},"updater":{{"endpoints":["{}"],"pubkey":"{}",)"
            R"("windows":{{"installMode":"passive"}}}}}})",
            kUpdateEndpoint, kUpdatePublicKey));
    // Only the path's end is fixed, since a build may name another host.
    EXPECT_TRUE(std::string_view(kUpdateEndpoint).ends_with("/mirrelda/latest.json"));
    EXPECT_EQ(ctx.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"}));
    // The icon is the committed PNG.
    ASSERT_GT(ctx.icon_png.size(), 8u);
    // The eight bytes that open every PNG file. The check above also asks for at least one byte
    // after them.
    EXPECT_EQ(ctx.icon_png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}

TEST(AppContext, ThePolicyAdmitsOnlyTheAppTheLocalFilesDataImagesAndTheFeedbackSiteSet) {
    // The first argument is the source of the page itself, the second joins it for images and
    // media, and the third joins `connect-src`. An empty third adds nothing. `data:` is admitted
    // for images but not for media.
    EXPECT_EQ(content_security_policy("mirelda://app", "asset:", ""),
              "default-src mirelda://app; script-src mirelda://app; style-src mirelda://app; "
              "img-src mirelda://app asset: data:; media-src mirelda://app asset:; "
              "connect-src mirelda://app; object-src 'none'; base-uri 'none'; "
              "form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(
        content_security_policy("'self'", "'self'", "http://127.0.0.1:4000"),
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self'; "
        "connect-src 'self' http://127.0.0.1:4000; object-src 'none'; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'");
    // The context's policy carries the site of the environment it was made in.
    unsetenv("MIRELDA_FEEDBACK_SITE");
    platform::AppContext without = make_app_context(EmbeddedAssetTable{});
    EXPECT_EQ(without.content_security_policy("'self'", "'self'"),
              content_security_policy("'self'", "'self'", ""));
    // The value ends in a slash, while the policy below must carry the site without it.
    setenv("MIRELDA_FEEDBACK_SITE", "http://127.0.0.1:4000/", 1);
    platform::AppContext with = make_app_context(EmbeddedAssetTable{});
    // Unset before the policy is asked for, so the site found below can only come from what the
    // context took in when it was made. It also keeps the variable from reaching later tests.
    unsetenv("MIRELDA_FEEDBACK_SITE");
    EXPECT_EQ(with.content_security_policy("'self'", "'self'"),
              content_security_policy("'self'", "'self'", "http://127.0.0.1:4000"));
}

TEST(AppContext, LocalFilesComeFromTheLibraryOfTheSettingsInForce) {
    platform::AppContext ctx = make_app_context(EmbeddedAssetTable{});
    // This application manages no `AppState`. The root is then `nullopt`, meaning no library
    // folder is known, and asking for it is not an error.
    test::HeadlessApp without([](platform::Invocation&) { return false; }, [](platform::AppHandle) {});
    EXPECT_EQ(ctx.local_file_root(without.handle()), std::nullopt);
    without.stop();
    test::HeadlessApp with(
        [](platform::Invocation&) { return false; },
        [](platform::AppHandle h) {
            h.manage(std::make_shared<AppState>(AppConfig{"/photos/Mirelda"}, db::Connection{}));
        });
    EXPECT_EQ(ctx.local_file_root(with.handle()), "/photos/Mirelda");
    // The object returned by `lock()` is a temporary that ends with this statement, so it is gone
    // before the root is asked for again.
    app_state(with.handle()).settings.lock()->libraryPath = "/autre/Mirelda";
    // The same context now gives the new folder, so the root has to be read from the settings at
    // each call and must not be kept from the first.
    EXPECT_EQ(ctx.local_file_root(with.handle()), "/autre/Mirelda");
}

TEST(AppContext, OfTheDataFolderLocalFilesServeWhatThePageShowsAndNotTheCatalogue) {
    platform::AppContext ctx = make_app_context(EmbeddedAssetTable{});
    ASSERT_EQ(ctx.local_file_private.size(), 1u);
    const platform::PrivateFolder& data = ctx.local_file_private.front();
    const std::filesystem::path root = "/bibliotheque";
    // The private folder is named relative to the library's root and is the direct parent of the
    // thumbnails' folder.
    EXPECT_EQ(root / data.name, thumbs_dir(root).parent_path());
    // Tells whether a path lies at or below one of the served names. The comparison is on the text
    // of the paths alone, so nothing needs to exist on disk.
    auto served = [&](const std::filesystem::path& p) {
        for (const std::string& name : data.served) {
            auto rel = p.lexically_relative(root / data.name / name);
            // For a served folder `/r/d/s`, the path `/r/d/s/7.jpg` gives `7.jpg` and is served,
            // while `/r/d/c` gives `../c` and is not. The test for an empty result comes first
            // because an empty path has no first element to read.
            if (!rel.empty() && *rel.begin() != "..") return true;
        }
        return false;
    };
    EXPECT_TRUE(served(thumb_path(root, 7)));
    EXPECT_TRUE(served(preview_path(root, 7)));
    EXPECT_TRUE(served(faces_dir(root) / "7.jpg"));
    EXPECT_TRUE(served(trash_dir(root) / "7" / "a.jpg"));
    // A name added to the served list that covers one of these four paths makes the test fail.
    EXPECT_FALSE(served(db::catalog_path(root)));
    EXPECT_FALSE(served(import_tmp_dir(root) / "part-1"));
    EXPECT_FALSE(served(last_import_path(root)));
    EXPECT_FALSE(served(deletable_originals_path(root)));
}

TEST(EmbeddedAssets, KeysAreFoundExactlyAndDecompressedOnEachLookup) {
    const std::string css = "body{margin:0}", index = "<!doctype html><div id=\"root\"></div>";
    const std::string css_z = brotli(css), index_z = brotli(index), broken = "not brotli";
    // Each entry is a path, its compressed bytes and its plain size, in ascending order of path.
    // `/broken.js` holds bytes that do not decode. `/short.js` decodes to the 14 bytes of the
    // style sheet but claims 15.
    const EmbeddedAsset files[] = {
        {"/assets/index.css", css_z, css.size()},
        {"/broken.js", broken, 10},
        {"/index.html", index_z, index.size()},
        {"/short.js", css_z, css.size() + 1},
    };
    EmbeddedAssetTable table(files, 4);
    EXPECT_EQ(table.get("/index.html"), index);
    EXPECT_EQ(table.get("/assets/index.css"), css);
    // The table does not tidy up keys: a letter missing, a slash too many at the end or none at
    // the start each finds nothing.
    EXPECT_EQ(table.get("/index.htm"), std::nullopt);
    EXPECT_EQ(table.get("/index.html/"), std::nullopt);
    EXPECT_EQ(table.get("index.html"), std::nullopt);
    EXPECT_EQ(table.get("/broken.js"), std::nullopt);
    // Data that decodes to another length than the entry claims is treated like data that does not
    // decode: the lookup gives nothing.
    EXPECT_EQ(table.get("/short.js"), std::nullopt);
    // The two bad entries are still counted, as decoding happens at the lookup and not when the
    // table is built.
    EXPECT_EQ(table.size(), 4u);
    platform::AppContext ctx = make_app_context(table);
    EXPECT_EQ(ctx.asset("/index.html"), index);
}

TEST(EmbeddedAssets, TheProgramsTableHoldsAnIndexPageAndEveryFileDecodes) {
    EmbeddedAssetTable table = embedded_asset_table();
    // An empty table would pass the loop below without a single check.
    ASSERT_GT(table.size(), 0u);
    // Starts empty, which sorts before any path that is not empty, so the first entry passes the
    // order check.
    std::string previous;
    for (const EmbeddedAsset& f : table) {
        EXPECT_LT(previous, f.path);  // sorted, without repeats
        previous = std::string(f.path);
        auto plain = table.get(f.path);
        ASSERT_TRUE(plain) << f.path;
        // The size recorded in the table must be that of the decoded file.
        EXPECT_EQ(plain->size(), f.plain_size) << f.path;
    }
    auto index = table.get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->find("<html lang=\"fr\">"), std::string::npos) << *index;
    EXPECT_NE(index->find("<div id=\"root\"></div>"), std::string::npos) << *index;
    EXPECT_NE(index->find("<title>Mirelda</title>"), std::string::npos) << *index;
}

}  // namespace
}  // namespace mirelda::shell
