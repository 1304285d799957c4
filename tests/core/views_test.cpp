/*
 * Checks how view keys are parsed and printed, and what Snapshot is built for them from a
 * catalogue file and a folder tree on disk. The ViewsTest fixture makes a new library for each of
 * its tests; the tests fill it, then ask for a whole Snapshot or call one of its parts directly,
 * such as the counts, the tree or the people list. Results are compared with values written out by
 * hand or with plain SQL over the same tables. Expected ids follow from the order of insertion, so
 * adding a row early in a test shifts the later ones. The people list is kept between views, which
 * is why several tests write to the catalogue and then ask again.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/files/trash.h"
#include "core/state.h"
#include "core/views/counts.h"
#include "core/views/folder_tree.h"
#include "core/views/media_list.h"
#include "core/views/people.h"
#include "core/views/snapshot_builder.h"
#include "core/views/view.h"
#include "platform/remove_tree.h"
#include "support/sql_rows.h"
#include "support/test_env.h"
#include "views_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using test::ViewsTest;

// ---------------------------------------------------------------- view keys

struct GoodKey {
    // The text to parse, the view it must give, and the text view_key() must print for that view.
    const char* key;
    View view;
    const char* printed;
};

TEST(ViewKeys, AcceptedKeysParseAndPrintInNormalForm) {
    // The empty key and "duplicates" both mean the library. Spaces around the parts of a folder
    // path and slashes at its ends are dropped, but its letter case is kept. A person id may have
    // a sign and leading zeros, so "+7" and "007" both print as 7 and "-0" as 0; the two ends of
    // the 64-bit range must survive the round trip.
    const std::vector<GoodKey> cases = {
        {"", View::library(), "library"},
        {"library", View::library(), "library"},
        {"duplicates", View::library(), "library"},
        {"inbox", View::inbox(), "inbox"},
        {"trash", View::trash(), "trash"},
        {"faces", View::faces(), "faces"},
        {"folder:Vacances", View::of_folder("Vacances"), "folder:Vacances"},
        {"folder: Vacances / Italie /", View::of_folder("Vacances/Italie"), "folder:Vacances/Italie"},
        {"folder:/vacances/", View::of_folder("vacances"), "folder:vacances"},
        {"person:7", View::of_person(7), "person:7"},
        {"person:+7", View::of_person(7), "person:7"},
        {"person:007", View::of_person(7), "person:7"},
        {"person:0", View::of_person(0), "person:0"},
        {"person:-0", View::of_person(0), "person:0"},
        {"person:-5", View::of_person(-5), "person:-5"},
        {"person:9223372036854775807", View::of_person(INT64_MAX), "person:9223372036854775807"},
        {"person:-9223372036854775808", View::of_person(INT64_MIN), "person:-9223372036854775808"},
    };
    for (const GoodKey& c : cases) {
        auto parsed = parse_view_key(c.key);
        // Fatal, because the lines below read the value, which a refused key does not have.
        ASSERT_TRUE(parsed.ok()) << c.key << ": " << error_text(parsed.error());
        EXPECT_EQ(parsed.value(), c.view) << c.key;
        EXPECT_EQ(view_key(parsed.value()), c.printed) << c.key;
    }
}

struct BadKey {
    // A key that must be refused, and the exact message shown for it.
    const char* key;
    const char* error;
};

// Shared by the parser test and the test that holds the locks, which compares by index; both
// therefore see one table in one order. It is built on the first call, and C++ makes that
// initialisation safe between threads.
const std::vector<BadKey>& bad_keys() {
    // Three kinds of refusal. View names and prefixes are matched exactly, without trimming or
    // folding case. After "person:" the rest must be one signed decimal number, and the two long
    // ids lie one step outside the 64-bit range. Folder paths give the message of the naming rule
    // they break: slashes at the ends are dropped, but "a//b" keeps an empty part in the middle.
    static const std::vector<BadKey> cases = {
        {"Inbox", "Vue inconnue."},
        {" inbox", "Vue inconnue."},
        {"inbox ", "Vue inconnue."},
        {"Library", "Vue inconnue."},
        {"folders:x", "Vue inconnue."},
        {"Folder:x", "Vue inconnue."},
        {"person", "Vue inconnue."},
        {"people", "Vue inconnue."},
        {"person:", "Personne inconnue."},
        {"person:+", "Personne inconnue."},
        {"person:-", "Personne inconnue."},
        {"person:7a", "Personne inconnue."},
        {"person: 7", "Personne inconnue."},
        {"person:+-7", "Personne inconnue."},
        {"person:--7", "Personne inconnue."},
        {"person:0x10", "Personne inconnue."},
        {"person:9223372036854775808", "Personne inconnue."},
        {"person:-9223372036854775809", "Personne inconnue."},
        {"folder:", "Indiquez un dossier."},
        {"folder: / ", "Indiquez un dossier."},
        {"folder:a//b", "Indiquez un nom de dossier (80 caractères maximum)."},
        {"folder:À trier/x", "Ce nom est réservé."},
        {"folder:Vacances/Corbeille", "Ce nom est réservé."},
        {"folder:a\\b", "Le nom contient un caractère interdit."},
        {"folder:Vacances.", "Le nom ne peut pas finir par un point ou un espace."},
    };
    return cases;
}

TEST(ViewKeys, RefusedKeysGiveTheirMessage) {
    for (const BadKey& c : bad_keys()) {
        auto parsed = parse_view_key(c.key);
        ASSERT_FALSE(parsed.ok()) << c.key;
        // The kind of error is checked as well as its text: a refused key is a plain message, not
        // a database error.
        EXPECT_TRUE(parsed.error().is_message()) << c.key;
        EXPECT_EQ(error_text(parsed.error()), c.error) << c.key;
    }
}

using Ids = std::vector<std::int64_t>;

// ---------------------------------------------------------------- the lists

TEST_F(ViewsTest, EveryViewListsItsMediaNewestFirst) {
    add_all();
    struct Case {
        const char* key;
        Ids ids;
    };
    // In the library, 4 and 3 share a date, so the higher id leads; 8 is the oldest. The trash
    // goes by trash date: 9 (11 June) before 7 (10 June), although 9 was also taken later. A photo
    // with two faces of one person is listed once (1 for person 2, 2 for person 0). Person 0 also
    // takes the weak face on 8, but not the refused one on 4 or the trashed 9. An unknown folder
    // or person gives an empty list, not an error.
    const std::vector<Case> cases = {
        {"", {2, 4, 3, 1, 6, 5, 8}},
        {"library", {2, 4, 3, 1, 6, 5, 8}},
        {"duplicates", {2, 4, 3, 1, 6, 5, 8}},
        {"inbox", {2, 1}},
        {"trash", {9, 7}},
        {"faces", {}},
        {"folder:Vacances", {3}},
        {"folder:Vacances/Italie", {4}},
        {"folder: Vacances / Italie /", {4}},
        {"folder:vacances", {5}},
        {"folder:vacances/Plage", {6}},
        {"folder:VACANCES", {}},
        {"folder:Nulle part", {}},
        {"person:1", {4, 3}},
        {"person:2", {1, 5}},
        {"person:+2", {1, 5}},
        {"person:0", {2, 8}},
        {"person:-0", {2, 8}},
        {"person:3", {}},
        {"person:4", {6, 8}},
        {"person:5", {}},
        {"person:99", {}},
        {"person:-5", {}},
    };
    for (const Case& c : cases) {
        Snapshot s = snapshot(c.key);
        EXPECT_EQ(ids(s.media), c.ids) << c.key;
        // The rest of a Snapshot is the same whatever the view.
        EXPECT_EQ(s.counts, (ViewCounts{7, 2, 2})) << c.key;
        // The folders come from the disk, and the people are the group without a person plus the
        // six persons, so neither depends on the key.
        EXPECT_EQ(s.folders.size(), 6u) << c.key;
        EXPECT_EQ(s.people.size(), 7u) << c.key;
    }
}

TEST_F(ViewsTest, PrintedViewKeyIsTheNormalForm) {
    // Nothing has been added to the catalogue: the key is normalised even when the person or
    // folder it names does not exist.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "library"},           {"duplicates", "library"},
        {"inbox", "inbox"},        {"trash", "trash"},
        {"faces", "faces"},        {"person:+7", "person:7"},
        {"person:-0", "person:0"}, {"folder: a / b /", "folder:a/b"},
    };
    for (const auto& [key, printed] : cases) EXPECT_EQ(snapshot(key).view, printed) << key;
}

TEST_F(ViewsTest, ItemsCarryTheirFieldsAndTrashGroupsByTrashDate) {
    add_all();
    Snapshot library = snapshot("library");
    ASSERT_EQ(library.media.size(), 7u);
    // The two dates are the date taken and the date the item is grouped by. They are equal outside
    // the trash; in the trash below, the second is the trash date.
    EXPECT_EQ(library.media[0],
              (MediaItem{2, "b.mp4", "video", "2024-05-03T08:00:00", "2024-05-03T08:00:00", std::nullopt}));
    EXPECT_EQ(library.media[1], (MediaItem{4, "d.jpg", "photo", "2024-05-02T12:00:00", "2024-05-02T12:00:00",
                                           "Vacances/Italie"}));
    // At the top of the library: sorted, but in no folder.
    EXPECT_EQ(library.media[6],
              (MediaItem{8, "h.jpg", "photo", "2022-12-31T23:59:59", "2022-12-31T23:59:59", std::nullopt}));

    Snapshot trash = snapshot("trash");
    ASSERT_EQ(trash.media.size(), 2u);
    EXPECT_EQ(trash.media[0],
              (MediaItem{9, "i.jpg", "photo", "2024-05-05T05:05:05", "2024-06-11T07:30:00", std::nullopt}));
    // Media 7 still names the folder it was in, since trashing leaves that column alone.
    EXPECT_EQ(trash.media[1],
              (MediaItem{7, "g.jpg", "photo", "2023-01-01T00:00:00", "2024-06-10T09:00:00", "Vacances"}));
}

TEST_F(ViewsTest, EqualDatesPutTheHigherIdFirstInEveryList) {
    // Ids grow with insertion while the dates stay equal, so a list in plain insertion order would
    // fail here. Media 1 to 3 are in "Fêtes", 4 and 5 in the inbox.
    for (int i = 0; i < 3; ++i)
        add("same" + std::to_string(i) + ".jpg", "2024-01-01T00:00:00", "Fêtes", false);
    add("x.jpg", "2024-01-01T00:00:00", std::nullopt, true);
    add("y.jpg", "2024-01-01T00:00:00", std::nullopt, true);
    // Both get the same trash date too, which creates the tie inside the trash view.
    trash(1, "2024-02-01T00:00:00");
    trash(2, "2024-02-01T00:00:00");
    EXPECT_EQ(ids(snapshot("library").media), (Ids{5, 4, 3}));
    EXPECT_EQ(ids(snapshot("inbox").media), (Ids{5, 4}));
    EXPECT_EQ(ids(snapshot("trash").media), (Ids{2, 1}));
    EXPECT_EQ(ids(snapshot("folder:Fêtes").media), (Ids{3}));
}

// Folder names are case-sensitive on Linux: "Vacances" and "vacances" are two
// folders, and neither view nor count mixes them up, at any depth.
TEST_F(ViewsTest, FolderViewsAndCountsAreCaseSensitive) {
    // The rows get ids 1 to 6 in this order, which the lists below name: lower-case "vacances",
    // for instance, holds 2 and 6.
    add("v1.jpg", "2024-01-01T00:00:00", "Vacances", false);
    add("v2.jpg", "2024-01-02T00:00:00", "vacances", false);
    add("v3.jpg", "2024-01-03T00:00:00", "vacances/Plage", false);
    add("v4.jpg", "2024-01-04T00:00:00", "VACANCES", false);
    add("v5.jpg", "2024-01-05T00:00:00", "Vacances/Plage", false);
    add("v6.jpg", "2024-01-06T00:00:00", "vacances", false);
    // "VACANCES" has a media row but no folder on disk. It is therefore counted by folder_counts()
    // below and missing from the tree further down.
    for (const char* dir : {"Vacances/Plage", "vacances/Plage"}) fs::create_directories(root_ / dir);

    EXPECT_EQ(ids(snapshot("folder:Vacances").media), (Ids{1}));
    EXPECT_EQ(ids(snapshot("folder:vacances").media), (Ids{6, 2}));
    EXPECT_EQ(ids(snapshot("folder:VACANCES").media), (Ids{4}));
    EXPECT_EQ(ids(snapshot("folder:Vacances/Plage").media), (Ids{5}));
    EXPECT_EQ(ids(snapshot("folder:vacances/Plage").media), (Ids{3}));

    auto counts = folder_counts(db());
    ASSERT_TRUE(counts.ok());
    // The names stand in byte order, capitals before small letters. A parent does not include its
    // subfolders: "Vacances" is 1 although "Vacances/Plage" holds another photo.
    EXPECT_EQ(counts.value(), (FolderCounts{{"VACANCES", 1},
                                            {"Vacances", 1},
                                            {"Vacances/Plage", 1},
                                            {"vacances", 2},
                                            {"vacances/Plage", 1}}));

    // The two folders of the same lower-case name keep the listing's order
    // between them, so they are compared as a set here.
    std::set<std::pair<std::string, std::uint32_t>> rows;
    // Naming a member of the returned Snapshot directly in the loop header keeps the whole
    // temporary alive until the loop ends.
    for (const FolderEntry& f : snapshot("library").folders) rows.insert({f.name, f.count});
    EXPECT_EQ(rows, (std::set<std::pair<std::string, std::uint32_t>>{
                        {"Vacances", 1}, {"Vacances/Plage", 1}, {"vacances", 2}, {"vacances/Plage", 1}}));
}

TEST_F(ViewsTest, FolderViewListsOnlyLiveSortedMediaLyingDirectlyInIt) {
    // Rows 1, 3 and 4 all name the folder "Vacances", but 3 is trashed and 4 is unsorted, so the
    // view lists one and the count is 1. Row 2 lies in a subfolder and counts only there.
    add("top.jpg", "2024-01-01T00:00:00", "Vacances", false);
    add("sub.jpg", "2024-01-02T00:00:00", "Vacances/Italie", false);
    add("gone.jpg", "2024-01-03T00:00:00", "Vacances", false);
    // A row still marked unsorted is not listed in its folder.
    add("odd.jpg", "2024-01-04T00:00:00", "Vacances", true);
    trash(3, "2024-02-01T00:00:00");
    EXPECT_EQ(ids(snapshot("folder:Vacances").media), (Ids{1}));
    auto counts = folder_counts(db());
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), (FolderCounts{{"Vacances", 1}, {"Vacances/Italie", 1}}));
}

// ----------------------------------------------------------------- counts

TEST_F(ViewsTest, CountsOfAnEmptyCatalogueAreZero) {
    // In SQL a SUM over no rows is NULL, not 0, so an empty table is a case of its own for the
    // counts.
    auto counts = count_media(db());
    ASSERT_TRUE(counts.ok()) << error_text(counts.error());
    EXPECT_EQ(counts.value(), (ViewCounts{0, 0, 0}));
    auto folders = folder_counts(db());
    ASSERT_TRUE(folders.ok());
    EXPECT_TRUE(folders.value().empty());
}

TEST_F(ViewsTest, CountsOfTheFixture) {
    add_all();
    auto counts = count_media(db());
    ASSERT_TRUE(counts.ok()) << error_text(counts.error());
    // Live, unsorted and trashed. Two of the nine rows are trashed, which leaves 7; the inbox
    // holds 1 and 2, because trash() cleared the unsorted mark of 9.
    EXPECT_EQ(counts.value(), (ViewCounts{7, 2, 2}));
    auto folders = folder_counts(db());
    ASSERT_TRUE(folders.ok());
    // h.jpg has no folder and g.jpg is in the trash, so neither adds to a count here.
    EXPECT_EQ(
        folders.value(),
        (FolderCounts{{"Vacances", 1}, {"Vacances/Italie", 1}, {"vacances", 1}, {"vacances/Plage", 1}}));
}

// A catalogue of the schema before the count indexes gains them at its next
// opening, and every view answers exactly as it did without them; the
// sidebar counts agree with sums over a scan of the whole table.
TEST_F(ViewsTest, AnOlderCatalogueGainsTheCountIndexesAndEveryViewAnswersAlike) {
    add_all();
    // The views recorded next are answered without these two indexes and serve as the reference.
    sql("DROP INDEX idx_media_filed; DROP INDEX idx_face_person_media;");
    const std::vector<std::string> keys = {
        "library",  "inbox",    "trash",    "faces",    "folder:Vacances", "folder:vacances/Plage",
        "person:0", "person:1", "person:2", "person:3", "person:4",        "person:6"};
    std::vector<Snapshot> before;
    for (const std::string& key : keys) before.push_back(snapshot(key));

    // This opening is what creates the indexes again. The new connection then replaces the one in
    // state_, so the second round of views and the query on sqlite_master both run on it.
    auto reopened = db::open_catalog(db::catalog_path(root_));
    ASSERT_TRUE(reopened.ok()) << error_text(reopened.error());
    *state_->catalog.lock() = std::move(reopened).release_value();
    EXPECT_EQ(test::sql_rows(db(),
                             "SELECT name FROM sqlite_master WHERE name IN "
                             "('idx_media_filed', 'idx_face_person_media') ORDER BY name"),
              (std::vector<std::string>{"idx_face_person_media", "idx_media_filed"}));
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(snapshot(keys[i]), before[i]) << keys[i];
    // Fixes the counts to known values, since two equally wrong rounds would pass the loop above.
    EXPECT_EQ(before[0].counts, (ViewCounts{7, 2, 2}));
}

// The sidebar counts and the people list agree with the plain statements
// they stand for: sums over the whole media table, and every face joined to
// its media, rejected faces, trashed media and faces whose media row is gone
// included.
TEST_F(ViewsTest, TheCountsAgreeWithTheStatementsTheyStandFor) {
    // A comparison in SQLite gives 0 or 1, so each SUM counts the rows where it holds. COALESCE
    // turns the NULL of an empty table into 0, which the first agree() call needs.
    const std::string plain_counts =
        "SELECT COALESCE(SUM(trashed_at IS NULL), 0), COALESCE(SUM(trashed_at IS NULL AND unsorted = 1), 0), "
        "COALESCE(SUM(trashed_at IS NOT NULL), 0) FROM media";
    // Compares the fast statements with the plain ones on the current content. A fatal failure
    // leaves only this lambda, and the trace text tells which call it was.
    auto agree = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(test::sql_rows(db(), std::string(count_media_sql())), test::sql_rows(db(), plain_counts));
        auto people = list_people(root_, db());
        ASSERT_TRUE(people.ok()) << error_text(people.error());
        EXPECT_EQ(people_rows(people.value()), test::plain_people_rows(db()));
    };
    agree("an empty catalogue");
    add_all();
    // The new faces are chosen so that no earlier count moves. Bob's second face on media 3 must
    // not count that photo twice, media 999 does not exist, and a refused face counts for no one.
    // Person 9 drops out of the list because it has its automatic name and nothing but a refused
    // face; person 7, in the same position, has a real name and stays with 0.
    sql("INSERT INTO face_person (id, name) VALUES (7, 'Rejetée'), (8, 'Perdue'), (9, 'Personne 9');"
        "INSERT INTO face (media_id, person_id, score, embedding, rejected) VALUES "
        "(3, 7, 0.9, zeroblob(8), 1),"    // only a rejected face
        "(3, 9, 0.9, zeroblob(8), 1),"    // the same, of an automatic person
        "(999, 8, 0.9, zeroblob(8), 0),"  // a face whose media row is gone
        "(999, 1, 0.9, zeroblob(8), 0),"
        "(3, 1, 0.8, zeroblob(8), 0),"       // a second face of Bob on one photo
        "(999, NULL, 0.9, zeroblob(8), 0),"  // without a person: media gone,
        "(3, NULL, 0.9, zeroblob(8), 1)");   // and rejected
    agree("the fixture");
    EXPECT_EQ(test::sql_rows(db(), plain_counts), std::vector<std::string>{"7|2|2"});
    // The first row is fixed; the others go by falling count, then by name with ASCII case
    // ignored, then by id. "Émile" comes after "Zoé" because its first byte is above every ASCII
    // letter.
    EXPECT_EQ(
        test::plain_people_rows(db()),
        (std::vector<std::string>{"0|Sans correspondance|0|2", "2|alice|0|2", "4|Alice|0|2", "1|Bob|0|2",
                                  "6|Bob|0|0", "8|Perdue|0|0", "7|Rejetée|0|0", "3|Zoé|1|0", "5|Émile|0|0"}));
}

// The people list is counted once for a state of the catalogue: the views
// that follow run none of its statements until something is written.
TEST_F(ViewsTest, ThePeopleAreCountedAgainOnlyAfterAWrite) {
    add_all();
    std::vector<std::string> ran;
    // SQLite calls this back as each statement starts on the connection, with the statement as the
    // third argument, and sqlite3_sql() gives its text. The callback has no capture, as a C
    // function pointer requires, so the list travels through the context pointer.
    sqlite3_trace_v2(
        db().raw(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            static_cast<std::vector<std::string>*>(context)->push_back(
                sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            return 0;
        },
        &ran);
    // Tells how many different people statements ran since the last call, then empties the record.
    // The texts must match exactly, and a statement that ran twice counts once.
    auto counted = [&] {
        std::set<std::string> statements;
        for (std::string_view sql : people_statements()) {
            if (std::find(ran.begin(), ran.end(), sql) != ran.end()) statements.emplace(sql);
        }
        ran.clear();
        return statements.size();
    };
    // The first view has nothing to reuse and runs all four statements; the two views after it, of
    // different kinds, run none.
    snapshot("library");
    EXPECT_EQ(counted(), 4u);
    EXPECT_EQ(snapshot("inbox").people, snapshot("library").people);
    EXPECT_EQ(counted(), 0u);

    // A rename changes no count, yet the kept list must be dropped, as it holds the names.
    sql("UPDATE face_person SET name = 'Robert' WHERE id = 1");
    EXPECT_EQ(people_rows(snapshot("faces").people), test::plain_people_rows(db()));
    EXPECT_EQ(counted(), 4u);
    snapshot("faces");
    EXPECT_EQ(counted(), 0u);
    // The trace must end here: it points at ran, which is destroyed before the fixture closes the
    // connection.
    sqlite3_trace_v2(db().raw(), 0, nullptr, nullptr);
}

// Whatever writes to the catalogue, and however, the next view counts what
// it wrote; a transaction shows its own writes while it is open and nothing
// of them once rolled back.
TEST_F(ViewsTest, EveryWriteShowsInTheNextPeopleList) {
    add_all();
    // A second connection to the same file, used by the last case for a write that the state's own
    // connection does not make itself.
    auto second = db::open_catalog(db::catalog_path(root_));
    ASSERT_TRUE(second.ok()) << error_text(second.error());
    struct Case {
        const char* what;
        std::function<void()> write;
        bool changes = true;  // the purge takes only trashed media, which no group counts
    };
    // The cases run in this order and build on one another: the last two rename person 20, which
    // the raw SQL case inserts. In the first, face 10 goes to Émile, who rises from 0 to 1, while
    // the free group stays at 2 because media 2 has another free face. Refusing face 1 takes Bob
    // from 2 to 1, and restoring media 7 gives Zoé her one photo.
    const std::vector<Case> cases = {
        {"a face given a person", [&] { sql("UPDATE face SET person_id = 5 WHERE id = 10"); }},
        {"a new face",
         [&] {
             sql("INSERT INTO face (media_id, person_id, score, embedding) VALUES "
                 "(5, 5, 0.9, zeroblob(8))");
         }},
        {"a face refused", [&] { sql("UPDATE face SET rejected = 1 WHERE id = 1"); }},
        {"a person renamed", [&] { sql("UPDATE face_person SET name = 'Aline' WHERE id = 2"); }},
        {"a person hidden", [&] { sql("UPDATE face_person SET hidden = 1 WHERE id = 4"); }},
        {"a photo trashed", [&] { trash(6, "2024-06-12T10:00:00"); }},
        {"a photo restored", [&] { sql("UPDATE media SET trashed_at = NULL WHERE id = 7"); }},
        {"the old trash purged",
         [&] {
             // Media 7 was restored just before, so 6 and 9 are what the trash still holds.
             // Neither counts in a group, hence the false below.
             auto purged = purge_old_trash(root_, db());
             ASSERT_TRUE(purged.ok()) << error_text(purged.error());
             EXPECT_GT(purged.value(), 0u);
         },
         false},
        {"every face deleted at once", [&] { sql("DELETE FROM face"); }},
        {"raw SQL on the handle",
         [&] {
             // Goes straight to the SQLite handle, so a change must be noticed without passing
             // through the methods of db::Connection.
             ASSERT_EQ(sqlite3_exec(db().raw(), "INSERT INTO face_person (id, name) VALUES (20, 'Brut')",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
        {"a released savepoint",
         [&] { sql("SAVEPOINT s; UPDATE face_person SET name = 'Sauvé' WHERE id = 20; RELEASE s"); }},
        {"another connection",
         [&] {
             auto done = second->execute("UPDATE face_person SET name = 'Ailleurs' WHERE id = 20");
             ASSERT_TRUE(done.ok()) << error_text(done.error());
         }},
    };
    // Gives the number that stands for the current state of the catalogue. An error or an absent
    // value fails the test and yields 0.
    auto generation = [&] {
        auto g = db().generation();
        EXPECT_TRUE(g.ok() && g.value().has_value());
        return g.ok() ? g.value().value_or(0) : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asking for the people before the write fills the kept list with the old state; without
        // that, a stale list could not show up afterwards.
        const std::vector<std::string> before = test::plain_people_rows(db());
        EXPECT_EQ(people_rows(snapshot("faces").people), before);
        const std::uint64_t counted_at = generation();
        c.write();
        // Only a difference is asked for, not a larger number. It is also required of the purge,
        // which leaves the people list as it was.
        EXPECT_NE(generation(), counted_at);
        const std::vector<std::string> after = test::plain_people_rows(db());
        if (c.changes) {
            // Guards the test itself: a write that altered nothing would let a stale list pass.
            EXPECT_NE(after, before);
        }
        EXPECT_EQ(people_rows(snapshot("faces").people), after);
    }

    const std::vector<std::string> committed = test::plain_people_rows(db());
    // The transaction stays open after this call, and the views below read through the same
    // connection, so they see the uncommitted name.
    sql("BEGIN; UPDATE face_person SET name = 'Provisoire' WHERE id = 20");
    const std::vector<std::string> open = test::plain_people_rows(db());
    ASSERT_NE(open, committed);
    EXPECT_EQ(people_rows(snapshot("faces").people), open);
    sql("ROLLBACK");
    // The list counted inside the transaction must not outlive the rollback, although the last
    // view had kept it.
    EXPECT_EQ(people_rows(snapshot("faces").people), committed);
}

// The statements every view runs besides its list read indexes that hold all
// they need (or the rows they find by id), never the whole media or face table.
TEST_F(ViewsTest, TheCountsOfEveryViewReadCoveringIndexes) {
    // No media are added: EXPLAIN QUERY PLAN describes how SQLite would read the tables and does
    // not run the statement.
    struct Case {
        std::string_view sql;
        std::vector<std::string> indexes;  // each named in the plan
    };
    std::vector<Case> cases = {
        {count_media_sql(), {"idx_media_library", "idx_media_filed"}},
        {folder_counts_sql(), {"idx_media_filed"}},
    };
    const std::vector<std::string_view> people = people_statements();
    // Fatal, because the four lines below index into the list and rely on its order.
    ASSERT_EQ(people.size(), 4u);
    cases.push_back({people[0], {"idx_media_library"}});      // the live media
    cases.push_back({people[1], {"idx_face_person_media"}});  // the faces without a person
    cases.push_back({people[2], {"idx_face_person_media"}});  // the faces of persons
    cases.push_back({people[3], {"idx_face_person_media"}});  // the persons, some left out by their faces
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql));
        const std::vector<std::string> plan =
            test::sql_rows(db(), "EXPLAIN QUERY PLAN " + std::string(c.sql));
        std::string all;
        for (const std::string& step : plan) {
            all += step + "\n";
            // Only steps that read a table or an index are judged; other lines of a plan, such as
            // one for a temporary B-tree, pass here.
            const bool reads =
                step.find("SCAN ") != std::string::npos || step.find("SEARCH ") != std::string::npos;
            const bool covered = step.find("COVERING INDEX") != std::string::npos ||
                                 step.find("INTEGER PRIMARY KEY") != std::string::npos ||
                                 step.find("SCAN CONSTANT ROW") != std::string::npos ||
                                 step.find("SCAN p") != std::string::npos;  // the persons listed
            EXPECT_TRUE(!reads || covered) << step;
        }
        // The check above would accept any covering index, so the expected ones are also looked up
        // by name in the whole plan.
        for (const std::string& index : c.indexes) EXPECT_NE(all.find(index), std::string::npos) << all;
        // Folders are counted in the index's order, without sorting.
        if (c.sql == folder_counts_sql()) {
            // SQLite names a temporary B-tree in the plan when it has to sort or group by itself.
            EXPECT_EQ(all.find("TEMP B-TREE"), std::string::npos) << all;
        }
    }
}

// ------------------------------------------------------------------- tree

TEST_F(ViewsTest, TreeListsValidFoldersInLowerCaseOrderParentsFirst) {
    add_all();
    // Each row holds path, label, depth and count. The order is that of the lower-case names'
    // bytes: space, a, b, v, then é, which starts above ASCII. "Vacances" counts its own photo and
    // not the one in Italie; the rows of "vacances" have no folder on disk and so add nothing
    // here.
    std::vector<FolderEntry> expected = {
        {" Espace", " Espace", 0, 0},  // listed with its name as found on disk
        {"A", "A", 0, 0},
        {"b", "b", 0, 0},
        {"Vacances", "Vacances", 0, 1},
        {"Vacances/Italie", "Italie", 1, 1},
        {"é", "é", 0, 0},
    };
    EXPECT_EQ(snapshot("faces").folders, expected);

    // Calls the walk from inside the tree, with the path so far and depth 1. A folder missing from
    // the counts gets 0, and a count without a folder, like "b/x", makes no row. Corbeille and "À
    // trier" under Vacances are skipped here as well.
    FolderCounts counts = {{"A", 4}, {"b/x", 2}};
    std::vector<FolderEntry> rows;
    walk_folder_tree(root_ / "Vacances", "Vacances", 1, counts, rows);
    EXPECT_EQ(rows, (std::vector<FolderEntry>{{"Vacances/Italie", "Italie", 1, 0}}));
}

TEST_F(ViewsTest, TreeSkipsFilesAndLinksToFolders) {
    fs::create_directories(root_ / "Vacances" / "Italie");
    // The target has a subfolder, so following the link would add both "Lien" and "Lien/Dedans".
    fs::path outside = test::fresh_dir("outside-folder");
    fs::create_directories(outside / "Dedans");
    test::write_file(root_ / "Vacances" / "photo.jpg", "x");
    test::write_file(root_ / "fichier", "x");
    fs::create_directory_symlink(outside, root_ / "Lien");
    // This link stays inside the library and is still left out: Italie is listed once, under its
    // real place.
    fs::create_directory_symlink(root_ / "Vacances" / "Italie", root_ / "Vacances" / "Raccourci");
    fs::create_symlink(root_ / "fichier", root_ / "Vacances" / "lien.jpg");
    EXPECT_EQ(snapshot("library").folders, (std::vector<FolderEntry>{{"Vacances", "Vacances", 0, 0},
                                                                     {"Vacances/Italie", "Italie", 1, 0}}));
}

TEST_F(ViewsTest, TreeOfALibraryWithoutFoldersIsEmpty) {
    // SetUp has already run ensure_library_layout(), so whatever that creates must not show up as
    // a folder either.
    EXPECT_TRUE(snapshot("library").folders.empty());
}

TEST_F(ViewsTest, TreeSortsAccentedAndCapitalNamesByTheirLowerCase) {
    for (const char* dir : {"Été", "été 2", "Zoo", "ÉCOLE", "zèbre", "Ω", "αβ", "b"})
        fs::create_directories(root_ / fs::u8path(dir));
    std::vector<std::string> names;
    // The label is the last part of the path with its case as on disk; lower case serves only for
    // sorting.
    for (const FolderEntry& f : snapshot("library").folders) names.push_back(f.label);
    // b < zoo < zèbre (0x7A 0x6F < 0x7A 0xC3) < école < été < été 2 < αβ < ω
    EXPECT_EQ(names, (std::vector<std::string>{"b", "Zoo", "zèbre", "ÉCOLE", "Été", "été 2", "αβ", "Ω"}));
}

TEST_F(ViewsTest, TreeNamesThatAreNotUtf8ShowTheReplacementCharacter) {
    // The lone byte E9 is not valid UTF-8 and shows as U+FFFD, written EF BF BD below. Finding
    // "Sous" proves that the walk goes on with the real name on disk, while the path it reports
    // carries the replacement. A hex escape takes every hex digit that follows, so a letter from a
    // to f straight after it would change the byte.
    fs::create_directories(root_ / "caf\xE9" / "Sous");
    EXPECT_EQ(snapshot("library").folders,
              (std::vector<FolderEntry>{{"caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD", 0, 0},
                                        {"caf\xEF\xBF\xBD/Sous", "Sous", 1, 0}}));
}

// A tree deeper than a path can name (4,096 bytes) is listed whole: each
// folder is opened from its parent's handle, never by its full path.
TEST_F(ViewsTest, TreeGoesDeeperThanAPathCanName) {
    const std::string name(80, 'd');      // the longest name the rules allow
    // That makes 4,860 bytes with the separators, beyond the 4,096 limit.
    constexpr std::uint32_t kDepth = 60;  // 60 times 81 bytes
    const fs::path start = fs::current_path();
    fs::current_path(root_);
    std::error_code ec;
    // The folders are made by stepping into each one, since a full path would become too long for
    // the system calls. The loop stops at the first error and leaves it in ec.
    for (std::uint32_t i = 0; i < kDepth && !ec; ++i) {
        fs::create_directory(name, ec);
        if (!ec) fs::current_path(name, ec);
    }
    // Goes back before the fatal check, so that a failure does not leave later tests in another
    // working directory.
    fs::current_path(start);
    ASSERT_FALSE(ec) << ec.message();

    std::vector<FolderEntry> expected;
    std::string path;
    for (std::uint32_t depth = 0; depth < kDepth; ++depth) {
        // Here the path is only a string, so its length does not matter; the depths run from 0 to
        // 59.
        path += (depth == 0 ? "" : "/") + name;
        expected.push_back({path, name, depth, 0});
    }
    const std::vector<FolderEntry> folders = snapshot("library").folders;
    // A tree cut short shows here as two plain numbers, ahead of the long lists.
    EXPECT_EQ(folders.size(), expected.size());
    EXPECT_EQ(folders, expected);
    // The test's own clean-up would not reach so deep.
    EXPECT_TRUE(platform::remove_tree_no_follow(root_, {fs::path(name)}).ok());
}

TEST_F(ViewsTest, UnreadableLibraryFolderGivesAnEmptyTreeNotAnError) {
    add_media();
    fs::path file = test::fresh_dir("elsewhere") / "not-a-folder";
    test::write_file(file, "x");
    // Only the setting changes; the open catalogue stays in state_, so the seven live media are
    // still listed. The lock ends with this statement, before the snapshot is built.
    state_->settings.lock()->libraryPath = file.string();
    Snapshot s = snapshot("library");
    EXPECT_TRUE(s.folders.empty());
    EXPECT_EQ(s.media.size(), 7u);

    std::vector<FolderEntry> rows;
    // A path that does not exist adds no rows, and the caller's list stays as it was.
    walk_folder_tree(root_ / "missing", "", 0, {}, rows);
    EXPECT_TRUE(rows.empty());
}

// ----------------------------------------------------------------- people

TEST_F(ViewsTest, PeopleListTheFreeGroupThenPersonsByCountNameAndId) {
    add_all();
    auto people = list_people(root_, db());
    ASSERT_TRUE(people.ok()) << error_text(people.error());
    // The free group leads whatever its count. Persons follow by falling count, then by name
    // without ASCII case, then by id, which settles both alice (2) before Alice (4) and Bob (1,
    // with 2 photos) before Bob (6, with none).
    std::vector<PersonEntry> expected = {
        {0, "Sans correspondance", 2, false, std::nullopt},  // media 2 (two faces) and 8 (weak)
        {2, "alice", 2, false, std::nullopt},                // media 1 (two faces) and 5
        {4, "Alice", 2, false, std::nullopt},                // same count and name: by id
        {1, "Bob", 2, false, std::nullopt},                  // media 3, 4 (8 is rejected)
        {6, "Bob", 0, false, cover(6)},
        {3, "Zoé", 0, true, cover(3)},         // its only photo is in the trash
        {5, "Émile", 0, false, std::nullopt},  // É is not folded; a directory is no cover
    };
    EXPECT_EQ(people.value(), expected);
    // The list inside a Snapshot must be the same as the one asked for directly, covers included.
    EXPECT_EQ(snapshot("library").people, expected);
}

// An automatic person whose every face is refused for it has nothing left to
// show and is left out (its row keeps the refusals); one without any face, one
// whose only face not refused is on a trashed photo, and a named one, are listed.
TEST_F(ViewsTest, AnAutomaticPersonWhoseEveryFaceIsRefusedIsLeftOut) {
    add_media();
    // Person 2 has no face at all, and person 3 keeps one that is not refused, so both stay
    // although their names are automatic. Persons 4 and 5 have only refused faces but count as
    // named, the latter because of its small first letter.
    sql("INSERT INTO face_person (id, name) VALUES (1, 'Personne 1'), (2, 'Personne 2'), (3, 'Personne 3'), "
        "(4, 'Refusée'), (5, 'personne 5');"
        "INSERT INTO face (media_id, person_id, score, embedding, rejected) VALUES "
        "(1, 1, 0.9, zeroblob(512), 1), (3, 1, 0.9, zeroblob(512), 1),"  // left out
        "(1, 3, 0.9, zeroblob(512), 1), (7, 3, 0.9, zeroblob(512), 0),"  // 7 is in the trash
        "(1, 4, 0.9, zeroblob(512), 1),"
        "(1, 5, 0.9, zeroblob(512), 1)");  // not its default name: named
    auto people = list_people(root_, db());
    ASSERT_TRUE(people.ok()) << error_text(people.error());
    // All counts are 0, person 3's too, as its photo is in the trash. The order therefore comes
    // from the names alone, with case ignored: "personne 5" sits between "Personne 3" and
    // "Refusée".
    EXPECT_EQ(people.value(), (std::vector<PersonEntry>{{0, "Sans correspondance", 0, false, std::nullopt},
                                                        {2, "Personne 2", 0, false, std::nullopt},
                                                        {3, "Personne 3", 0, false, std::nullopt},
                                                        {5, "personne 5", 0, false, std::nullopt},
                                                        {4, "Refusée", 0, false, std::nullopt}}));
}

TEST_F(ViewsTest, PeopleOfAnEmptyCatalogueIsTheFreeGroupAlone) {
    auto people = list_people(root_, db());
    ASSERT_TRUE(people.ok()) << error_text(people.error());
    // The group without a person is listed even when it is empty, so the list never starts with a
    // person.
    EXPECT_EQ(people.value(), (std::vector<PersonEntry>{{0, "Sans correspondance", 0, false, std::nullopt}}));
}

TEST_F(ViewsTest, RestoringAPhotoMakesItCountAgain) {
    add_all();
    sql("UPDATE media SET trashed_at = NULL, trash_rel = NULL WHERE id = 7");
    auto people = list_people(root_, db());
    ASSERT_TRUE(people.ok());
    // With one photo Zoé moves ahead of the second Bob, who has none: index 0 is the free group, 1
    // to 3 are the persons with two photos, and 4 is hers. A hidden person is still listed, with
    // its mark.
    EXPECT_EQ(people.value()[4], (PersonEntry{3, "Zoé", 1, true, cover(3)}));
    EXPECT_EQ(ids(snapshot("person:3").media), (Ids{7}));
}

TEST_F(ViewsTest, SnapshotCopiesSettingsAndFaceCounters) {
    // The expected values are those SetUp() puts in the configuration and in the state's counters.
    Snapshot s = snapshot("faces");
    EXPECT_EQ(s.facesMode, "pause");
    EXPECT_EQ(s.facesDone, 3u);
    EXPECT_EQ(s.facesTotal, 9u);
    EXPECT_TRUE(s.facesRunning);
    EXPECT_FALSE(s.askEmptyFolder);
    EXPECT_EQ(s.backupPath, "/sauvegarde");
    EXPECT_TRUE(s.backupMirror);
    EXPECT_EQ(s.backupAt, "2024-06-01T08:00:00");
}

// --------------------------------------------------------------- failures

TEST_F(ViewsTest, BadKeysFailBeforeAnyLockIsTaken) {
    // Both locks are held here: a refused key must still come back.
    auto settings = state_->settings.lock();
    auto catalog = state_->catalog.lock();
    // Runs on another thread, because this one keeps both locks. The task only collects the texts;
    // the comparison waits until it has ended.
    auto refused = std::async(std::launch::async, [this] {
        std::vector<std::string> texts;
        for (const BadKey& c : bad_keys()) {
            auto built = build_snapshot(*state_, c.key);
            texts.push_back(built.ok() ? "(built)" : error_text(built.error()));
        }
        return texts;
    });
    // A build that waited for one of the locks would not be ready after ten seconds, so it fails
    // here instead of hanging in get().
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::vector<std::string> texts = refused.get();
    // Fatal, as the loop reads both lists by the same index.
    ASSERT_EQ(texts.size(), bad_keys().size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], bad_keys()[i].error) << bad_keys()[i].key;
}

TEST_F(ViewsTest, DatabaseErrorEndsTheSnapshotAndReleasesTheLock) {
    add_all();
    snapshot("library");  // the people counted before the table goes
    // Dropping the table is a write too, so the list counted above no longer stands and the next
    // view has to read the missing table.
    sql("DROP TABLE face");
    auto built = build_snapshot(*state_, "library");
    ASSERT_FALSE(built.ok());
    EXPECT_TRUE(built.error().is_sqlite());
    EXPECT_EQ(error_text(built.error()), "no such table: face");
    // The lock was released: the catalogue can be used again.
    auto counts = count_media(db());
    // The counts read only the media table, so they still work.
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), (ViewCounts{7, 2, 2}));
}

TEST_F(ViewsTest, ColumnOfAnotherTypeFailsTheList) {
    add("a.jpg", "2024-01-01T00:00:00", std::nullopt, true);
    // SQLite lets a BLOB be stored in a TEXT column without converting it, so the wrong type comes
    // to light only when the row is read.
    sql("UPDATE media SET name = x'00ff' WHERE id = 1");
    auto listed = list_view_media(db(), View::inbox());
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.error().is_sqlite());
    // Columns are numbered from 0, so the name, right after the id, is column 1.
    EXPECT_EQ(error_text(listed.error()), "column 1 (name) holds BLOB where TEXT was expected");
}

TEST_F(ViewsTest, RowReaderStopsWhenTheRowsAreExhausted) {
    add("a.jpg", "2024-01-01T00:00:00", "Vacances", false);
    // The reader takes its six columns by position. The date taken is selected twice because it
    // also serves as the grouping date outside the trash.
    auto rows = db().prepare("SELECT id, name, kind, taken_at, taken_at, folder FROM media");
    ASSERT_TRUE(rows.ok());
    auto first = media_item_from_row(rows.value());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(),
              (MediaItem{1, "a.jpg", "photo", "2024-01-01T00:00:00", "2024-01-01T00:00:00", "Vacances"}));
    // The reader steps the statement itself. After the one row it gives success with no item, so
    // the end of the list can be told from an error.
    auto second = media_item_from_row(rows.value());
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value().has_value());
}

TEST_F(ViewsTest, HandleReachesTheRegisteredState) {
    add_media();
    auto shared = std::make_shared<platform::AppShared>();
    platform::AppHandle app(shared);
    AppConfig config;
    config.libraryPath = root_.string();
    auto opened = db::open_catalog(db::catalog_path(root_));
    ASSERT_TRUE(opened.ok());
    // The handle gets a state of its own, with a second connection to the same file. The media
    // were added through the fixture's connection, so the view below shows that the registered
    // state reads what is stored on disk.
    ASSERT_TRUE(app.manage(std::make_shared<AppState>(config, std::move(opened).release_value())));
    auto built = build_snapshot(app, "trash");
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    EXPECT_EQ(ids(built.value().media), (Ids{9, 7}));
    EXPECT_EQ(built.value().view, "trash");
}

}  // namespace
}  // namespace mirelda
