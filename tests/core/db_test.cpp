/*
 * Runs the catalogue opener and the SQLite wrapper against real database files in fresh folders
 * and compares what SQLite then reports with literal rows. Two ways of opening are set against
 * each other: Connection::open gives a bare connection, used to build old layouts and to show
 * SQLite's defaults, while open_catalog also brings in the schema and the connection settings.
 * Results pass through must, which turns a failed Result into a test failure, and contents come
 * back through rows_of as one string per row. The later groups cover statements, typed reads, the
 * statement cache, error codes, and the generation number that tells whether committed data has
 * changed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/connection.h"
#include "core/db/sqlite_error.h"
#include "support/small_disk.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda::db {
namespace {

namespace fs = std::filesystem;

// Opens without the catalogue's schema or settings, which lets a test write an old layout by hand
// or see how SQLite behaves by default.
Connection open_plain(const fs::path& path) {
    auto db = Connection::open(path);
    if (!db.ok()) ADD_FAILURE() << error_text(db.error());
    return std::move(db).release_value();
}

Connection open_cat(const fs::path& path) {
    auto db = open_catalog(path);
    if (!db.ok()) ADD_FAILURE() << error_text(db.error());
    return std::move(db).release_value();
}

// Unwraps a Result inside an expression. ADD_FAILURE doesn't end the test, so after an error the
// caller carries on with T{}; T therefore has to be default constructible, as Statement is. Use
// ASSERT_TRUE on ok() instead when the following lines make no sense without the value.
template <typename T>
T must(Result<T> r) {
    if (!r.ok()) {
        ADD_FAILURE() << error_text(r.error());
        return T{};
    }
    return std::move(r).release_value();
}

// Overload for calls that return no value, since the template would have to build a T{} of void.
void must(Result<void> r) {
    if (!r.ok()) ADD_FAILURE() << error_text(r.error());
}

// Each row becomes one string with its columns joined by "|". A NULL prints as nothing, exactly
// like an empty text, so tests that care about the difference also select typeof().
std::vector<std::string> rows_of(Connection& db, const std::string& sql) {
    return test::sql_rows(db, sql);
}

// name|type|notnull|default|pk of each column, in order.
std::vector<std::string> columns_of(Connection& db, const std::string& table) {
    // "notnull" is quoted because NOTNULL is an SQLite keyword. The table name is pasted into the
    // SQL text, so pass plain literal names.
    return rows_of(db,
                   "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// Everything a catalogue holds: schema and rows.
std::vector<std::string> dump(Connection& db) {
    // The fixed ordering, by name here and by id for the rows below, is what allows two dumps to
    // be compared with ==.
    std::vector<std::string> all =
        rows_of(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    for (const char* table : {"media", "face_person", "face", "duplicate_item"}) {
        // The name in front of each line keeps apart identical columns of different tables, such
        // as the id they all have.
        for (auto& c : columns_of(db, table)) all.push_back(std::string(table) + ": " + c);
        for (auto& r : rows_of(db, std::string("SELECT * FROM ") + table + " ORDER BY id"))
            all.push_back(std::string(table) + " row: " + r);
    }
    return all;
}

// In "face_done|INTEGER|1|0|0" the column is NOT NULL, defaults to 0 and is not in the primary
// key; an empty fourth field means no default. Order counts: ALTER TABLE ADD COLUMN appends at the
// end, so a column added later must come last here too, or fresh and upgraded catalogues would
// differ.
const std::vector<std::string> kMediaColumns = {
    "id|INTEGER|0||1",       "content_hash|TEXT|1||0", "name|TEXT|1||0",          "rel_path|TEXT|1||0",
    "kind|TEXT|1||0",        "taken_at|TEXT|1||0",     "imported_at|TEXT|1||0",   "bytes|INTEGER|1||0",
    "unsorted|INTEGER|1||0", "folder|TEXT|0||0",       "trashed_at|TEXT|0||0",    "trash_rel|TEXT|0||0",
    "phash|TEXT|0||0",       "pixels|INTEGER|0||0",    "face_done|INTEGER|1|0|0",
};
// cover_face_id stands last because older catalogues receive it by an added column.
const std::vector<std::string> kPersonColumns = {"id|INTEGER|0||1", "name|TEXT|1||0", "hidden|INTEGER|1|0|0",
                                                 "cover_face_id|INTEGER|0||0"};
// weak stands last for the same reason: the old layout used below ends at pinned.
const std::vector<std::string> kFaceColumns = {
    "id|INTEGER|0||1",     "media_id|INTEGER|1||0",  "person_id|INTEGER|0||0", "score|REAL|1||0",
    "embedding|BLOB|1||0", "rejected|INTEGER|1|0|0", "pinned|INTEGER|1|0|0",   "weak|INTEGER|1|0|0"};
// The old layouts in these tests have no such table, so an upgrade has to create it whole.
const std::vector<std::string> kDuplicateColumns = {
    "id|INTEGER|0||1",  "keeper_id|INTEGER|1||0", "rel_path|TEXT|1||0",  "name|TEXT|1||0",
    "folder|TEXT|0||0", "bytes|INTEGER|1||0",     "width|INTEGER|1|0|0", "height|INTEGER|1|0|0",
    "reason|TEXT|1||0", "resolved|INTEGER|1|0|0"};

// ---- the catalogue ----

TEST(Catalog, PathIsInsideTheDataFolder) {
    EXPECT_EQ(catalog_path("/lib/Mirelda"), fs::path("/lib/Mirelda/.mirelda/catalog.sqlite"));
}

TEST(Catalog, FreshCatalogueHasTheWholeSchema) {
    fs::path root = test::fresh_dir("fresh");
    Connection db = open_cat(catalog_path(root));
    ASSERT_TRUE(db.is_open());
    // open_catalog has to make the .mirelda folder itself, as nothing in this test creates it.
    EXPECT_TRUE(fs::is_regular_file(root / ".mirelda" / "catalog.sqlite"));

    EXPECT_EQ(columns_of(db, "media"), kMediaColumns);
    EXPECT_EQ(columns_of(db, "face_person"), kPersonColumns);
    EXPECT_EQ(columns_of(db, "face"), kFaceColumns);
    EXPECT_EQ(columns_of(db, "duplicate_item"), kDuplicateColumns);
    // content_hash's UNIQUE is the table's one automatic index.
    EXPECT_EQ(rows_of(db,
                      "SELECT il.origin, ii.name FROM pragma_index_list('media') il, "
                      "pragma_index_info(il.name) ii WHERE il.\"unique\" = 1"),
              std::vector<std::string>{"u|content_hash"});

    // SQLite keeps each index's statement without "IF NOT EXISTS" and the semicolon.
    const char* statements[] = {
        "CREATE INDEX IF NOT EXISTS idx_face_media ON face(media_id);",
        "CREATE INDEX IF NOT EXISTS idx_face_person ON face(person_id);",
        "CREATE INDEX IF NOT EXISTS idx_face_person_media ON face(person_id, rejected, media_id);",
        "CREATE INDEX IF NOT EXISTS idx_media_filed ON media(unsorted, trashed_at, folder);",
        "CREATE INDEX IF NOT EXISTS idx_media_folder ON media(folder, trashed_at, taken_at);",
        "CREATE INDEX IF NOT EXISTS idx_media_inbox ON media(unsorted, trashed_at, taken_at);",
        "CREATE INDEX IF NOT EXISTS idx_media_library ON media(trashed_at, taken_at);",
        "CREATE INDEX IF NOT EXISTS idx_media_path ON media(rel_path);",
    };
    std::vector<std::string> expected;
    // Taken by value because the text is edited. "IF NOT EXISTS " is 14 characters long, so
    // "CREATE INDEX IF NOT EXISTS idx_media_path ON media(rel_path);" becomes "CREATE INDEX
    // idx_media_path ON media(rel_path)". The list above must stay sorted by index name, since the
    // query sorts that way and the vectors are compared in order.
    for (std::string s : statements) {
        s.erase(s.find("IF NOT EXISTS "), 14);
        s.pop_back();
        expected.push_back(s);
    }
    // The automatic index behind UNIQUE has a NULL sql and is left out by the IS NOT NULL test.
    EXPECT_EQ(
        rows_of(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
        expected);
    // An exact list: a new table must be added here in name order. An AUTOINCREMENT column would
    // also show up, through SQLite's own sqlite_sequence table.
    EXPECT_EQ(rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"duplicate_item", "face", "face_person", "face_recogniser",
                                        "file_intent", "media"}));
    // One row at most: the name of the recogniser that made the faces.
    EXPECT_EQ(columns_of(db, "face_recogniser"),
              (std::vector<std::string>{"id|INTEGER|0||1", "name|TEXT|1||0"}));
    EXPECT_TRUE(db.execute_batch("INSERT INTO face_recogniser (id, name) VALUES (1, 'a')").ok());
    // Both id and name differ from the first row, so a duplicate key can't explain the refusal;
    // the table itself has to limit its rows.
    EXPECT_FALSE(db.execute_batch("INSERT INTO face_recogniser (id, name) VALUES (2, 'b')").ok());
    // Free names ask for the row at a path once per file moved or imported:
    // never a scan of the whole table.
    const std::vector<std::string> plan = rows_of(
        db, "EXPLAIN QUERY PLAN SELECT id FROM media WHERE rel_path = 'a/b.jpg' AND trashed_at IS NULL");
    // A single plan line means a single lookup step. The planner could also have picked an index
    // that starts with trashed_at, so the next check names the index and the column it searches
    // on; trashed_at is then tested on the rows found.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("USING INDEX idx_media_path (rel_path=?)"), std::string::npos) << plan[0];
}

TEST(Catalog, ConnectionSettingsAreInForce) {
    Connection db = open_cat(catalog_path(test::fresh_dir()));
    // WAL mode is recorded in the database file, whereas synchronous (1 is NORMAL) and
    // busy_timeout (in milliseconds) belong to the connection and have to be set again at each
    // opening.
    EXPECT_EQ(rows_of(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(rows_of(db, "PRAGMA synchronous"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows_of(db, "PRAGMA busy_timeout"), std::vector<std::string>{"8000"});
}

TEST(Catalog, OldCatalogueGainsTheAddedColumnsAndKeepsItsRows) {
    fs::path path = catalog_path(test::fresh_dir("old"));
    // Needed because a plain opening creates the file but not its parent folder.
    fs::create_directories(path.parent_path());
    {
        // The inner scope closes this connection before the catalogue is opened for upgrading.
        Connection old = open_plain(path);
        // Compared with the current layout, media lacks phash, pixels and face_done, face_person
        // lacks cover_face_id, face lacks weak, and duplicate_item is absent. One row in each
        // table shows that existing data survives.
        must(old.execute_batch(R"sql(
            CREATE TABLE media (id INTEGER PRIMARY KEY, content_hash TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
                rel_path TEXT NOT NULL, kind TEXT NOT NULL, taken_at TEXT NOT NULL, imported_at TEXT NOT NULL,
                bytes INTEGER NOT NULL, unsorted INTEGER NOT NULL, folder TEXT, trashed_at TEXT, trash_rel TEXT);
            CREATE TABLE face_person (id INTEGER PRIMARY KEY, name TEXT NOT NULL, hidden INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE face (id INTEGER PRIMARY KEY, media_id INTEGER NOT NULL, person_id INTEGER,
                score REAL NOT NULL, embedding BLOB NOT NULL, rejected INTEGER NOT NULL DEFAULT 0,
                pinned INTEGER NOT NULL DEFAULT 0);
            INSERT INTO media VALUES (7, 'h7', 'a.jpg', 'Vacances/a.jpg', 'photo', '2024-05-01T10:00:00',
                '2024-06-01T09:00:00', 1234, 0, 'Vacances', NULL, NULL);
            INSERT INTO face_person VALUES (3, 'Léa', 1);
            INSERT INTO face VALUES (5, 7, 3, 0.875, x'0102', 0, 1);
        )sql"));
    }
    Connection db = open_cat(path);
    EXPECT_EQ(columns_of(db, "media"), kMediaColumns);
    EXPECT_EQ(columns_of(db, "face_person"), kPersonColumns);
    EXPECT_EQ(columns_of(db, "face"), kFaceColumns);
    EXPECT_EQ(columns_of(db, "duplicate_item"), kDuplicateColumns);
    // After "Vacances" come four NULLs that print as nothing (trashed_at, trash_rel, phash,
    // pixels), then face_done with its default 0, hence the five bars before the 0.
    EXPECT_EQ(
        rows_of(db, "SELECT * FROM media"),
        std::vector<std::string>{
            "7|h7|a.jpg|Vacances/a.jpg|photo|2024-05-01T10:00:00|2024-06-01T09:00:00|1234|0|Vacances|||||0"});
    // typeof tells a real NULL from an empty text, which would print the same.
    EXPECT_EQ(rows_of(db, "SELECT *, typeof(cover_face_id) FROM face_person"),
              std::vector<std::string>{"3|Léa|1||null"});
    // hex() makes the blob comparable as text, and 0.875 is exact in binary, so it prints back
    // unchanged. The final 0 is the added weak column.
    EXPECT_EQ(
        rows_of(db,
                "SELECT id, media_id, person_id, score, hex(embedding), rejected, pinned, weak FROM face"),
        std::vector<std::string>{"5|7|3|0.875|0102|0|1|0"});
    EXPECT_EQ(rows_of(db, "SELECT typeof(phash), typeof(pixels) FROM media"),
              std::vector<std::string>{"null|null"});

    // A second opening changes nothing.
    std::vector<std::string> before = dump(db);
    // Closed first so that the second opening works from what is on disk.
    db.close();
    Connection again = open_cat(path);
    EXPECT_EQ(dump(again), before);
}

TEST(Catalog, CatalogueLackingOnlyTheLastColumnsGetsThemInOrder) {
    fs::path path = test::fresh_dir("partial") / "catalog.sqlite";
    {
        Connection old = open_plain(path);
        // Here phash is already present and only pixels and face_done are missing from media, so
        // the upgrade has to decide column by column and not by one test for the whole table.
        must(old.execute_batch(
            "CREATE TABLE media (id INTEGER PRIMARY KEY, content_hash TEXT NOT NULL UNIQUE, name TEXT NOT "
            "NULL, "
            "rel_path TEXT NOT NULL, kind TEXT NOT NULL, taken_at TEXT NOT NULL, imported_at TEXT NOT NULL, "
            "bytes INTEGER NOT NULL, unsorted INTEGER NOT NULL, folder TEXT, trashed_at TEXT, trash_rel "
            "TEXT, "
            "phash TEXT);"));
    }
    Connection db = open_cat(path);
    EXPECT_EQ(columns_of(db, "media"), kMediaColumns);
}

TEST(Catalog, EnsureColumnAddsOnlyAMissingColumn) {
    Connection db = open_plain(test::fresh_dir() / "c.sqlite");
    must(db.execute_batch("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');"));
    // The name alone decides: a exists as TEXT, so asking for INTEGER leaves it as it is. The
    // third call does the same for b, added by the second.
    must(ensure_column(db, "t", "a", "INTEGER"));
    // The row already in t takes the default, giving "x|0". SQLite refuses to add a NOT NULL
    // column without a non-null default.
    must(ensure_column(db, "t", "b", "INTEGER NOT NULL DEFAULT 0"));
    must(ensure_column(db, "t", "b", "TEXT"));
    EXPECT_EQ(columns_of(db, "t"), (std::vector<std::string>{"a|TEXT|0||0", "b|INTEGER|1|0|0"}));
    EXPECT_EQ(rows_of(db, "SELECT * FROM t"), std::vector<std::string>{"x|0"});
    // A missing table has no columns, so the addition is tried and fails.
    auto missing = ensure_column(db, "nope", "b", "TEXT");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is_sqlite());
    EXPECT_EQ(error_text(missing.error()), "no such table: nope");
}

TEST(Catalog, OpeningFailures) {
    fs::path root = test::fresh_dir("fail");
    // A file where the data folder should be.
    test::write_file(root / "a" / ".mirelda", "x");
    auto no_folder = open_catalog(catalog_path(root / "a"));
    ASSERT_FALSE(no_folder.ok());
    // The error has to be of the file-system kind, not the SQLite kind, so that callers can tell a
    // blocked folder from a bad database.
    EXPECT_TRUE(no_folder.error().is_io());

    // A folder where the database file should be.
    fs::path dir_path = catalog_path(root / "b");
    fs::create_directories(dir_path);
    auto is_dir = open_catalog(dir_path);
    ASSERT_FALSE(is_dir.ok());
    ASSERT_TRUE(is_dir.error().is_sqlite());
    // The low byte of an extended code is its primary code: SQLITE_CANTOPEN_ISDIR is 526, and 526
    // & 0xff is 14, SQLITE_CANTOPEN. Masking keeps the test independent of which extended variant
    // is reported.
    EXPECT_EQ(std::get<SqliteError>(is_dir.error().value()).code & 0xff, SQLITE_CANTOPEN);
    EXPECT_EQ(error_text(is_dir.error()), "unable to open database file: " + dir_path.string());

    // A text file: the first pragma fails, nothing is written.
    fs::path text_path = catalog_path(root / "c");
    // 200 bytes is more than SQLite's 100-byte file header, so the start of the text is read as a
    // header and refused.
    test::write_file(text_path, std::string(200, 'x'));
    auto not_db = open_catalog(text_path);
    ASSERT_FALSE(not_db.ok());
    ASSERT_TRUE(not_db.error().is_sqlite());
    EXPECT_EQ(std::get<SqliteError>(not_db.error().value()).code, SQLITE_NOTADB);
    EXPECT_EQ(test::read_file(text_path), std::string(200, 'x'));
    // A -wal file here would mean that the opening had got as far as write-ahead logging on a file
    // that isn't a database.
    EXPECT_FALSE(fs::exists(text_path.string() + "-wal"));
}

// A library whose disk is full still opens, so that the user sees it and can
// empty its trash: an up-to-date catalogue is opened without writing
// anything (the wal-index kept in memory), its rows are read, and a write
// fails with the disk's text.  What would need a write to open (a new
// catalogue, a column to add) still fails.
TEST(Catalog, AnUpToDateCatalogueOpensOnAFullDisk) {
    test::SmallDisk disk(4 << 20);
    // Where the small disk can't be mounted the test is skipped with the reason, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    const fs::path path = catalog_path(disk.path() / "Photos");
    const fs::path old = catalog_path(disk.path() / "Ancien");
    {
        // The second argument reports whether the catalogue had to be opened in the full-disk way;
        // it stays false here and must become true once the disk is filled.
        bool full = false;
        auto made = open_catalog(path, &full);
        ASSERT_TRUE(made.ok());
        EXPECT_FALSE(full);
        Connection db = std::move(made).release_value();
        ASSERT_TRUE(db.execute_batch("INSERT INTO media (content_hash, name, rel_path, kind, taken_at, "
                                     "imported_at, bytes, unsorted) "
                                     "VALUES ('h', 'a.jpg', 'À trier/a.jpg', 'photo', 't', 't', 1, 1)")
                        .ok());
        Connection older = open_cat(old);
        // Dropping weak leaves a catalogue that needs a column added, which is a write; it is
        // opened again below, once the disk is full.
        ASSERT_TRUE(older.execute_batch("ALTER TABLE face DROP COLUMN weak").ok());
    }
    // Closed cleanly: nothing of the write-ahead log is left to reuse.
    ASSERT_FALSE(fs::exists(path.string() + "-wal"));
    disk.fill();

    // Starts as false so that a true value can only come from the call.
    bool full = false;
    auto opened = open_catalog(path, &full);
    ASSERT_TRUE(opened.ok()) << error_text(opened.error());
    EXPECT_TRUE(full);
    Connection db = std::move(opened).release_value();
    EXPECT_EQ(rows_of(db, "SELECT name FROM media"), std::vector<std::string>{"a.jpg"});
    // The connection must still report WAL although it opened without writing.
    EXPECT_EQ(rows_of(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    auto written = db.execute_batch("UPDATE media SET name = 'b.jpg'");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(is_disk_full(written.error()));
    EXPECT_EQ(error_text(written.error()), "database or disk is full");

    // This one needs the weak column back, so it can't open without writing.
    auto older = open_catalog(old);
    EXPECT_FALSE(older.ok());
    auto fresh = open_catalog(catalog_path(disk.path() / "Nouveau"));
    EXPECT_FALSE(fresh.ok());

    // Once there is room again, the same connection writes.
    disk.make_room();
    ASSERT_TRUE(db.execute_batch("UPDATE media SET name = 'b.jpg'").ok());
    EXPECT_EQ(rows_of(db, "SELECT name FROM media"), std::vector<std::string>{"b.jpg"});
}

// Folder names differ by case on disk: a folder prefix must match exactly.
TEST(Catalog, LikeMatchesFolderPrefixesWithCase) {
    fs::path path = catalog_path(test::fresh_dir("like"));
    Connection db = open_cat(path);
    const char* folders[] = {"Vacances", "Vacances/Italie", "Vacances2",
                             "vacances", "vacances/Plage",  "VACANCES/x"};
    int n = 0;
    for (const char* folder : folders) {
        // The counter serves as content_hash because that column is UNIQUE and would refuse a
        // repeated value. ?2 fills both rel_path and folder, so two bound values supply three
        // places.
        must(
            db.execute("INSERT INTO media (content_hash, name, rel_path, kind, taken_at, imported_at, bytes, "
                       "unsorted, folder) VALUES (?1, 'a.jpg', ?2, 'photo', '', '', 0, 0, ?2)",
                       std::to_string(n++), std::string(folder)));
    }
    // The slash before % keeps out "Vacances2". In the C++ text '\\' is a single backslash, named
    // as the escape character though this pattern contains none.
    const std::string query =
        "SELECT folder FROM media WHERE folder = 'Vacances' OR folder LIKE 'Vacances/%' ESCAPE '\\' ORDER BY "
        "folder";
    EXPECT_EQ(rows_of(db, query), (std::vector<std::string>{"Vacances", "Vacances/Italie"}));

    // What SQLite does by default, and what every opening of the catalogue must undo.
    Connection plain = open_plain(path);
    // LIKE ignores ASCII case by default, so "VACANCES/x" and "vacances/Plage" match as well.
    // Plain "vacances" stays out: it has no slash, and the = comparison respects case. Upper case
    // sorts first, which puts "VACANCES/x" ahead of "Vacances". The same file gives different
    // answers here, so the setting lives in the connection and not in the database.
    EXPECT_EQ(rows_of(plain, query),
              (std::vector<std::string>{"VACANCES/x", "Vacances", "Vacances/Italie", "vacances/Plage"}));
    Connection second = open_cat(path);
    EXPECT_EQ(rows_of(second, query), (std::vector<std::string>{"Vacances", "Vacances/Italie"}));
}

// ---- the database layer ----

class Layer : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so each starts with its own connection
    // on a fresh folder.
    Connection db = open_plain(test::fresh_dir("layer") / "l.sqlite");
};

// typeof(?1) and quote(?1) once `value` is bound to ?1.
template <typename T>
std::string bound(Connection& db, const T& value) {
    // typeof gives the storage class and quote the value as an SQL literal, so together they tell
    // NULL, '' and X'' apart.
    Statement st = must(db.prepare("SELECT typeof(?1) || '|' || quote(?1)"));
    must(st.bind(1, value));
    return must(st.one_row([](const Statement& r) { return r.get<std::string>(0); }));
}

TEST_F(Layer, ParametersRoundTrip) {
    EXPECT_EQ(bound(db, std::numeric_limits<std::int64_t>::max()), "integer|9223372036854775807");
    EXPECT_EQ(bound(db, std::numeric_limits<std::int64_t>::min()), "integer|-9223372036854775808");
    EXPECT_EQ(bound(db, true), "integer|1");
    EXPECT_EQ(bound(db, 2.5), "real|2.5");
    EXPECT_EQ(bound(db, std::string("À trier")), "text|'À trier'");
    // A default string_view has a null data pointer, which sqlite3_bind_text would store as NULL;
    // the binding has to keep it an empty text. The empty Blob below must likewise stay a blob.
    EXPECT_EQ(bound(db, std::string_view()), "text|''");
    EXPECT_EQ(bound(db, Blob{0x00, 0xff}), "blob|X'00FF'");
    EXPECT_EQ(bound(db, Blob{}), "blob|X''");
    EXPECT_EQ(bound(db, std::nullopt), "null|NULL");
    EXPECT_EQ(bound(db, std::optional<std::int64_t>(7)), "integer|7");
    EXPECT_EQ(bound(db, std::optional<std::string>()), "null|NULL");

    // length() of a text stops at the first zero character, so the cast to BLOB is needed to count
    // all three bytes.
    Statement st = must(db.prepare("SELECT ?1, length(CAST(?1 AS BLOB))"));
    // The explicit length 3 keeps the zero byte and the b after it; built from the literal alone,
    // the view would end after a.
    must(st.bind(1, std::string_view("a\0b", 3)));
    must(st.step());
    EXPECT_EQ(must(st.get<std::string>(0)), std::string("a\0b", 3));
    EXPECT_EQ(must(st.get<std::int64_t>(1)), 3);
}

TEST_F(Layer, BindAllNumbersParametersInOrder) {
    // ifnull is needed because joining with NULL by || would make the whole result NULL.
    Statement st = must(db.prepare("SELECT ?1 || '/' || ?2 || '/' || ifnull(?3, 'null') || '/' || ?4"));
    must(st.bind_all(1, "deux", std::optional<std::string>(), 4.5));
    EXPECT_EQ(must(st.one_row([](const Statement& r) { return r.get<std::string>(0); })), "1/deux/null/4.5");
    // The statement has four parameters, so the fifth value has no place and SQLite's own range
    // error comes back.
    auto too_many = st.bind_all(1, 2, 3, 4, 5);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(std::get<SqliteError>(too_many.error().value()).code, SQLITE_RANGE);
}

TEST_F(Layer, TypedReadsRefuseOtherStorageClasses) {
    Statement st = must(db.prepare("SELECT 7 AS i, 2.5 AS r, 'texte' AS t, x'0001' AS b, NULL AS n"));
    ASSERT_TRUE(must(st.step()));
    // The enumerators double as column numbers of the expected table: the loop casts 0 to 6 back
    // to Read. Keep both in the same order.
    enum Read { I64, Bool, Real, Text, Bytes, OptI64, OptText };
    auto read = [&](int col, Read what) -> bool {
        switch (what) {
            case I64:
                return st.get<std::int64_t>(col).ok();
            case Bool:
                return st.get<bool>(col).ok();
            case Real:
                return st.get<double>(col).ok();
            case Text:
                return st.get<std::string>(col).ok();
            case Bytes:
                return st.get<Blob>(col).ok();
            case OptI64:
                return st.get<std::optional<std::int64_t>>(col).ok();
            case OptText:
                return st.get<std::optional<std::string>>(col).ok();
        }
        return false;
    };
    // Reads in the order of Read: I64, Bool, Real, Text, Bytes, OptI64, OptText.
    const bool expected[5][7] = {/*i*/ {true, true, true, false, false, true, false},
                                 /*r*/ {false, false, true, false, false, false, false},
                                 /*t*/ {false, false, false, true, false, false, true},
                                 /*b*/ {false, false, false, false, true, false, false},
                                 /*n*/ {false, false, false, false, false, true, true}};
    // Rows follow the SELECT: i, r, t, b, n. An integer can also be read as bool or double, but a
    // real is not cut down to an integer, and NULL is accepted by the optional reads alone.
    for (int col = 0; col < 5; ++col)
        for (int what = 0; what < 7; ++what)
            EXPECT_EQ(read(col, static_cast<Read>(what)), expected[col][what])
                << "column " << col << " read " << what;

    EXPECT_EQ(must(st.get<std::int64_t>(0)), 7);
    EXPECT_TRUE(must(st.get<bool>(0)));
    EXPECT_EQ(must(st.get<double>(0)), 7.0);
    EXPECT_EQ(must(st.get<double>(1)), 2.5);
    EXPECT_EQ(must(st.get<Blob>(3)), (Blob{0x00, 0x01}));
    EXPECT_FALSE(must(st.get<std::optional<std::string>>(4)).has_value());
    EXPECT_EQ(must(st.get<std::optional<std::int64_t>>(0)), std::optional<std::int64_t>(7));

    auto wrong = st.get<std::int64_t>(2);
    ASSERT_FALSE(wrong.ok());
    ASSERT_TRUE(wrong.error().is_sqlite());
    // -1 marks an error raised by the wrapper itself; SQLite's result codes are not negative.
    EXPECT_EQ(std::get<SqliteError>(wrong.error().value()).code, -1);
    EXPECT_EQ(error_text(wrong.error()), "column 2 (t) holds TEXT where INTEGER was expected");
    // The columns run from 0 to 4, so 5 and -1 lie just outside on either side.
    EXPECT_FALSE(st.get<std::int64_t>(5).ok());
    EXPECT_FALSE(st.get<std::int64_t>(-1).ok());
    // The single row has been used up, so this step reports the end, and reads must then fail
    // instead of returning stale values.
    EXPECT_FALSE(must(st.step()));
    EXPECT_FALSE(st.get<std::int64_t>(0).ok());  // no row any more
}

TEST_F(Layer, RowHelpersCountRows) {
    must(db.execute_batch("CREATE TABLE t (v INTEGER);"));
    auto value = [](const Statement& r) { return r.get<std::int64_t>(0); };
    // Each turn starts with n rows and ends by adding 10 * (n + 1). With n = 2 the rows are 10 and
    // 20: one_row fails, optional_row gives the first, 10, and all_rows gives both. The three
    // helpers share one statement with no reset in between, so each has to run the query from its
    // start.
    for (int n = 0; n <= 2; ++n) {
        Statement st = must(db.prepare("SELECT v FROM t ORDER BY v"));
        auto one = st.one_row(value);
        EXPECT_EQ(one.ok(), n == 1) << n;
        auto first = must(st.optional_row(value));
        EXPECT_EQ(first, n == 0 ? std::nullopt : std::optional<std::int64_t>(10));
        EXPECT_EQ(must(st.all_rows(value)).size(), static_cast<std::size_t>(n));
        must(db.execute("INSERT INTO t VALUES (?1)", 10 * (n + 1)));
    }
    Statement st = must(db.prepare("SELECT v FROM t"));
    // Three rows are left by the loop: 10, 20 and 30.
    EXPECT_EQ(error_text(st.one_row(value).error()), "query returned more than one row");
    must(db.execute("DELETE FROM t"));
    EXPECT_EQ(error_text(st.one_row(value).error()), "query returned no row");
}

TEST_F(Layer, CachedStatementsAreReusedByText) {
    const std::string sql = "SELECT ?1";
    // Kept only to compare addresses, which shows whether the same compiled statement is handed
    // out again.
    sqlite3_stmt* first = nullptr;
    {
        // Leaving this scope gives the statement back to the cache; until then it does not count
        // as cached.
        Statement st = must(db.prepare_cached(sql));
        first = st.raw();
        must(st.bind(1, 5));
        EXPECT_EQ(db.cached_statements(), 0u);  // lent out
    }
    EXPECT_EQ(db.cached_statements(), 1u);
    {
        Statement again = must(db.prepare_cached(sql));
        EXPECT_EQ(again.raw(), first);
        // Parameters were cleared when it came back.
        EXPECT_FALSE(must(again.one_row([](const Statement& r) {
                         // An optional read is used because a cleared parameter is NULL; a
                         // leftover 5 would show here.
                         return r.get<std::optional<std::int64_t>>(0);
                     })).has_value());
        // The same text while the first is lent out: a statement of its own.
        Statement other = must(db.prepare_cached(sql));
        EXPECT_NE(other.raw(), first);
        // Different values in the two statements show that they do not share their bindings.
        must(again.bind(1, 1));
        must(other.bind(1, 2));
        EXPECT_EQ(must(again.one_row([](const Statement& r) { return r.get<std::int64_t>(0); })), 1);
        EXPECT_EQ(must(other.one_row([](const Statement& r) { return r.get<std::int64_t>(0); })), 2);
    }
    // Both statements came back, yet one entry is kept for this text.
    EXPECT_EQ(db.cached_statements(), 1u);
    Statement uncached = must(db.prepare("SELECT 1"));
    // Assigning an empty Statement releases the old one at once; coming from prepare, it must not
    // enter the cache.
    uncached = Statement();
    EXPECT_EQ(db.cached_statements(), 1u);

    // A statement that outlives the connection's cache is finalised on its own.
    Statement late = must(db.prepare_cached("SELECT 2"));
    db.close();
    EXPECT_EQ(db.cached_statements(), 0u);
    // The connection is already closed, so this release must not try to put the statement back
    // into its cache.
    late = Statement();
    EXPECT_FALSE(db.prepare_cached(sql).ok());
}

TEST_F(Layer, SqliteFailuresKeepTheirExtendedCodeAndMessage) {
    auto syntax = db.prepare("SELEC 1");
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(std::get<SqliteError>(syntax.error().value()).code, SQLITE_ERROR);
    EXPECT_EQ(error_text(syntax.error()), "near \"SELEC\": syntax error");

    // SQLite compiles just the first statement of a text and hands back the rest, so the wrapper
    // refuses the leftover with its own code rather than ignoring it.
    EXPECT_EQ(std::get<SqliteError>(db.prepare("SELECT 1; SELECT 2").error().value()).code, -1);
    // A text holding only a comment compiles to no statement at all, which is also refused.
    EXPECT_EQ(std::get<SqliteError>(db.prepare("  -- rien").error().value()).code, -1);

    must(db.execute_batch("CREATE TABLE u (k TEXT UNIQUE); INSERT INTO u VALUES ('a');"));
    auto dup = db.execute("INSERT INTO u VALUES (?1)", "a");
    ASSERT_FALSE(dup.ok());
    // Unmasked on purpose: the extended code, 2067, is 19 (SQLITE_CONSTRAINT) + 8 * 256, and it
    // tells a UNIQUE conflict from other constraint failures.
    EXPECT_EQ(std::get<SqliteError>(dup.error().value()).code, SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(error_text(dup.error()), "UNIQUE constraint failed: u.k");
    // The failed statement went back to the cache usable.
    EXPECT_EQ(must(db.execute("INSERT INTO u VALUES (?1)", "b")), 1);

    // A batch stops at its failing statement; the earlier ones stay done.
    auto batch = db.execute_batch("CREATE TABLE a (x); INSERT INTO nope VALUES (1); CREATE TABLE b (x);");
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(error_text(batch.error()), "no such table: nope");
    EXPECT_EQ(rows_of(db, "SELECT name FROM sqlite_master WHERE name IN ('a', 'b')"),
              std::vector<std::string>{"a"});
}

TEST(ConnectionOpen, OpenFailureNamesThePath) {
    // The "missing" folder is not created, and a plain opening does not make it.
    fs::path path = test::fresh_dir() / "missing" / "x.sqlite";
    auto db = Connection::open(path);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(std::get<SqliteError>(db.error().value()).code & 0xff, SQLITE_CANTOPEN);
    EXPECT_EQ(error_text(db.error()), "unable to open database file: " + path.string());
}

TEST(ConnectionOpen, RelativeNameIsNeverTakenForAUri) {
    fs::path dir = test::fresh_dir("uri");
    fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the opening
    // and before the ASSERT, which could leave the test early.
    fs::current_path(dir);
    // As a URI this would be a read-only opening of "lib", which does not exist.
    auto db = Connection::open("file:lib?mode=ro");
    fs::current_path(before);
    ASSERT_TRUE(db.ok()) << error_text(db.error());
    // A write shows that "mode=ro" was not obeyed, and it makes sure that the file holds
    // something.
    must(db->execute_batch("CREATE TABLE t (x);"));
    EXPECT_TRUE(fs::is_regular_file(dir / "file:lib?mode=ro"));
}

TEST(ConnectionOpen, MovingKeepsTheCache) {
    Connection a = open_plain(test::fresh_dir() / "m.sqlite");
    { Statement st = must(a.prepare_cached("SELECT 1")); }
    // Cached statements belong to the underlying SQLite handle, so handle and cache have to move
    // together, leaving a closed.
    Connection b = std::move(a);
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.cached_statements(), 1u);
    // execute returns the number of rows changed, which is 0 for a SELECT.
    EXPECT_EQ(must(b.execute("SELECT 1")), 0);
}

// ---- the generation ----

// The generation of `db`; 0 (and a failure) when there is none.
std::uint64_t generation_of(Connection& db) {
    // There are three outcomes: an error, a successful answer with no generation, and a number.
    // The first two are recorded as failures here; tests that expect no generation call
    // db.generation() directly.
    auto g = db.generation();
    if (!g.ok()) {
        ADD_FAILURE() << error_text(g.error());
        return 0;
    }
    if (!g.value()) ADD_FAILURE() << "no generation";
    return g.value().value_or(0);
}

TEST(Generation, EveryCommitMovesItOnAndReadsDoNot) {
    const fs::path path = test::fresh_dir("generation") / "g.sqlite";
    Connection db = open_cat(path);
    // A second connection to the same file, so that commits made outside db are covered too.
    Connection other = open_cat(path);
    must(db.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    // The order matters, as each case works on what the earlier ones left: the insertion creates
    // ids 1 to 3, the update and deletion use 1 and 2, and the last case drops the index made by
    // the schema change. The DELETE without WHERE is a case of its own because SQLite clears the
    // table without calling the update hook for its rows.
    const std::vector<Case> cases = {
        {"an insertion", [&] { must(db.execute("INSERT INTO t (v) VALUES ('a'), ('b'), ('c')")); }},
        {"an update", [&] { must(db.execute("UPDATE t SET v = 'x' WHERE id = 1")); }},
        {"a deletion", [&] { must(db.execute("DELETE FROM t WHERE id = 2")); }},
        {"a whole table emptied", [&] { must(db.execute("DELETE FROM t")); }},
        {"a schema change", [&] { must(db.execute_batch("CREATE INDEX t_v ON t (v)")); }},
        {"raw SQL on the handle",
         [&] {
             // Goes round the wrapper, so a count kept in the wrapper's own execute methods would
             // miss this write.
             EXPECT_EQ(sqlite3_exec(db.raw(), "INSERT INTO t (v) VALUES ('r')", nullptr, nullptr, nullptr),
                       0);
         }},
        {"a transaction",
         [&] {
             must(db.execute_batch("BEGIN; INSERT INTO t (v) VALUES ('d'); UPDATE t SET v = 'e'; COMMIT"));
         }},
        {"a released savepoint",
         [&] { must(db.execute_batch("SAVEPOINT s; INSERT INTO t (v) VALUES ('s'); RELEASE s")); }},
        {"another connection's commit", [&] { must(other.execute("INSERT INTO t (v) VALUES ('o')")); }},
        {"another connection's schema change", [&] { must(other.execute_batch("DROP INDEX t_v")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = generation_of(db);
        c.write();
        const std::uint64_t after = generation_of(db);
        // The number has to differ; nothing here requires it to grow.
        EXPECT_NE(after, before);
        // Reading, here or elsewhere, and asking again leave it where it is.
        rows_of(db, "SELECT * FROM t");
        rows_of(other, "SELECT * FROM t");
        // An explicit transaction that only reads also ends in COMMIT, yet must not count as a
        // change.
        must(db.execute_batch("BEGIN; SELECT COUNT(*) FROM t; COMMIT"));
        EXPECT_EQ(generation_of(db), after);
    }
}

// While a transaction is open, or a write is under way, what the connection
// reads may still be rolled back: there is no generation, and a rollback
// leaves the one from before.
TEST(Generation, NoneWhileATransactionIsOpenAndARollbackKeepsIt) {
    Connection db = open_cat(test::fresh_dir("generation") / "g.sqlite");
    must(db.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    const std::uint64_t committed = generation_of(db);
    // A SAVEPOINT outside a transaction opens one, and a plain ROLLBACK ends it as it does for
    // BEGIN.
    for (const char* open : {"BEGIN", "SAVEPOINT s"}) {
        SCOPED_TRACE(open);
        must(db.execute_batch(open));
        // There is no generation as soon as the transaction is open, before anything is written.
        EXPECT_EQ(must(db.generation()), std::nullopt);
        must(db.execute("INSERT INTO t (v) VALUES ('provisoire')"));
        EXPECT_EQ(must(db.generation()), std::nullopt);
        must(db.execute_batch("ROLLBACK"));
        EXPECT_EQ(generation_of(db), committed);
    }
    // A write whose rows are not all read yet keeps its transaction open.
    {
        // SQLite makes both insertions during the first step and then hands out the ids one by
        // one. No BEGIN was given, so its autocommit flag stays on, and looking at that flag alone
        // would miss this unfinished write.
        Statement returning = must(db.prepare("INSERT INTO t (v) VALUES ('a'), ('b') RETURNING id"));
        EXPECT_TRUE(must(returning.step()));
        EXPECT_EQ(must(db.generation()), std::nullopt);
    }
    // Leaving the scope ended the statement and committed its rows, so the number has moved on.
    EXPECT_NE(generation_of(db), committed);
}

TEST(Generation, WhatIsKeptGoesWithItsConnection) {
    const fs::path dir = test::fresh_dir("generation");
    Connection a = open_cat(dir / "a.sqlite");
    // kept holds one object per type in the connection, created empty at its first use and
    // returned by reference.
    a.kept<std::vector<int>>().push_back(7);
    Connection moved = std::move(a);
    EXPECT_EQ(moved.kept<std::vector<int>>(), std::vector<int>{7});
    EXPECT_FALSE(a.generation().ok());  // closed

    // Another library's connection, as a library switch puts in place.
    moved = open_cat(dir / "b.sqlite");
    // Assigning another connection replaces the kept objects as well; otherwise values worked out
    // from one library would be used for another.
    EXPECT_TRUE(moved.kept<std::vector<int>>().empty());
    // A type not asked for before starts out empty, independent of the vector.
    EXPECT_TRUE(moved.kept<std::string>().empty());
}

}  // namespace
}  // namespace mirelda::db
