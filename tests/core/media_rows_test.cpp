/*
 * Checks how media rows are written, read, looked up by hash and deleted, and how a relative path
 * is turned into a folder and an inbox flag. Each fixture test works on a new catalogue: it
 * inserts rows through insert_media, brings them into special states with plain SQL, and reads
 * them back through the function under test or as text through rows_of. The text form also reaches
 * columns and tables that the loaded row does not show.
 */
#include "core/db/media_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

class MediaRows : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs on a catalogue
    // that did not open.
    void SetUp() override {
        auto opened = db::open_catalog(db::catalog_path(test::fresh_dir("rows")));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db = std::move(opened).release_value();
    }

    // A valid row with the optional fields and the unsorted flag left at their defaults, which
    // AbsentOptionalsAreNull relies on. The name stays "a.jpg" whatever the path, and the hash
    // must differ from call to call because the catalogue refuses a second row with the same one.
    static NewMedia photo(std::string hash, std::string rel_path) {
        NewMedia m;
        m.content_hash = std::move(hash);
        m.name = "a.jpg";
        m.rel_path = std::move(rel_path);
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = 10;
        return m;
    }

    // Fatal assertions need a void function, so a failure is only recorded here and -1 returned as
    // an id to go on with.
    std::int64_t insert(NewMedia m) {
        auto id = insert_media(db, std::move(m));
        EXPECT_TRUE(id.ok()) << error_text(id.error());
        return id.ok() ? id.value() : -1;
    }

    // The fatal assertion leaves this helper only: after a failed statement the test is marked as
    // failed but goes on with its next line.
    void run(const std::string& sql) {
        auto r = db.execute_batch(sql);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
    }

    // A read error and a missing row are both failures here. The default row returned then lets
    // the caller's comparisons fail one by one instead of reading an empty optional.
    MediaRow load(std::int64_t id) {
        auto row = load_media_row(db, id);
        EXPECT_TRUE(row.ok()) << error_text(row.error());
        EXPECT_TRUE(row.ok() && row.value().has_value());
        return row.ok() && row.value() ? *row.value() : MediaRow{};
    }

    // Every row of `sql`, its columns written as text ("" for NULL) and joined with "|".
    std::vector<std::string> rows_of(const std::string& sql) { return test::sql_rows(db, sql); }

    db::Connection db;
};

TEST_F(MediaRows, InsertedRowReadsBackWhole) {
    NewMedia m = photo("h1", "Voyages/2024/a.jpg");
    // The largest 64-bit value shows that the size is nowhere narrowed on its way into the
    // catalogue.
    m.bytes = std::numeric_limits<std::int64_t>::max();
    m.folder = "Voyages/2024";
    m.phash = "00ff00ff00ff00ff";
    m.pixels = 12000000;
    std::int64_t id = insert(std::move(m));

    MediaRow row = load(id);
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.content_hash, "h1");
    EXPECT_EQ(row.name, "a.jpg");
    EXPECT_EQ(row.rel_path, "Voyages/2024/a.jpg");
    EXPECT_EQ(row.kind, "photo");
    EXPECT_EQ(row.taken_at, "2024-05-01T10:00:00");
    EXPECT_FALSE(row.unsorted);
    EXPECT_EQ(row.folder, std::optional<std::string>("Voyages/2024"));
    EXPECT_FALSE(row.trashed_at.has_value());
    EXPECT_FALSE(row.trash_rel.has_value());
    // The columns not compared above are read as text. typeof is needed for the trash fields
    // because rows_of writes NULL and an empty string alike.
    EXPECT_EQ(
        rows_of("SELECT imported_at, bytes, phash, pixels, face_done, typeof(trashed_at), typeof(trash_rel) "
                "FROM media"),
        std::vector<std::string>{
            "2024-06-01T09:00:00|9223372036854775807|00ff00ff00ff00ff|12000000|0|null|null"});
}

TEST_F(MediaRows, AbsentOptionalsAreNull) {
    NewMedia m = photo("h1", "À trier/a.jpg");
    m.unsorted = true;
    std::int64_t id = insert(std::move(m));
    MediaRow row = load(id);
    EXPECT_TRUE(row.unsorted);
    EXPECT_FALSE(row.folder.has_value());
    EXPECT_EQ(rows_of("SELECT unsorted, typeof(folder), typeof(phash), typeof(pixels) FROM media"),
              std::vector<std::string>{"1|null|null|null"});
}

TEST_F(MediaRows, MissingIdIsNoRowAndNoError) {
    insert(photo("h1", "a.jpg"));
    auto row = load_media_row(db, 999);
    ASSERT_TRUE(row.ok()) << error_text(row.error());
    EXPECT_FALSE(row.value().has_value());
}

TEST_F(MediaRows, TrashedRowReadsWithItsTrashFields) {
    std::int64_t id = insert(photo("h1", "Vacances/a.jpg"));
    // SQLite evaluates the right-hand sides with the row's old values, so trash_rel receives
    // "Vacances/a.jpg" although the same statement replaces rel_path.
    run("UPDATE media SET trashed_at = '2024-07-01T08:00:00', trash_rel = rel_path, "
        "rel_path = '.mirelda/corbeille/1/a.jpg'");
    MediaRow row = load(id);
    EXPECT_EQ(row.trashed_at, std::optional<std::string>("2024-07-01T08:00:00"));
    EXPECT_EQ(row.trash_rel, std::optional<std::string>("Vacances/a.jpg"));
    EXPECT_EQ(row.rel_path, ".mirelda/corbeille/1/a.jpg");
}

TEST_F(MediaRows, UnsortedIsAnyNonZeroInteger) {
    std::int64_t id = insert(photo("h1", "a.jpg"));
    // With 2 in the column, a reader that compared with 1 would take the item for a sorted one.
    run("UPDATE media SET unsorted = 2");
    EXPECT_TRUE(load(id).unsorted);
}

TEST_F(MediaRows, ColumnOfAnotherStorageClassFailsTheRead) {
    // SQLite keeps a blob, or text that is not a number, as it is whatever the column's declared
    // type, so these updates succeed and the damage only shows when the row is read.
    const char* damage[] = {
        "UPDATE media SET unsorted = 'oui'",
        "UPDATE media SET name = x'61'",
        "UPDATE media SET trashed_at = x'01'",
        "UPDATE media SET kind = x'00'",
    };
    for (const char* sql : damage) {
        run("DELETE FROM media");
        insert(photo("h1", "a.jpg"));
        // The id is forced to 1 because the new row's own id may be higher after the earlier
        // rounds. There is no WHERE, as the table holds just this one row.
        run(std::string(sql) + ", id = 1");
        auto row = load_media_row(db, 1);
        ASSERT_FALSE(row.ok()) << sql;
        ASSERT_TRUE(row.error().is_sqlite());
        // SQLite's own result codes are not negative, so -1 tells a value of the wrong type apart
        // from a failure of the engine.
        EXPECT_EQ(std::get<SqliteError>(row.error().value()).code, -1) << error_text(row.error());
    }
}

TEST_F(MediaRows, ContentHashIsUniqueOverTrashedRowsToo) {
    insert(photo("h1", "a.jpg"));
    run("UPDATE media SET trashed_at = '2024-07-01T08:00:00', trash_rel = 'a.jpg'");
    auto again = insert_media(db, photo("h1", "b.jpg"));
    ASSERT_FALSE(again.ok());
    EXPECT_NE(error_text(again.error()).find("UNIQUE"), std::string::npos) << error_text(again.error());
    EXPECT_EQ(rows_of("SELECT count(*) FROM media"), std::vector<std::string>{"1"});

    // A row put in by hand with id 100 makes the next one 101, so the id that insert_media returns
    // is the one the catalogue gave and not a count of rows.
    run("INSERT INTO media (id, content_hash, name, rel_path, kind, taken_at, imported_at, bytes, unsorted) "
        "VALUES (100, 'h100', 'c.jpg', 'c.jpg', 'photo', '', '', 0, 0)");
    EXPECT_EQ(insert(photo("h2", "b.jpg")), 101);
}

TEST_F(MediaRows, DeleteRemovesFacesAndPersonsLeftWithoutFaces) {
    std::int64_t a = insert(photo("ha", "a.jpg"));
    std::int64_t b = insert(photo("hb", "b.jpg"));
    run("INSERT INTO face_person (id, name) VALUES (1, 'Léa'), (2, 'Personne 2'), (3, 'Personne 3')");
    // Item a has three faces: 10 of Léa, 11 of person 2 and 12 of nobody. Item b has face 13, also
    // of Léa. The embeddings are zeros because their content plays no part here.
    run("INSERT INTO face (id, media_id, person_id, score, embedding) VALUES "
        "(10, " +
        std::to_string(a) +
        ", 1, 0.9, zeroblob(512)), "
        "(11, " +
        std::to_string(a) +
        ", 2, 0.9, zeroblob(512)), "
        "(12, " +
        std::to_string(a) +
        ", NULL, 0.9, zeroblob(512)), "
        "(13, " +
        std::to_string(b) + ", 1, 0.9, zeroblob(512))");

    auto deleted = delete_media_row(db, a);
    ASSERT_TRUE(deleted.ok()) << error_text(deleted.error());
    EXPECT_EQ(rows_of("SELECT id FROM media"), std::vector<std::string>{std::to_string(b)});
    EXPECT_EQ(rows_of("SELECT id, media_id FROM face"), std::vector<std::string>{"13|" + std::to_string(b)});
    // Léa keeps her face in b; 2 lost its only face; 3 never had one.
    EXPECT_EQ(rows_of("SELECT id, name FROM face_person"), std::vector<std::string>{"1|Léa"});
    auto gone = load_media_row(db, a);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value().has_value());

    // An id without a row: no error, and persons without faces still go.
    run("INSERT INTO face_person (id, name) VALUES (4, 'Personne 4')");
    auto none = delete_media_row(db, 999);
    ASSERT_TRUE(none.ok()) << error_text(none.error());
    EXPECT_EQ(rows_of("SELECT id FROM face_person"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows_of("SELECT id FROM media"), std::vector<std::string>{std::to_string(b)});
}

TEST_F(MediaRows, HashLookupsAndPathList) {
    std::int64_t live = insert(photo("live", "À trier/a.jpg"));
    std::int64_t trashed = insert(photo("gone", ".mirelda/corbeille/b.jpg"));
    run("UPDATE media SET trashed_at = '2024-07-01T08:00:00' WHERE content_hash = 'gone'");
    // The trashed row is hidden from live_media_by_hash but found by media_by_hash. An unknown
    // hash is an empty result and not an error.
    EXPECT_EQ(live_media_by_hash(db, "live").value(), std::optional<std::int64_t>(live));
    EXPECT_EQ(live_media_by_hash(db, "gone").value(), std::nullopt);
    EXPECT_EQ(media_by_hash(db, "gone").value(), std::optional<std::int64_t>(trashed));
    EXPECT_EQ(media_by_hash(db, "none").value(), std::nullopt);
    auto paths = list_media_paths(db);
    ASSERT_TRUE(paths.ok());
    // Trashed rows are listed too, with their path in the trash.
    std::vector<std::pair<std::int64_t, std::string>> expected{{live, "À trier/a.jpg"},
                                                               {trashed, ".mirelda/corbeille/b.jpg"}};
    EXPECT_EQ(paths.value(), expected);
}

TEST(FolderOfRelPath, InboxTopAndFolders) {
    struct Case {
        const char* rel;
        FolderPlace place;
    };
    // The folder is what stands before the last "/". Only a file directly in "À trier" is
    // unsorted; a folder below it is a folder like others, and the name is compared with its case,
    // so "à trier" is one too. "/a.jpg" gives an empty folder name, which differs from having no
    // folder.
    const Case cases[] = {
        {"a.jpg", {std::nullopt, false}},
        {"À trier/a.jpg", {std::nullopt, true}},
        {"À trier/Lot 1/a.jpg", {std::string("À trier/Lot 1"), false}},
        {"Voyages/2024/a.jpg", {std::string("Voyages/2024"), false}},
        {"/a.jpg", {std::string(""), false}},
        {"à trier/a.jpg", {std::string("à trier"), false}},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_of_rel_path(c.rel), c.place) << c.rel;
}

}  // namespace
}  // namespace mirelda
