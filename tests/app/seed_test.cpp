/*
 * Checks how an empty library is filled at the start, from a seed folder, with a demo layout, or
 * both. Most tests build a library with its folders and open catalogue, call the seeding directly,
 * then compare rows, files on disk and import records. The seeding takes its orders from
 * environment variables, which belong to the whole process: they are set just before a call and
 * must be removed afterwards, or they would steer later tests. One test holds the seeding against
 * an ordinary folder import of the same source. The last one kills the real program halfway and
 * checks that the next import completes the library.
 */
#include "app/seed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "catalog/hash.h"
#include "catalog/import.h"
#include "catalog/import_fixtures.h"
#include "catalog/thumbs.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/library_fixture.h"
#include "support/process.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// A library's folder together with its open catalogue; the connection closes when the object goes.
struct Library {
    fs::path root;
    db::Connection db;
};

// A library whose inbox holds `count` photos, photo 1 the oldest.
Library library_with_inbox(int count) {
    // The connection starts out empty because the catalogue can be opened only once the layout has
    // made its folder.
    Library lib{test::fresh_dir("seed") / "Mirelda", {}};
    EXPECT_TRUE(ensure_library_layout(lib.root).ok());
    lib.db = std::move(db::open_catalog(db::catalog_path(lib.root))).release_value();
    for (int i = 1; i <= count; ++i) {
        std::string name = fmt::format("p{}.jpg", i);
        test::write_file(inbox_dir(lib.root) / name, "photo " + name);
        // The hash is just the number in 64 hexadecimal digits, 10 ending in 0a, and the size is a
        // fixed 10, so neither describes the file written above. The number is also the day in
        // January, which limits count to 31.
        NewMedia m{fmt::format("{:064x}", i),
                   name,
                   "À trier/" + name,
                   "photo",
                   fmt::format("2024-01-{:02}T10:00:00", i),
                   "2024-02-01T10:00:00",
                   10,
                   true};
        EXPECT_TRUE(insert_media(lib.db, m).ok());
    }
    return lib;
}

// Where each photo ended: "name|folder|in trash".
std::vector<std::string> placement(Library& lib) {
    // Newest first, the order in which the groups are filled. A row without a folder shows an
    // empty field: "p1.jpg||0" is still in the inbox, "p1.jpg||1" is in the trash.
    return test::sql_rows(
        lib.db,
        "SELECT name, coalesce(folder, ''), trashed_at IS NOT NULL FROM media ORDER BY taken_at DESC");
}

TEST(SeedDemoLayout, GroupsFollowTheInboxFromTheNewest) {
    struct Case {
        int photos;
        std::vector<std::string> expected;
    };
    // Of nine photos, two go to Italie, two to Vacances, three to Famille and two to the trash. A
    // group is left out when too few remain: with five, the fifth stays in the inbox; with three,
    // Famille takes them at once; with two, both go to the trash.
    const Case cases[] = {
        {9,
         {"p9.jpg|Vacances/Italie|0", "p8.jpg|Vacances/Italie|0", "p7.jpg|Vacances|0", "p6.jpg|Vacances|0",
          "p5.jpg|Famille|0", "p4.jpg|Famille|0", "p3.jpg|Famille|0", "p2.jpg||1", "p1.jpg||1"}},
        {5,
         {"p5.jpg|Vacances/Italie|0", "p4.jpg|Vacances/Italie|0", "p3.jpg|Vacances|0", "p2.jpg|Vacances|0",
          "p1.jpg||0"}},
        {3, {"p3.jpg|Famille|0", "p2.jpg|Famille|0", "p1.jpg|Famille|0"}},
        {2, {"p2.jpg||1", "p1.jpg||1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photos);
        Library lib = library_with_inbox(c.photos);
        ASSERT_TRUE(seed_demo_layout(lib.root, lib.db).ok());
        EXPECT_EQ(placement(lib), c.expected);
        // The folders are made even when no photo goes into them, as with two photos.
        EXPECT_TRUE(fs::is_directory(lib.root / "Vacances" / "Italie"));
        EXPECT_TRUE(fs::is_directory(lib.root / "Famille"));
        // The largest case also looks at the disk, since a changed row alone would not show that
        // the file moved with it.
        if (c.photos == 9) {
            EXPECT_TRUE(fs::exists(lib.root / "Vacances" / "Italie" / "p9.jpg"));
            EXPECT_TRUE(fs::exists(lib.root / "Famille" / "p3.jpg"));
            EXPECT_FALSE(fs::exists(inbox_dir(lib.root) / "p1.jpg"));
        }
    }
}

TEST(SeedLibrary, RunsOnlyWhenAskedAndTheLibraryHasNoLiveMedia) {
    Library lib = library_with_inbox(4);
    fs::create_directories(lib.root.parent_path() / "source");
    // The source exists and both variables are set, so the photos already in the library are the
    // only reason left for doing nothing.
    setenv("MIRELDA_SEED", (lib.root.parent_path() / "source").c_str(), 1);
    setenv("MIRELDA_SEED_LAYOUT", "demo", 1);
    ASSERT_TRUE(seed_library(lib.root, lib.db).ok());
    // Live media present: nothing changes, not even the demo layout.
    EXPECT_FALSE(fs::exists(lib.root / "Vacances"));

    Library empty = library_with_inbox(0);
    // The layout's name is compared with its case: "Demo" is not "demo" and leaves the library as
    // it was.
    setenv("MIRELDA_SEED_LAYOUT", "Demo", 1);
    ASSERT_TRUE(seed_library(empty.root, empty.db).ok());
    EXPECT_FALSE(fs::exists(empty.root / "Vacances"));
    setenv("MIRELDA_SEED_LAYOUT", "demo", 1);
    // The earlier call brought in nothing, the source being empty, so the library still has no
    // media and the seeding runs again.
    ASSERT_TRUE(seed_library(empty.root, empty.db).ok());
    EXPECT_TRUE(fs::is_directory(empty.root / "Vacances" / "Italie"));
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_SEED_LAYOUT");
}

TEST(SeedLibrary, ImportsTheSeedFolderWithItsRecords) {
    Library lib = library_with_inbox(0);
    const fs::path source = lib.root.parent_path() / "graines";
    // A PNG signature followed by a word. The word decides the content, so again.png, with
    // "first", duplicates one.png although its name and folder differ.
    test::write_file(source / "one.png", std::string("\x89PNG\r\n\x1a\n", 8) + "first");
    test::write_file(source / "Lot" / "two.png", std::string("\x89PNG\r\n\x1a\n", 8) + "second");
    test::write_file(source / "Lot" / "again.png", std::string("\x89PNG\r\n\x1a\n", 8) + "first");
    test::write_file(source / "readme.txt", "not media");
    // Spaces around the folder's path are expected to be trimmed.
    setenv("MIRELDA_SEED", ("  " + source.string() + " ").c_str(), 1);
    setenv("MIRELDA_OFFER_DELETE", "1", 1);
    ASSERT_TRUE(seed_library(lib.root, lib.db).ok());
    EXPECT_EQ(test::sql_rows(lib.db, "SELECT count(*), sum(unsorted) FROM media"),
              std::vector<std::string>{"2|2"});
    EXPECT_TRUE(fs::exists(inbox_dir(lib.root) / "two.png"));
    const std::string summary = test::read_file(last_import_path(lib.root));
    // The counts add up: 2 imported and 1 duplicate make the 3 examined. The text file is not
    // among them and appears under ignored.
    EXPECT_NE(summary.find("\"imported\": 2,\n  \"duplicates\": 1,\n  \"failed\": 0,\n  \"examined\": 3,"),
              std::string::npos)
        << summary;
    // The duplicate may be deleted as well, since its content is already in the library; hence 3
    // and not 2.
    EXPECT_NE(summary.find("\"deletable\": 3,\n  \"canDeleteSources\": true,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"ignored\": 1\n}"), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(deletable_originals_path(lib.root)));
    // Offering the deletion does not carry it out: the source file is still there, unchanged.
    EXPECT_EQ(test::read_file(source / "Lot" / "again.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "first");

    // A seed folder that does not exist stops the start with the source check's text.
    Library other = library_with_inbox(0);
    setenv("MIRELDA_SEED", (source / "absent").c_str(), 1);
    auto refused = seed_library(other.root, other.db);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()), "Choisissez un dossier qui contient des photos ou des vidéos.");
    // The inbox lies inside the library, which would then import from itself, so it is refused
    // with a text of its own.
    setenv("MIRELDA_SEED", inbox_dir(other.root).c_str(), 1);
    EXPECT_EQ(error_text(seed_library(other.root, other.db).error()),
              "Ce dossier fait partie de la bibliothèque, ou la contient. Choisissez un autre dossier.");
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_OFFER_DELETE");
}

// Every row as the import wrote it, its id and import time aside.
std::vector<std::string> import_rows(db::Connection& db) {
    // A null becomes "-", which keeps it apart from an empty value. The order by id is the order
    // of insertion, so two imports match only if they took the files in the same sequence.
    return test::sql_rows(
        db,
        "SELECT name, rel_path, kind, content_hash, taken_at, bytes, unsorted, "
        "coalesce(folder, '-'), coalesce(phash, '-'), coalesce(pixels, '-') FROM media ORDER BY id");
}

// Every file below `dir` as "name=content hash".
std::map<std::string, std::string> hashed_files(const fs::path& dir) {
    // Paths are kept relative to dir, so the trees of two libraries with different roots can be
    // compared directly.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), dir).string()] = hash_file_content(entry.path()).value();
    }
    return out;
}

// The fixture supplies the app's handle, root and db: the library on the folder-import side of the
// comparison.
class SeedAndFolderImport : public test::AppLibraryTest {};

TEST_F(SeedAndFolderImport, GiveTheSameRowsFilesAndRecords) {
    REQUIRE_MEDIA_TOOLS();
    const fs::path source = test::fresh_dir("graines");
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(test::make_photo(*convert, source / fmt::format("p{}.jpg", i), i));
    // A larger photo and two reduced copies of it: the same picture with different bytes, which a
    // content hash alone cannot tell are related.
    ASSERT_TRUE(test::make_photo(*convert, source / "grande.jpg", 9, 160, 120));
    ASSERT_TRUE(test::make_smaller_copy(*convert, source / "grande.jpg", source / "Lot" / "petite.jpg"));
    ASSERT_TRUE(
        test::make_smaller_copy(*convert, source / "grande.jpg", source / "Lot" / "Sous" / "mini.jpg"));
    ASSERT_TRUE(test::make_video(*ffmpeg, source / "clip.mp4"));
    // Copies to the byte, one under a new name and one under the same name in another folder.
    fs::copy_file(source / "p1.jpg", source / "Lot" / "p1-copie.jpg");
    fs::copy_file(source / "p2.jpg", source / "Lot" / "Sous" / "p2.jpg");
    test::write_file(source / "vide.jpg", "");
    // The first 200 bytes of a real photo: it begins as a JPEG but breaks off early.
    test::write_file(source / "coupée.jpg", test::read_file(source / "p3.jpg").substr(0, 200));
    test::write_file(source / "notes.txt", "pas un média");

    // The last argument asks for the offer to delete the originals, as MIRELDA_OFFER_DELETE does
    // for the seeding below; without it on both sides the records would differ.
    auto imported = run_import(handle, source, true);
    ASSERT_TRUE(imported.ok()) << error_text(imported.error());

    Library seeded = library_with_inbox(0);
    setenv("MIRELDA_SEED", source.c_str(), 1);
    setenv("MIRELDA_OFFER_DELETE", "1", 1);
    auto r = seed_library(seeded.root, seeded.db);
    // Removed before the result is checked, because a failed assertion leaves the test at once.
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_OFFER_DELETE");
    ASSERT_TRUE(r.ok()) << error_text(r.error());

    const auto rows = import_rows(db);
    EXPECT_EQ(import_rows(seeded.db), rows);
    EXPECT_EQ(test::sql_rows(seeded.db, "SELECT id FROM media ORDER BY id"),
              test::sql_rows(db, "SELECT id FROM media ORDER BY id"));
    // Guards the comparisons above, which two empty libraries would also pass.
    EXPECT_GE(rows.size(), 8u);
    EXPECT_EQ(hashed_files(inbox_dir(seeded.root)), hashed_files(inbox_dir(root)));
    // The summary and the list of deletable originals are compared as text, so the order and
    // layout of their entries count too.
    EXPECT_EQ(test::read_file(last_import_path(seeded.root)), test::read_file(last_import_path(root)));
    EXPECT_EQ(test::read_file(deletable_originals_path(seeded.root)),
              test::read_file(deletable_originals_path(root)));
    // Together with the 2 ignored, this accounts for the 15 files placed in the source.
    EXPECT_EQ(imported.value().summary.examined, 13u);
    EXPECT_EQ(imported.value().summary.ignored, 2u);
    // Only the seeding makes the thumbnails at once: every photo has one.
    for (const std::string& id : test::sql_rows(seeded.db, "SELECT id FROM media WHERE phash IS NOT NULL")) {
        // A missing thumbnail fails here as well, since file_size throws when there is no file.
        EXPECT_GT(fs::file_size(thumb_path(seeded.root, std::stoll(id))), 0u) << id;
    }
}

// Distinct photos of 640 × 480 made of noise, written by the program's own encoder.
void noise_photos(const fs::path& dir, int count) {
    // A fixed seed gives the same photos on every run. Noise compresses badly, so the files stay
    // large and the import lasts long enough to be interrupted.
    std::mt19937 random(7);
    DecodedImage image;
    image.width = 640;
    image.height = 480;
    image.layout = PixelLayout::Rgb8;
    image.pixels.resize(std::size_t{640} * 480 * 3);
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        for (auto& sample : image.pixels) sample = static_cast<std::uint8_t>(random());
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(write_jpeg(image, dir / fmt::format("photo-{:03}.jpg", i), 90));
    }
}

// Every row's file is whole: its size and content hash are the row's, and
// its content is one of the sources'.
void expect_every_row_whole(const fs::path& root, db::Connection& db,
                            const std::map<std::string, std::string>& sources) {
    for (const std::string& row : test::sql_rows(db, "SELECT rel_path, content_hash, bytes FROM media")) {
        SCOPED_TRACE(row);
        // The row reads "path|hash|size". Cutting at the first and the last bar isolates the hash
        // in the middle, which holds as long as the path contains no bar itself.
        const std::size_t a = row.find('|'), b = row.rfind('|');
        const fs::path file = root / row.substr(0, a);
        const std::string hash = row.substr(a + 1, b - a - 1);
        // Checked first because asking a missing file for its size would throw.
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(std::to_string(fs::file_size(file)), row.substr(b + 1));
        EXPECT_EQ(hash_file_content(file).value(), hash);
        bool known = false;
        // Duplicates are not looked for here: a row passes as soon as one source has its hash.
        for (const auto& [name, source_hash] : sources) known = known || source_hash == hash;
        EXPECT_TRUE(known);
    }
}

TEST(SeedLibrary, AKillInTheMiddleLeavesNoRowWithoutItsWholeFileAndTheNextImportClearsTheRest) {
    const fs::path base = test::fresh_dir("kill");
    const fs::path source = base / "photos";
    constexpr int kPhotos = 120;
    noise_photos(source, kPhotos);
    const auto sources = hashed_files(source);
    const fs::path root = base / "lib" / "Mirelda";
    // Both starts use this same environment, so the second finds the library and the settings that
    // the first left.
    const std::map<std::string, std::string> env = {
        {"MIRELDA_LIBRARY", root.string()},        {"MIRELDA_SEED", source.string()},
        {"LOCALAPPDATA", (base / "lad").string()}, {"MIRRELDA_GLOBAL_CONFIG", (base / "v3.json").string()},
        {"HOME", (base / "home").string()},        {"USERPROFILE", (base / "home").string()},
    };
    const std::vector<std::string> argv = {MIRELDA_BIN, "--headless-script", "/dev/null"};

    {
        test::ChildProcess child(argv, env);
        // Killed once a few photos are in, long before the last.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Three ways out: the child has ended, eight files are in the inbox, or a minute has
        // passed. The minute keeps a stuck child from hanging the test.
        while (child.running() && test::names_in(inbox_dir(root)).size() < 8 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        test::ProcessResult killed = child.stop(SIGKILL);
        // Proves that the child was still running when it was stopped. Had it finished by itself,
        // the checks below would say nothing about an interruption.
        ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
    }
    {
        // SIGKILL gives the program no chance to close its catalogue. SQLite recovers the
        // committed rows from the write-ahead log at this opening.
        db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
        const int rows = std::stoi(test::sql_rows(catalog, "SELECT count(*) FROM media").front());
        // More than none and fewer than 120 rows: the kill did fall in the middle of the import.
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, kPhotos);
        expect_every_row_whole(root, catalog, sources);
    }

    // What a dead writer of thumbnails and of copies leaves.
    const fs::path stale_thumb = thumbs_dir(root) / "5.jpg.tmp-0-1-1";
    // Written by hand after the kill, because whether the dead process left such files depends on
    // the instant it was stopped.
    const fs::path stale_copy = import_tmp_dir(root) / "part-0-7";
    test::write_file(stale_thumb, "à moitié");
    test::write_file(stale_copy, "à moitié");

    // The next start opens the library (it holds media: no seeding)...
    test::ProcessResult again = test::run_process(argv, env);
    // The interrupted state must not prevent a normal start.
    EXPECT_EQ(again.exit_code, 0) << again.err;

    // ...and the next import clears what was left and brings the rest in.
    {
        db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
        test::HeadlessApp app(
            [](platform::Invocation&) { return false; },
            [&](platform::AppHandle h) {
                // The connection moves into the app's state, which owns it from here on; catalog
                // is not used again in this block.
                h.manage(std::make_shared<AppState>(AppConfig{root.string()}, std::move(catalog)));
            });
        auto imported = run_import(app.handle(), source, false);
        ASSERT_TRUE(imported.ok()) << error_text(imported.error());
        // The app is stopped inside the block, before the catalogue is opened again for the final
        // checks.
        app.stop();
    }
    EXPECT_FALSE(fs::exists(stale_thumb));
    // The whole folder must be empty, which covers the planted copy and whatever the killed
    // process may have left.
    EXPECT_EQ(test::names_in(import_tmp_dir(root)), std::vector<std::string>{});
    db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
    expect_every_row_whole(root, catalog, sources);
    std::vector<std::string> hashes =
        test::sql_rows(catalog, "SELECT content_hash FROM media ORDER BY content_hash");
    std::vector<std::string> expected;
    for (const auto& [name, hash] : sources) expected.push_back(hash);
    std::sort(expected.begin(), expected.end());
    // Equal sorted lists mean that each photo is there exactly once: those brought in before the
    // kill were not imported again, and none of the 120 is missing.
    EXPECT_EQ(hashes, expected);
}

}  // namespace
}  // namespace mirelda
