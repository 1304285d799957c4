#include "app/seed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>

#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

struct Library {
    fs::path root;
    db::Connection db;
};

// A library whose inbox holds `count` photos, photo 1 the oldest.
Library library_with_inbox(int count) {
    Library lib{test::fresh_dir("seed") / "Mirelda", {}};
    EXPECT_TRUE(ensure_library_layout(lib.root).ok());
    lib.db = std::move(db::open_catalog(db::catalog_path(lib.root))).release_value();
    for (int i = 1; i <= count; ++i) {
        std::string name = fmt::format("p{}.jpg", i);
        test::write_file(inbox_dir(lib.root) / name, "photo " + name);
        NewMedia m{fmt::format("{:064x}", i), name, "À trier/" + name, "photo",
                   fmt::format("2024-01-{:02}T10:00:00", i), "2024-02-01T10:00:00", 10, true};
        EXPECT_TRUE(insert_media(lib.db, m).ok());
    }
    return lib;
}

// Where each photo ended: "name|folder|in trash".
std::vector<std::string> placement(Library& lib) {
    return test::sql_rows(lib.db,
                          "SELECT name, coalesce(folder, ''), trashed_at IS NOT NULL FROM media ORDER BY taken_at DESC");
}

TEST(SeedDemoLayout, GroupsFollowTheInboxFromTheNewest) {
    struct Case {
        int photos;
        std::vector<std::string> expected;
    };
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
        EXPECT_TRUE(fs::is_directory(lib.root / "Vacances" / "Italie"));
        EXPECT_TRUE(fs::is_directory(lib.root / "Famille"));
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
    setenv("MIRELDA_SEED", (lib.root.parent_path() / "source").c_str(), 1);
    setenv("MIRELDA_SEED_LAYOUT", "demo", 1);
    ASSERT_TRUE(seed_library(lib.root, lib.db).ok());
    // Live media present: nothing changes, not even the demo layout.
    EXPECT_FALSE(fs::exists(lib.root / "Vacances"));

    Library empty = library_with_inbox(0);
    setenv("MIRELDA_SEED_LAYOUT", "Demo", 1);
    ASSERT_TRUE(seed_library(empty.root, empty.db).ok());
    EXPECT_FALSE(fs::exists(empty.root / "Vacances"));
    setenv("MIRELDA_SEED_LAYOUT", "demo", 1);
    ASSERT_TRUE(seed_library(empty.root, empty.db).ok());
    EXPECT_TRUE(fs::is_directory(empty.root / "Vacances" / "Italie"));
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_SEED_LAYOUT");
}

TEST(SeedLibrary, ImportsTheSeedFolderWithItsRecords) {
    Library lib = library_with_inbox(0);
    const fs::path source = lib.root.parent_path() / "graines";
    test::write_file(source / "one.png", std::string("\x89PNG\r\n\x1a\n", 8) + "first");
    test::write_file(source / "Lot" / "two.png", std::string("\x89PNG\r\n\x1a\n", 8) + "second");
    test::write_file(source / "Lot" / "again.png", std::string("\x89PNG\r\n\x1a\n", 8) + "first");
    test::write_file(source / "readme.txt", "not media");
    setenv("MIRELDA_SEED", ("  " + source.string() + " ").c_str(), 1);
    setenv("MIRELDA_OFFER_DELETE", "1", 1);
    ASSERT_TRUE(seed_library(lib.root, lib.db).ok());
    EXPECT_EQ(test::sql_rows(lib.db, "SELECT count(*), sum(unsorted) FROM media"),
              std::vector<std::string>{"2|2"});
    EXPECT_TRUE(fs::exists(inbox_dir(lib.root) / "two.png"));
    const std::string summary = test::read_file(last_import_path(lib.root));
    EXPECT_NE(summary.find("\"imported\": 2,\n  \"duplicates\": 1,\n  \"failed\": 0,\n  \"examined\": 3,"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"deletable\": 3,\n  \"canDeleteSources\": true,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"ignored\": 1\n}"), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(deletable_originals_path(lib.root)));
    EXPECT_EQ(test::read_file(source / "Lot" / "again.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "first");

    // A seed folder that does not exist stops the start with the source check's text.
    Library other = library_with_inbox(0);
    setenv("MIRELDA_SEED", (source / "absent").c_str(), 1);
    auto refused = seed_library(other.root, other.db);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()), "Choisissez un dossier qui contient des photos ou des vidéos.");
    setenv("MIRELDA_SEED", inbox_dir(other.root).c_str(), 1);
    EXPECT_EQ(error_text(seed_library(other.root, other.db).error()),
              "Ce dossier fait partie de la bibliothèque, ou la contient. Choisissez un autre dossier.");
    unsetenv("MIRELDA_SEED");
    unsetenv("MIRELDA_OFFER_DELETE");
}

}  // namespace
}  // namespace mirelda
