/*
 * Runs the trash operations on a library made of a folder tree under root and an SQLite catalogue
 * in db, then compares the catalogue rows and the files on disk with what is expected. A live item
 * that is trashed moves to a folder named after its id under .mirelda/corbeille, while its row
 * keeps the former place in trash_rel; from there it is either restored or deleted for ever. The
 * operations take a list of ids and return how many items they changed, or an error. Many tests
 * make an operation fail on purpose, since row and file must then still agree.
 */
#include "core/files/trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/files/item_task.h"
#include "core/tasks.h"
#include "core/time_text.h"
#include "library_fixture.h"
#include "platform/local_time.h"
#include "support/small_disk.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The library itself (root, db and the helpers that add items or list rows and files) comes from
// the base class. GoogleTest builds a new fixture object for each test, so no test depends on what
// another left behind.
class Trash : public test::LibraryTest {
  protected:
    // Trashes through the operation and checks it counted one item.
    void trash(std::int64_t id) {
        // The ASSERT macros need a function returning void, so the result is checked here instead
        // of being handed back. A failure leaves this helper alone: the calling test carries on
        // after it.
        auto n = move_to_trash(root, db, {id});
        ASSERT_TRUE(n.ok()) << error_text(n.error());
        ASSERT_EQ(n.value(), 1u);
    }
};

TEST_F(Trash, TrashingMovesTheFileIntoItsOwnFolderAndMarksTheRow) {
    std::int64_t plage = add_inbox("plage.jpg");
    std::int64_t mer = add_in("Vacances/Italie", "mer.jpg");
    const std::int64_t before = platform::unix_seconds_now();
    // The unknown id 4242 and the second mention of plage are passed over without an error, so
    // four ids give a count of 2.
    auto n = move_to_trash(root, db, {plage, 4242, mer, plage});
    const std::int64_t after = platform::unix_seconds_now();
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    // A row reads id, name, path, folder, inbox flag, T when trashed, and former place. Trashing
    // changes the path, clears the inbox flag and fills the last two, but keeps the folder column,
    // as for mer.jpg.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{
                  fmt::format("{0}|plage.jpg|.mirelda/corbeille/{0}/plage.jpg||0|T|À trier/plage.jpg", plage),
                  fmt::format("{0}|mer.jpg|.mirelda/corbeille/{0}/mer.jpg|Vacances/Italie|0|T|"
                              "Vacances/Italie/mer.jpg",
                              mer),
              }));
    // Folders are listed with a slash at the end, files as path=content. Vacances/Italie stays
    // although its one file has left: trashing does not tidy away the folder it empties.
    EXPECT_EQ(files(),
              (std::vector<std::string>{
                  fmt::format(".mirelda/corbeille/{}/", plage),
                  fmt::format(".mirelda/corbeille/{}/plage.jpg=contenu de À trier/plage.jpg", plage),
                  fmt::format(".mirelda/corbeille/{}/", mer),
                  fmt::format(".mirelda/corbeille/{}/mer.jpg=contenu de Vacances/Italie/mer.jpg", mer),
                  "Vacances/",
                  "Vacances/Italie/",
              }));
    // The date of trashing is the local date-time of now.
    auto at = test::sql_rows(db, fmt::format("SELECT trashed_at FROM media WHERE id = {}", plage));
    ASSERT_EQ(at.size(), 1u);
    EXPECT_TRUE(std::regex_match(at[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << at[0];
    std::vector<std::string> seconds_of_the_call;
    // The clock may tick during the call, so each second from before to after is accepted. With
    // before = 100 and after = 102, three texts are candidates.
    for (std::int64_t s = before; s <= after; ++s) {
        seconds_of_the_call.push_back(date_time_text(platform::local_from_unix(s)));
    }
    EXPECT_NE(std::find(seconds_of_the_call.begin(), seconds_of_the_call.end(), at[0]),
              seconds_of_the_call.end())
        << at[0] << " is not a second from " << seconds_of_the_call.front() << " to "
        << seconds_of_the_call.back();
}

// The state that a move leaves when it was done but not recorded: the file is gone from its place
// and lies in the trash folder. The text of the copy differs from that of the original, which
// shows that the copy found there is the one kept.
TEST_F(Trash, MissingFileWithItsTrashCopyIsMarkedWithoutAMove) {
    std::int64_t a = add_inbox("a.jpg");
    test::write_file(root / fmt::format(".mirelda/corbeille/{}/a.jpg", a), "copie dans la corbeille");
    fs::remove(root / "À trier/a.jpg");
    trash(a);
    EXPECT_EQ(row(a), fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg||0|T|À trier/a.jpg", a));
    EXPECT_EQ(
        files_below(".mirelda/corbeille/"),
        (std::vector<std::string>{fmt::format(".mirelda/corbeille/{}/a.jpg=copie dans la corbeille", a)}));
}

TEST_F(Trash, FailuresNameTheItemAndLeaveItLive) {
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    std::int64_t c = add_inbox("c.jpg");
    fs::remove(root / "À trier/b.jpg");
    // Items are handled in the order given and the first failure ends the call. What was done
    // before it is not undone: a is trashed, b fails, and c is never reached, though its file is
    // there.
    auto n = move_to_trash(root, db, {a, b, c});
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(error_text(n.error()), "Fichier introuvable : b.jpg");
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg||0|T|À trier/a.jpg", a),
                          fmt::format("{}|b.jpg|À trier/b.jpg||1||", b),
                          fmt::format("{}|c.jpg|À trier/c.jpg||1||", c),
                      }));
    // The trash folder of the missing item was made first and stays, empty.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           fmt::format(".mirelda/corbeille/{}/", a),
                           fmt::format(".mirelda/corbeille/{}/a.jpg=contenu de À trier/a.jpg", a),
                           fmt::format(".mirelda/corbeille/{}/", b),
                           "À trier/c.jpg=contenu de À trier/c.jpg",
                       }));
}

TEST_F(Trash, TrashFolderThatIsAFileFailsAndKeepsTheFile) {
    std::int64_t a = add_inbox("a.jpg");
    // The folder has to go first, so that a plain file can take its name. No folder for the item
    // can then be made beneath it, and the failure comes before the item's own file is touched.
    fs::remove_all(root / ".mirelda/corbeille");
    test::write_file(root / ".mirelda/corbeille", "pas un dossier");
    auto n = move_to_trash(root, db, {a});
    ASSERT_FALSE(n.ok());
    EXPECT_TRUE(n.error().is_io());
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|À trier/a.jpg||1||", a));
    EXPECT_EQ(test::read_file(root / "À trier/a.jpg"), "contenu de À trier/a.jpg");
}

TEST_F(Trash, RestoreBringsItemsBackWhereTheyLay) {
    struct Case {
        const char* what;
        std::string origin;
        std::optional<std::string> folder;  // the folder column while trashed
        std::vector<std::string> before;    // files made before the restore
        bool file_in_trash;
        std::string row;  // the row after, "{}" for the id
        std::vector<std::string> files;
    };
    // A taken name gets a number before its extension, in the name column as well as in the path.
    // A folder that no longer exists is made again. An item whose file has vanished still gets its
    // row back and counts as restored, so that it does not stay stuck in the trash.
    const Case cases[] = {
        {"into the inbox",
         "À trier/plage.jpg",
         std::nullopt,
         {},
         true,
         "{}|plage.jpg|À trier/plage.jpg||1||",
         {"À trier/plage.jpg=trashed"}},
        {"former name taken",
         "À trier/plage.jpg",
         std::nullopt,
         {"À trier/plage.jpg"},
         true,
         "{}|plage-2.jpg|À trier/plage-2.jpg||1||",
         {"À trier/plage-2.jpg=trashed", "À trier/plage.jpg=autre"}},
        {"former folder deleted meanwhile",
         "Vacances/Italie/plage.jpg",
         std::string("Vacances/Italie"),
         {},
         true,
         "{}|plage.jpg|Vacances/Italie/plage.jpg|Vacances/Italie|0||",
         {"Vacances/", "Vacances/Italie/", "Vacances/Italie/plage.jpg=trashed"}},
        {"file gone from the trash",
         "Vacances/plage.jpg",
         std::string("Vacances"),
         {},
         false,
         "{}|plage.jpg|Vacances/plage.jpg|Vacances|0||",
         {"Vacances/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp is run again by hand for each case, because the checks below compare the whole
        // list of rows and files and expect this case's item alone.
        SetUp();
        std::int64_t id = add_trashed("plage.jpg", c.origin, c.folder);
        // The content is replaced so that the restored file can be told from the one already in
        // its place, which holds "autre".
        test::write_file(root / fmt::format(".mirelda/corbeille/{}/plage.jpg", id), "trashed");
        if (!c.file_in_trash) fs::remove(root / fmt::format(".mirelda/corbeille/{}/plage.jpg", id));
        for (const std::string& f : c.before) test::write_file(root / f, "autre");
        auto n = restore_trashed_media(root, db, {id});
        ASSERT_TRUE(n.ok()) << error_text(n.error());
        EXPECT_EQ(n.value(), 1u);
        // The expected row is a format string read from the table, so it cannot be checked at
        // compile time; fmt::runtime says so to the library.
        EXPECT_EQ(rows(), std::vector<std::string>{fmt::format(fmt::runtime(c.row), id)});
        // No list of expected files names a trash folder: the item's folder is removed by the
        // restore, even where it held no file.
        EXPECT_EQ(files(), c.files);
    }
}

// Restored together, two items that lay at one place take names of their
// own, in their order, as when they came back one after the other.
TEST_F(Trash, ItemsFromOnePlaceRestoredTogetherTakeNamesOfTheirOwn) {
    const std::int64_t first = add_trashed("plage.jpg", "Vacances/plage.jpg", std::string("Vacances"));
    const std::int64_t second = add_trashed("plage.jpg", "Vacances/plage.jpg", std::string("Vacances"));
    // The order of the list decides, not the id: second is named first and keeps plage.jpg, then
    // first finds the name taken and becomes plage-2.jpg. The rows below are listed by id, hence
    // the numbered name at the top.
    auto restored = restore_trashed_media(root, db, {second, first});
    ASSERT_TRUE(restored.ok()) << error_text(restored.error());
    EXPECT_EQ(restored.value(), 2u);
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|plage-2.jpg|Vacances/plage-2.jpg|Vacances|0||", first),
                          fmt::format("{}|plage.jpg|Vacances/plage.jpg|Vacances|0||", second),
                      }));
    // Both files hold the same text, so the contents cannot tell which item got which name; the
    // rows above do that.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "Vacances/", "Vacances/plage-2.jpg=contenu de .mirelda/corbeille/tmp/plage.jpg",
                           "Vacances/plage.jpg=contenu de .mirelda/corbeille/tmp/plage.jpg"}));
}

TEST_F(Trash, TrashThenRestoreIsARoundTrip) {
    std::int64_t plage = add_inbox("plage.jpg");
    std::int64_t mer = add_in("Vacances", "mer.jpg");
    const auto rows_before = rows();
    const auto files_before = files();
    trash(plage);
    trash(mer);
    // The unknown id is skipped here too, and the items come back in another order than they were
    // trashed in, which must make no difference to the result.
    auto n = restore_trashed_media(root, db, {4242, mer, plage});
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(files(), files_before);  // the trash folders are gone too
    // Live items are not restored again.
    n = restore_trashed_media(root, db, {plage});
    ASSERT_TRUE(n.ok());
    // An item that is not in the trash is no error, it just does not count.
    EXPECT_EQ(n.value(), 0u);
}

// The destination is judged before anything moves: a refused item stays in
// the trash whole (file and row), and no folder is made for it.
TEST_F(Trash, RefusedRestoreLeavesTheItemWholeInTheTrash) {
    struct Case {
        const char* what;
        const char* origin;  // NULL: no trash_rel
        const char* error;
    };
    // With no trash_rel, the destination is taken from the current path, which lies in .mirelda
    // and is therefore refused as reserved. The inbox accepts files directly in it, as the
    // restores above show, but no folder inside it.
    const Case cases[] = {
        {"lay directly in the root", "plage.jpg", "Emplacement d'origine inconnu."},
        {"the root itself", "", "Emplacement d'origine inconnu."},
        {"only slashes", "//", "Emplacement d'origine inconnu."},
        {"a folder inside the inbox", "À trier/Fête/plage.jpg", "Ce nom est réservé."},
        {"no trash_rel: its place in the trash", nullptr, "Ce nom est réservé."},
        {"the data folder", ".mirelda/thumbs/plage.jpg", "Ce nom est réservé."},
        {"another trash folder", ".mirelda/corbeille/99/plage.jpg", "Ce nom est réservé."},
        {"out of the library", "../../dehors/plage.jpg", "Chemin invalide."},
        {"a forbidden folder name", "Va:cances/plage.jpg", "Le nom contient un caractère interdit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::int64_t id = add_trashed("plage.jpg", "x");
        if (c.origin) {
            // The UPDATE needs no WHERE, since the library was set up anew and holds this one
            // item.
            auto st = db.prepare("UPDATE media SET trash_rel = ?1");
            ASSERT_TRUE(st.ok());
            ASSERT_TRUE(st->bind(1, std::string_view(c.origin)).ok());
            ASSERT_TRUE(st->run().ok());
        } else {
            sql("UPDATE media SET trash_rel = NULL");
        }
        const auto rows_before = rows();
        const auto files_before = files();
        auto n = restore_trashed_media(root, db, {id});
        ASSERT_FALSE(n.ok());
        EXPECT_EQ(error_text(n.error()), c.error);
        EXPECT_EQ(rows(), rows_before);
        EXPECT_EQ(files(), files_before);
        // From root, "../../dehors" leads two levels up. The level between is looked at as well,
        // in case a folder was made while the path was only partly climbed.
        EXPECT_FALSE(fs::exists(root.parent_path() / "dehors"));
        EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "dehors"));
    }
}

TEST_F(Trash, RestoreIntoAFolderBlockedByAFileFailsAndKeepsTheItem) {
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg");
    std::int64_t b = add_trashed("b.jpg", "Vacances/b.jpg", std::string("Vacances"));
    test::write_file(root / "Vacances", "un fichier");
    // The item before the failure keeps its restored state, as when trashing: a is back in the
    // inbox. For b, the folder Vacances cannot be made because a file has that name, and both its
    // row and its trashed file stay as they were.
    auto n = restore_trashed_media(root, db, {a, b});
    ASSERT_FALSE(n.ok());
    EXPECT_TRUE(n.error().is_io());
    EXPECT_EQ(rows(),
              (std::vector<std::string>{
                  fmt::format("{}|a.jpg|À trier/a.jpg||1||", a),
                  fmt::format("{0}|b.jpg|.mirelda/corbeille/{0}/b.jpg|Vacances|0|T|Vacances/b.jpg", b),
              }));
    // The list is in byte order, so "À trier" comes after "Vacances": the accented letter begins
    // with a byte above the ASCII letters.
    EXPECT_EQ(files(),
              (std::vector<std::string>{
                  fmt::format(".mirelda/corbeille/{}/", b),
                  fmt::format(".mirelda/corbeille/{}/b.jpg=contenu de .mirelda/corbeille/tmp/b.jpg", b),
                  "Vacances=un fichier",
                  "À trier/a.jpg=contenu de .mirelda/corbeille/tmp/a.jpg",
              }));
}

TEST_F(Trash, DeletingForEverRemovesFileFoldersImagesRowAndFaces) {
    std::int64_t gone = add_trashed("a.jpg", "À trier/a.jpg");
    std::int64_t live = add_inbox("b.jpg");
    std::int64_t missing = add_trashed("c.jpg", "À trier/c.jpg");
    // With its file already gone, the item must still be deletable; it is counted like the other
    // one.
    fs::remove(root / fmt::format(".mirelda/corbeille/{}/c.jpg", missing));
    for (std::int64_t id : {gone, live, missing}) {
        test::write_file(thumb_path(root, id), "vignette");
        test::write_file(preview_path(root, id), "aperçu");
    }
    // Alice has a face in the deleted item alone, while Bob has one there and one in the live
    // item. Deleting must therefore remove Alice, and take just one of Bob's two faces.
    sql("INSERT INTO face_person (id, name) VALUES (1, 'Alice'), (2, 'Bob')");
    sql(
        fmt::format("INSERT INTO face (media_id, person_id, score, embedding) VALUES "
                    "({0}, 1, 0.9, x'00'), ({1}, 2, 0.9, x'00'), ({0}, 2, 0.8, x'00')",
                    gone, live));

    // The live item is named in the list but skipped: this operation touches nothing outside the
    // trash. Of the four ids, gone and missing count.
    auto n = delete_trashed_media(root, db, {live, gone, 4242, missing});
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|b.jpg|À trier/b.jpg||1||", live)}));
    EXPECT_EQ(test::sql_rows(db, "SELECT media_id, person_id FROM face"),
              (std::vector<std::string>{fmt::format("{}|2", live)}));
    EXPECT_EQ(test::sql_rows(db, "SELECT id, name FROM face_person"), (std::vector<std::string>{"2|Bob"}));
    EXPECT_EQ(files(), (std::vector<std::string>{
                           fmt::format(".mirelda/previews/{}-full.jpg=aperçu", live),
                           fmt::format(".mirelda/thumbs/{}.jpg=vignette", live),
                           "À trier/b.jpg=contenu de À trier/b.jpg",
                       }));
}

// On a disk so full that the catalogue cannot log a single change, deleting
// for ever still works: the trashed files are removed first, which makes the
// room the deletion of their rows needs.  Items that are not asked for stay
// whole, live ones and trashed ones alike.
TEST_F(Trash, DeletingForEverWorksOnAFullDisk) {
    // A disk of 6 MiB, small enough to be filled quickly. Where it cannot be mounted the test is
    // skipped, not failed.
    test::SmallDisk disk(6 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    library_at(disk.path() / "Photos");
    // Each trashed file takes 300 KiB, so removing the three of them frees about 900 KiB, the room
    // the catalogue then has for its log.
    const std::string big = test::pattern_bytes(300 << 10, 7);
    std::vector<std::int64_t> gone;
    for (int i = 0; i < 3; ++i) {
        const std::string name = fmt::format("g{}.jpg", i);
        gone.push_back(add_trashed(name, "À trier/" + name));
        test::write_file(root / fmt::format(".mirelda/corbeille/{}/{}", gone.back(), name), big);
    }
    const std::int64_t kept = add_trashed("k.jpg", "À trier/k.jpg");
    const std::int64_t live = add_inbox("l.jpg");
    // Reopened as at a start, so that nothing of the write-ahead log is there to reuse.
    library_at(root);
    disk.fill();
    // No room for the catalogue's log of any change.
    ASSERT_FALSE(db.execute_batch("UPDATE media SET bytes = bytes + 1").ok());

    auto n = delete_trashed_media(root, db, gone);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 3u);
    // Room is made only after the deletion, so that the operation had nothing but the space it
    // freed itself.
    disk.make_room();
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|k.jpg|.mirelda/corbeille/{}/k.jpg||0|T|À trier/k.jpg", kept, kept),
                          fmt::format("{}|l.jpg|À trier/l.jpg||1||", live)}));
    EXPECT_EQ(files(),
              (std::vector<std::string>{
                  fmt::format(".mirelda/corbeille/{}/", kept),
                  fmt::format(".mirelda/corbeille/{0}/k.jpg=contenu de .mirelda/corbeille/tmp/k.jpg", kept),
                  "À trier/l.jpg=contenu de À trier/l.jpg"}));
}

TEST_F(Trash, DuplicateCopiesInTheirOwnTrashFolderLeaveThatFolderBehind) {
    // Placed by hand because add_trashed uses the folder named after the id. The row becomes a
    // trashed one by the UPDATE that follows.
    std::int64_t id = add(".mirelda/corbeille/doublon-7/a.jpg", std::nullopt, false);
    sql(fmt::format(
        "UPDATE media SET trashed_at = '2024-01-01T00:00:00', trash_rel = 'Vacances/a.jpg' WHERE id = {}",
        id));
    auto n = delete_trashed_media(root, db, {id});
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 1u);
    EXPECT_TRUE(rows().empty());
    // The file is removed, but its folder is not the item's own by name and stays, even when
    // empty.
    EXPECT_EQ(files(), (std::vector<std::string>{".mirelda/corbeille/doublon-7/"}));
}

TEST_F(Trash, TrashListIsNewestFirstThenByIdDescending) {
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg", std::nullopt, "2024-01-01T00:00:00");
    std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg", std::nullopt, "2024-03-01T00:00:00");
    std::int64_t c = add_trashed("c.jpg", "À trier/c.jpg", std::nullopt, "2024-01-01T00:00:00");
    add_inbox("d.jpg");
    auto ids = trashed_media_ids(db);
    ASSERT_TRUE(ids.ok());
    // a and c were trashed at the same second, so the greater id, that of c, comes first. The live
    // item d is not listed.
    EXPECT_EQ(ids.value(), (std::vector<std::int64_t>{b, c, a}));
}

TEST_F(Trash, PurgeDeletesWhatWasTrashedMoreThanThirtyDaysAgo) {
    const std::int64_t now = 1'717'236'000;  // 2024-06-01T10:00:00 UTC (the tests run with TZ=UTC)
    // Gives the text stored in trashed_at for a moment so many seconds before now, in local time
    // like the dates the application writes.
    auto at = [&](std::int64_t seconds_ago) {
        return date_time_text(platform::local_from_unix(now - seconds_ago));
    };
    const std::int64_t day = 86'400;
    std::int64_t old31 = add_trashed("a.jpg", "À trier/a.jpg", std::nullopt, at(31 * day));
    // The limit is strict: an item aged exactly kTrashPurgeAgeSeconds stays, and one a single
    // second older goes.
    std::int64_t just_past =
        add_trashed("b.jpg", "À trier/b.jpg", std::nullopt, at(kTrashPurgeAgeSeconds + 1));
    std::int64_t at_cutoff = add_trashed("c.jpg", "À trier/c.jpg", std::nullopt, at(kTrashPurgeAgeSeconds));
    std::int64_t young = add_trashed("d.jpg", "À trier/d.jpg", std::nullopt, at(29 * day));
    std::int64_t live = add_inbox("e.jpg");
    // Fixes the constant at thirty days in a readable form: 30 × 86400 seconds before the 1st of
    // June at 10:00 is the 2nd of May at 10:00.
    EXPECT_EQ(at(kTrashPurgeAgeSeconds), "2024-05-02T10:00:00");

    auto n = purge_old_trash(root, db, now);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    EXPECT_EQ(
        test::sql_rows(db, "SELECT id FROM media ORDER BY id"),
        (std::vector<std::string>{std::to_string(at_cutoff), std::to_string(young), std::to_string(live)}));
    for (std::int64_t id : {old31, just_past})
        EXPECT_FALSE(fs::exists(root / ".mirelda/corbeille" / std::to_string(id)));
    for (std::int64_t id : {at_cutoff, young})
        EXPECT_TRUE(fs::exists(root / ".mirelda/corbeille" / std::to_string(id)));

    // Against the clock: the items of 2024 go, one trashed just now stays.
    std::int64_t fresh = add_trashed("f.jpg", "À trier/f.jpg", std::nullopt, now_text());
    // Without a third argument the current time is used. The two items spared above, at_cutoff and
    // young, are by now past the limit, which gives the count of 2.
    n = purge_old_trash(root, db);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    EXPECT_EQ(test::sql_rows(db, "SELECT id FROM media ORDER BY id"),
              (std::vector<std::string>{std::to_string(live), std::to_string(fresh)}));
}

TEST_F(Trash, DeletingManyItemsForEverGivesTheSameResultBatchAfterBatch) {
    // More than two of the transactions the rows are deleted in.
    constexpr int kItems = 1001;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kItems; ++i) {
        std::int64_t id = add_trashed(fmt::format("{}.jpg", i), fmt::format("À trier/{}.jpg", i));
        test::write_file(thumb_path(root, id), "vignette");
        ids.push_back(id);
    }
    std::int64_t live = add_inbox("vivant.jpg");
    sql("INSERT INTO face_person (id, name) VALUES (1, 'Alice'), (2, 'Bob')");
    // One face of Alice for each trashed item and one of Bob for the live item. Alice loses her
    // last face only with the last of the items, so she must survive until then and be gone at the
    // end.
    sql(
        fmt::format("INSERT INTO face (media_id, person_id, score, embedding) "
                    "SELECT id, 1, 0.9, x'00' FROM media WHERE id <> {0} UNION ALL SELECT {0}, 2, 0.9, x'00'",
                    live));

    auto n = delete_trashed_media(root, db, ids);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), static_cast<std::uint32_t>(kItems));
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|vivant.jpg|À trier/vivant.jpg||1||", live)}));
    EXPECT_EQ(test::sql_rows(db, "SELECT media_id, person_id FROM face"),
              (std::vector<std::string>{fmt::format("{}|2", live)}));
    EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_person"), (std::vector<std::string>{"Bob"}));
    // One comparison covers all the items: a trash folder or a thumbnail forgotten at the edge
    // between two batches would appear in this list.
    EXPECT_EQ(files(), (std::vector<std::string>{"À trier/vivant.jpg=contenu de À trier/vivant.jpg"}));
}

// A catalogue failure while items are deleted for ever: the items before it
// are gone whole, the failing one and those after it stay whole (row, file,
// thumbnail, faces), and the error is returned.
TEST_F(Trash, AFailedDeletionLeavesTheItemWhole) {
    struct Case {
        const char* what;
        const char* trigger;  // makes the deletion of the second item fail
    };
    // Each trigger picks out b, the first by the name of its row and the second by the score 0.5
    // that no other face has. RAISE(ABORT) carries the text of a full disk but gives SQLite's code
    // for a constraint failure, so this is not the situation of the full-disk test, where files go
    // first. TEMP keeps the trigger out of the catalogue file.
    const Case cases[] = {
        {"its row cannot be deleted",
         "CREATE TEMP TRIGGER fail BEFORE DELETE ON media WHEN old.name = 'b.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"},
        {"its faces cannot be deleted",
         "CREATE TEMP TRIGGER fail BEFORE DELETE ON face WHEN old.score = 0.5 "
         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, as b and d are still there with their faces, trash
        // folders and thumbnails. This works because the trigger has been dropped by then; it
        // would block these deletions too.
        sql("DELETE FROM media; DELETE FROM face; DELETE FROM face_person");
        fs::remove_all(root / ".mirelda/corbeille");
        fs::remove_all(root / ".mirelda/thumbs");
        std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg");
        std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg");
        std::int64_t d = add_trashed("d.jpg", "À trier/d.jpg");
        for (std::int64_t id : {a, b, d}) test::write_file(thumb_path(root, id), "vignette");
        sql("INSERT INTO face_person (id, name) VALUES (1, 'Alice'), (2, 'Bob')");
        sql(
            fmt::format("INSERT INTO face (media_id, person_id, score, embedding) VALUES "
                        "({}, 1, 0.9, x'00'), ({}, 2, 0.5, x'00'), ({}, 2, 0.9, x'00')",
                        a, b, d));
        // Created after the items, so that it acts on the operation under test alone.
        sql(c.trigger);

        auto n = delete_trashed_media(root, db, {a, b, d});
        // Dropped before the checks, since the next case creates a trigger of the same name.
        sql("DROP TRIGGER fail");
        ASSERT_FALSE(n.ok());
        EXPECT_EQ(error_text(n.error()), "database or disk is full");
        EXPECT_EQ(test::sql_rows(db, "SELECT name FROM media ORDER BY id"),
                  (std::vector<std::string>{"b.jpg", "d.jpg"}));
        EXPECT_EQ(test::sql_rows(db, "SELECT media_id, person_id FROM face ORDER BY id"),
                  (std::vector<std::string>{fmt::format("{}|2", b), fmt::format("{}|2", d)}));
        // Alice disappears along with a although the call failed: the part that was done includes
        // the removal of persons left without faces. Bob still has the faces of b and d.
        EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_person"), (std::vector<std::string>{"Bob"}));
        EXPECT_EQ(files(),
                  (std::vector<std::string>{
                      fmt::format(".mirelda/corbeille/{}/", b),
                      fmt::format(".mirelda/corbeille/{}/b.jpg=contenu de .mirelda/corbeille/tmp/b.jpg", b),
                      fmt::format(".mirelda/corbeille/{}/", d),
                      fmt::format(".mirelda/corbeille/{}/d.jpg=contenu de .mirelda/corbeille/tmp/d.jpg", d),
                      fmt::format(".mirelda/thumbs/{}.jpg=vignette", b),
                      fmt::format(".mirelda/thumbs/{}.jpg=vignette", d),
                  }));
    }
}

// When the rows of a batch cannot be committed, no item of it loses its files.
TEST_F(Trash, ABatchThatCannotBeCommittedKeepsEveryItemWhole) {
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg");
    std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg");
    // A reference checked only at the commit.
    sql("CREATE TABLE reference_to_b (media_id INTEGER REFERENCES media(id) DEFERRABLE INITIALLY DEFERRED)");
    // The row refers to b alone, yet a is kept as well, since both are deleted in one transaction.
    // Deleting b passes, as the reference is deferred, and the COMMIT is what fails.
    sql(fmt::format("INSERT INTO reference_to_b VALUES ({})", b));
    sql("PRAGMA foreign_keys = ON");
    const auto rows_before = rows();
    const auto files_before = files();

    auto n = delete_trashed_media(root, db, {a, b});
    sql("PRAGMA foreign_keys = OFF");
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(error_text(n.error()), "FOREIGN KEY constraint failed");
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(files(), files_before);
    // Nothing is left half-open: the next deletion works.
    sql("DROP TABLE reference_to_b");
    // After a COMMIT refused for a deferred reference, SQLite leaves the transaction open. It has
    // to be rolled back by the operation, or this second call could not begin one of its own.
    n = delete_trashed_media(root, db, {a, b});
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 2u);
    EXPECT_TRUE(rows().empty());
}

// The purge removes the persons left without faces once per batch: the
// persons left are those that deleting its items one at a time, each with
// delete_media_row, leaves (on a copy of the same catalogue).
TEST_F(Trash, PurgeLeavesThePersonsThatDeletingItsItemsOneByOneLeaves) {
    const std::int64_t now = 1'717'236'000;  // 2024-06-01T10:00:00 UTC
    // Forty days is past the limit of thirty and ten days is within it, so a, b and c are purged
    // and young is not.
    const std::string expired = date_time_text(platform::local_from_unix(now - 40 * 86'400));
    const std::string recent = date_time_text(platform::local_from_unix(now - 10 * 86'400));
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg", std::nullopt, expired);
    std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg", std::nullopt, expired);
    std::int64_t c = add_trashed("c.jpg", "À trier/c.jpg", std::nullopt, expired);
    std::int64_t young = add_trashed("d.jpg", "À trier/d.jpg", std::nullopt, recent);
    std::int64_t live = add_inbox("e.jpg");
    sql("INSERT INTO face_person (id, name) VALUES (1, 'Ana'), (2, 'Ben'), (3, 'Cléo'), (4, 'Dora'), "
        "(5, 'Eli'), (6, 'Fay')");
    sql(fmt::format(
        "INSERT INTO face (media_id, person_id, score, embedding, rejected) VALUES "
        "({a}, 1, 0.9, x'00', 0), ({b}, 1, 0.9, x'00', 0),"     // Ana: only expired items
        "({a}, 2, 0.9, x'00', 0), ({live}, 2, 0.9, x'00', 0),"  // Ben: an expired item and a live one
        "({young}, 3, 0.9, x'00', 0),"                          // Cléo: a recent trashed item
        // Dora has no face at all, before the purge already.
        "({c}, 5, 0.9, x'00', 0), ({b}, NULL, 0.9, x'00', 0),"  // Eli: only an expired item
        "({c}, 6, 0.9, x'00', 1), ({live}, 6, 0.4, x'00', 1)",  // Fay: rejected faces only
        fmt::arg("a", a), fmt::arg("b", b), fmt::arg("c", c), fmt::arg("young", young),
        fmt::arg("live", live)));
    const fs::path copy = root.parent_path() / "copie.sqlite";
    // The copy must be made before the purge, so that both ways of deleting start from the same
    // rows. VACUUM INTO writes a complete database to the new file.
    sql("VACUUM INTO '" + copy.string() + "'");

    auto n = purge_old_trash(root, db, now);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 3u);
    const std::vector<std::string> persons =
        test::sql_rows(db, "SELECT id, name FROM face_person ORDER BY id");
    // Ana and Eli lose their last faces and go. Dora, who had none to begin with, goes too, as the
    // clean-up looks at the whole table of persons. Fay stays through her face in the live item: a
    // rejected face still counts as one.
    EXPECT_EQ(persons, (std::vector<std::string>{"2|Ben", "3|Cléo", "6|Fay"}));
    const char* kFaces = "SELECT media_id, person_id, rejected FROM face ORDER BY id";
    const std::vector<std::string> faces = test::sql_rows(db, kFaces);
    EXPECT_EQ(faces, (std::vector<std::string>{fmt::format("{}|2|0", live), fmt::format("{}|3|0", young),
                                               fmt::format("{}|6|1", live)}));

    auto opened = db::open_catalog(copy);
    ASSERT_TRUE(opened.ok()) << error_text(opened.error());
    db::Connection one_by_one = std::move(opened).release_value();
    // Here the clean-up runs after each single row. Ana still has a face in b when a is deleted
    // and goes only with b, but the end result must match the purge.
    for (std::int64_t id : {a, b, c}) ASSERT_TRUE(delete_media_row(one_by_one, id).ok());
    EXPECT_EQ(test::sql_rows(one_by_one, "SELECT id, name FROM face_person ORDER BY id"), persons);
    EXPECT_EQ(test::sql_rows(one_by_one, kFaces), faces);

    // A purge with nothing to delete leaves a person without faces, as before.
    sql("INSERT INTO face_person (id, name) VALUES (7, 'Gus')");
    // The one trashed item left is ten days old, so no batch runs and neither does the clean-up:
    // Gus stays, where Dora was removed by a purge that had work to do.
    n = purge_old_trash(root, db, now);
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(n.value(), 0u);
    EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_person ORDER BY id"),
              (std::vector<std::string>{"Ben", "Cléo", "Fay", "Gus"}));
}

// The removal of the persons left without faces fails: the batch it ends
// keeps every item whole (row, faces, persons, files) and the error is returned.
TEST_F(Trash, AFailedRemovalOfThePersonsKeepsTheBatchWhole) {
    std::int64_t a = add_trashed("a.jpg", "À trier/a.jpg");
    std::int64_t b = add_trashed("b.jpg", "À trier/b.jpg");
    sql("INSERT INTO face_person (id, name) VALUES (1, 'Ana'), (2, 'Ben')");
    sql(
        fmt::format("INSERT INTO face (media_id, person_id, score, embedding) VALUES ({}, 1, 0.9, x'00'), "
                    "({}, 2, 0.9, x'00')",
                    a, b));
    // The trigger has no condition, but it fires only if a person is really to be deleted. That is
    // why Ana and Ben have one face each, both in the items to delete.
    sql("CREATE TEMP TRIGGER fail BEFORE DELETE ON face_person "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const auto rows_before = rows();
    const auto files_before = files();

    // The rows and faces are already deleted inside the transaction when the persons' turn comes,
    // so all of that has to be rolled back. The files can still be there afterwards only if they
    // are not removed before the batch is committed.
    auto n = delete_trashed_media(root, db, {a, b});
    sql("DROP TRIGGER fail");
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(error_text(n.error()), "database or disk is full");
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(files(), files_before);
    // Rows alone would not show a partial rollback: faces and persons live in tables of their own
    // and are compared separately.
    EXPECT_EQ(test::sql_rows(db, "SELECT media_id, person_id FROM face ORDER BY id"),
              (std::vector<std::string>{fmt::format("{}|1", a), fmt::format("{}|2", b)}));
    EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_person ORDER BY id"),
              (std::vector<std::string>{"Ana", "Ben"}));
}

// The command bodies, with the settings and catalogue of a running app.
}  // namespace
}  // namespace mirelda
