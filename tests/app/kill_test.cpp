// The program killed between a file's move and its rows' change, at the
// named points of each operation, then started again with nothing asked of
// it: the library must be whole without any repair.  Every row's file is
// there, every media file of the library has exactly one row, nothing is
// left half done, and the killed operation is either finished or undone.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "app/kill_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

using test::KillTest;
constexpr int kPhotos = KillTest::kPhotos;

struct KillCase {
    const char* point;
    std::vector<std::string> prepare;  // run to the end first
    std::vector<std::string> killed;   // run until the kill point
    // What the restart makes of the operation: its rows as a query and the
    // rows expected (finished, or undone).
    const char* query;
    std::vector<std::string> expected;
};

std::string name_of(const ::testing::TestParamInfo<KillCase>& info) {
    std::string name;
    for (char c : std::string(info.param.point) + "_" + std::to_string(info.index)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class KillOperation : public KillTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillOperation, TheRestartFinishesOrUndoesIt) {
    const KillCase& c = GetParam();
    seed_library();
    if (!c.prepare.empty()) {
        test::ProcessResult prepared = run(c.prepare);
        ASSERT_EQ(prepared.exit_code, 0) << prepared.err;
    }
    test::ProcessResult killed = run(c.killed, c.point);
    ASSERT_EQ(killed.signal, SIGKILL) << "never reached " << c.point << "\n" << killed.out << killed.err;

    test::ProcessResult restarted = run({});
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    expect_library_whole();
    EXPECT_EQ(rows(c.query), c.expected);
}

// Where the item of id 1 lies, its own name written "*" (the walk's order decides which photo it is).
const std::string kPlaceOfItems =
    "SELECT id, replace(rel_path, name, '*'), coalesce(folder, ''), unsorted, trashed_at IS NOT NULL FROM "
    "media ";
const std::string kPlaceOfFirst = kPlaceOfItems + "WHERE id = 1";
const char* const kPlace = kPlaceOfFirst.c_str();
// The same for the item of id 2, and for both.
const std::string kPlaceOfSecond = kPlaceOfItems + "WHERE id = 2";
const char* const kPlaceOf2 = kPlaceOfSecond.c_str();
const std::string kPlaceOfBoth = kPlaceOfItems + "WHERE id IN (1, 2) ORDER BY id";
const char* const kPlaceOf1And2 = kPlaceOfBoth.c_str();

INSTANTIATE_TEST_SUITE_P(
    Points, KillOperation,
    ::testing::Values(
        KillCase{"trash:recorded",
                 {},
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 kPlace,
                 {"1|À trier/*||1|0"}},
        KillCase{"trash:moved",
                 {},
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 kPlace,
                 {"1|.mirelda/corbeille/1/*||0|1"}},
        KillCase{"move:recorded",
                 {},
                 {R"(move_to_folder {"ids":[1,2],"folder":"Vacances","view":"library"})"},
                 kPlace,
                 {"1|À trier/*||1|0"}},
        KillCase{"move:moved",
                 {},
                 {R"(move_to_folder {"ids":[1,2],"folder":"Vacances","view":"library"})"},
                 kPlace,
                 {"1|Vacances/*|Vacances|0|0"}},
        KillCase{"restore:moved",
                 {R"(trash_media {"ids":[1],"view":"library"})"},
                 {R"(restore_media {"ids":[1],"view":"trash"})"},
                 kPlace,
                 {"1|À trier/*||1|0"}},
        KillCase{"rename_folder:moved",
                 {R"(move_to_folder {"ids":[1],"folder":"Vacances","view":"library"})"},
                 {R"(rename_folder {"path":"Vacances","newName":"Été","view":"library"})"},
                 kPlace,
                 {"1|Été/*|Été|0|0"}},
        KillCase{"move:moved",
                 {R"(move_to_folder {"ids":[1],"folder":"Vacances","view":"library"})"},
                 {R"(delete_folders {"paths":["Vacances"],"destination":"inbox","view":"library"})"},
                 kPlace,
                 {"1|À trier/*||1|0"}},
        KillCase{"trash:moved",
                 {R"(move_to_folder {"ids":[1],"folder":"Vacances","view":"library"})"},
                 {R"(delete_folders {"paths":["Vacances"],"destination":"trash","view":"library"})"},
                 kPlace,
                 {"1|.mirelda/corbeille/1/*|Vacances|0|1"}},
        KillCase{"delete:committed",
                 {R"(trash_media {"ids":[1],"view":"library"})"},
                 {R"(delete_forever {"ids":[1],"view":"trash"})"},
                 "SELECT count(*) FROM media WHERE id = 1",
                 {"0"}},
        KillCase{"delete:committed",
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 {R"(empty_trash {"view":"trash"})"},
                 "SELECT count(*) FROM media",
                 {std::to_string(kPhotos - 2)}},
        // Two items: the rows of the second, written but not yet committed,
        // are lost with the process; its intent has it finished.
        KillCase{"trash:rows#2",
                 {},
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 kPlaceOf2,
                 {"2|.mirelda/corbeille/2/*||0|1"}},
        KillCase{"move:rows#2",
                 {},
                 {R"(move_to_folder {"ids":[1,2],"folder":"Vacances","view":"library"})"},
                 kPlaceOf2,
                 {"2|Vacances/*|Vacances|0|0"}},
        KillCase{"restore:rows#2",
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 {R"(restore_media {"ids":[1,2],"view":"trash"})"},
                 kPlaceOf2,
                 {"2|À trier/*||1|0"}},
        // The first item's rows committed, the second's file not yet moved.
        KillCase{"trash:committed",
                 {},
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 kPlaceOf1And2,
                 {"1|.mirelda/corbeille/1/*||0|1", "2|À trier/*||1|0"}},
        KillCase{"move:committed",
                 {},
                 {R"(move_to_folder {"ids":[1,2],"folder":"Vacances","view":"library"})"},
                 kPlaceOf1And2,
                 {"1|Vacances/*|Vacances|0|0", "2|À trier/*||1|0"}},
        KillCase{"restore:committed",
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 {R"(restore_media {"ids":[1,2],"view":"trash"})"},
                 kPlaceOf1And2,
                 {"1|À trier/*||1|0", "2|.mirelda/corbeille/2/*||0|1"}},
        // Every row committed and every folder flushed, the intents not yet forgotten.
        KillCase{"trash:flushed",
                 {},
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 kPlaceOf1And2,
                 {"1|.mirelda/corbeille/1/*||0|1", "2|.mirelda/corbeille/2/*||0|1"}},
        KillCase{"move:flushed",
                 {},
                 {R"(move_to_folder {"ids":[1,2],"folder":"Vacances","view":"library"})"},
                 kPlaceOf1And2,
                 {"1|Vacances/*|Vacances|0|0", "2|Vacances/*|Vacances|0|0"}},
        KillCase{"restore:flushed",
                 {R"(trash_media {"ids":[1,2],"view":"library"})"},
                 {R"(restore_media {"ids":[1,2],"view":"trash"})"},
                 kPlaceOf1And2,
                 {"1|À trier/*||1|0", "2|À trier/*||1|0"}}),
    name_of);

TEST_F(KillTest, AnImportKilledBeforeItsRowIsNeverCopiedTwice) {
    // The start-up seeding is the import of the first start.
    for (const char* point : {"import:recorded", "import:moved"}) {
        SCOPED_TRACE(point);
        fs::remove_all(base / "lib");
        test::ProcessResult killed = run({}, point, true);
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
        test::ProcessResult restarted = run({});
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        expect_library_whole();
        const std::string kept = std::string(point) == "import:moved" ? "1" : "0";
        EXPECT_EQ(rows("SELECT count(*) FROM media"), std::vector<std::string>{kept});

        // The next import brings in the rest, and the file already there once only.
        test::ProcessResult imported =
            run({fmt::format(R"(import_folder {{"path":"{}"}})", source.string())});
        ASSERT_EQ(imported.exit_code, 0) << imported.err;
        expect_library_whole();
        EXPECT_EQ(rows("SELECT count(*), count(DISTINCT content_hash) FROM media"),
                  std::vector<std::string>{fmt::format("{}|{}", kPhotos, kPhotos)});
        EXPECT_EQ(rows("SELECT count(*) FROM media WHERE name LIKE '%-2.jpg'"),
                  std::vector<std::string>{"0"});
    }
}

TEST_F(KillTest, TheStartUpPurgeKilledAfterItsCommitRemovesTheFilesAtTheNextStart) {
    seed_library();
    ASSERT_EQ(run({R"(trash_media {"ids":[1],"view":"library"})"}).exit_code, 0);
    {
        db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
        ASSERT_TRUE(catalog.execute("UPDATE media SET trashed_at = '2000-01-01T00:00:00' WHERE id = 1").ok());
    }
    ASSERT_FALSE(fs::is_empty(trash_dir(root) / "1"));
    test::ProcessResult killed = run({}, "delete:committed");
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    ASSERT_EQ(run({}).exit_code, 0);
    expect_library_whole();
    EXPECT_FALSE(fs::exists(trash_dir(root) / "1"));
}

TEST_F(KillTest, TheDuplicatesReviewKilledBetweenItsMoveAndItsRows) {
    struct Case {
        const char* point;
        const char* key;
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The extra copy becomes a trashed row and its record is resolved.
        {"trash_copy:moved",
         "extra:1",
         "SELECT rel_path, trashed_at IS NOT NULL, (SELECT resolved FROM duplicate_item) FROM media "
         "WHERE content_hash = 'doublon:1'",
         {".mirelda/corbeille/doublon-1/copie.jpg|1|1"}},
        {"trash_copy:recorded",
         "extra:1",
         "SELECT count(*), (SELECT resolved FROM duplicate_item) FROM media",
         {fmt::format("{}|0", kPhotos)}},
        // The catalogue's own copy is trashed with its hash set aside.
        {"trash:moved",
         "keep:1",
         "SELECT trashed_at IS NOT NULL, content_hash LIKE '%:archive:1' FROM media WHERE id = 1",
         {"1|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        fs::remove_all(base / "lib");
        seed_library();
        fs::copy_file(root / rows("SELECT rel_path FROM media WHERE id = 1").at(0),
                      root / "Vacances" / "copie.jpg");
        {
            db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
            ASSERT_TRUE(
                catalog
                    .execute("INSERT INTO duplicate_item (keeper_id, rel_path, name, folder, bytes, reason) "
                             "VALUES (1, 'Vacances/copie.jpg', 'copie.jpg', 'Vacances', ?1, 'hash')",
                             static_cast<std::int64_t>(fs::file_size(root / "Vacances" / "copie.jpg")))
                    .ok());
        }
        test::ProcessResult killed =
            run({fmt::format(R"(apply_duplicates {{"keys":["{}"],"view":"duplicates"}})", c.key)}, c.point);
        ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
        ASSERT_EQ(run({}).exit_code, 0);
        expect_library_whole();
        EXPECT_EQ(rows(c.query), c.expected);
    }
}

}  // namespace
}  // namespace mirelda
