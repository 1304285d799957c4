/*
 * Exercises making, renaming and removing library folders against a real directory tree and a real
 * catalogue. Tests mostly add photos through the fixture, run one operation, then compare the
 * catalogue rows and the files on disk with full expected lists, so an unwanted side effect shows
 * up as well as a missing one. File contents name the path where a photo was first added, which
 * proves that a file was moved and not mixed up with another. Several tests keep Vacances and
 * vacances side by side, so they need a file system that tells case apart.
 */
#include "core/files/folders.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/files/trash.h"
#include "library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class Folders : public test::LibraryTest {
  protected:
    // Has to be a void method because ASSERT_TRUE returns from the enclosing function. A failure
    // here ends only this helper, and the calling test goes on.
    void trash(std::int64_t id) {
        auto n = move_to_trash(root, db, {id});
        ASSERT_TRUE(n.ok()) << error_text(n.error());
    }
};

TEST_F(Folders, MakeFolderCreatesTheDirectoryOnly) {
    fs::create_directories(root / "Vacances");
    struct Case {
        std::optional<std::string> parent;
        const char* name;
        const char* made;
    };
    // The cases build on each other: Rome needs the Italie folder made one row earlier. A parent
    // of blanks only counts as no parent, and slashes and blanks around a parent are dropped, so "
    // /Vacances/ " with Italie gives Vacances/Italie.
    const Case cases[] = {
        {std::nullopt, "Noël", "Noël"},
        {std::string("  "), " Été ", "Été"},
        {std::string(" /Vacances/ "), "Italie", "Vacances/Italie"},
        {std::string("Vacances/Italie"), "Rome", "Vacances/Italie/Rome"},
        {std::string("Vacances"), "com3", "Vacances/com3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        auto r = make_folder(root, c.parent, c.name);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
    }
    // The list is in byte order, which puts Été after the plain letters because its first byte is
    // 0xC3.
    EXPECT_EQ(files(), (std::vector<std::string>{"Noël/", "Vacances/", "Vacances/Italie/",
                                                 "Vacances/Italie/Rome/", "Vacances/com3/", "Été/"}));
    // A folder is only a directory on disk. The catalogue learns of it through the photos it
    // holds.
    EXPECT_TRUE(rows().empty());
}

TEST_F(Folders, MakeFolderRefusalsChangeNothing) {
    fs::create_directories(root / "Vacances");
    test::write_file(root / "Fichier", "x");
    test::write_file(root / "Vacances" / "plage.jpg", "x");
    struct Case {
        std::optional<std::string> parent;
        const char* name;
        const char* error;
    };
    // A plain file blocks a name just as a folder does, and cannot serve as a parent. Reserved
    // names are refused at any depth and also as the parent. In "a//b" the empty middle part is
    // judged as a name of its own, hence the message about a missing name.
    const Case cases[] = {
        {std::nullopt, "Vacances", "Ce dossier existe déjà."},
        {std::nullopt, "Fichier", "Ce dossier existe déjà."},
        {std::string("Vacances"), "plage.jpg", "Ce dossier existe déjà."},
        {std::string("Fichier"), "x", "Le dossier parent est introuvable."},
        {std::string("Absent"), "x", "Le dossier parent est introuvable."},
        {std::nullopt, "Corbeille", "Ce nom est réservé."},
        {std::string("Vacances"), "À trier", "Ce nom est réservé."},
        {std::string("À trier"), "x", "Ce nom est réservé."},
        {std::nullopt, "  ", "Indiquez un nom de dossier (80 caractères maximum)."},
        {std::nullopt, "a/b", "Le nom contient un caractère interdit."},
        {std::string("a//b"), "x", "Indiquez un nom de dossier (80 caractères maximum)."},
        {std::nullopt, "fin.", "Le nom ne peut pas finir par un point ou un espace."},
    };
    // Taken once before the loop, so a folder left behind by one refused case would also fail the
    // cases after it.
    const auto before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent.value_or("-")) + " / " + c.name);
        auto r = make_folder(root, c.parent, c.name);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is_message());
        EXPECT_EQ(error_text(r.error()), c.error);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(Folders, RenameRewritesTheFolderAndWhatLiesBelowItOnly) {
    std::int64_t top = add_in("Vacances", "a.jpg");
    std::int64_t below = add_in("Vacances/Italie", "b.jpg");
    // These neighbours must not follow the rename. A LIKE match in SQLite ignores ASCII case by
    // default and would take in vacances, while a bare prefix match would take in Vacances2. In
    // byte order "Vacances 2" sorts before "Vacances/" and "Vacances2" after it, so both edges of
    // a range are covered.
    std::int64_t lower_case = add_in("vacances/Italie", "c.jpg");
    std::int64_t sibling = add_in("Vacances2", "d.jpg");
    std::int64_t spaced = add_in("Vacances 2", "e.jpg");
    std::int64_t trashed = add_in("Vacances/Italie", "f.jpg");
    std::int64_t trashed_other = add_in("vacances", "g.jpg");
    // Trashing comes before the rename, so these rows already point into the trash while still
    // recording the folder they came from.
    trash(trashed);
    trash(trashed_other);

    auto r = rename_library_folder(root, db, " Vacances ", " Été ");
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    // A row reads as id, name, path, folder, unsorted flag, T when trashed, and the path to
    // restore to. For the trashed f.jpg the path inside the trash stays as it is, but its folder
    // and restore path change to Été/Italie.
    EXPECT_EQ(
        rows(),
        (std::vector<std::string>{
            fmt::format("{}|a.jpg|Été/a.jpg|Été|0||", top),
            fmt::format("{}|b.jpg|Été/Italie/b.jpg|Été/Italie|0||", below),
            fmt::format("{}|c.jpg|vacances/Italie/c.jpg|vacances/Italie|0||", lower_case),
            fmt::format("{}|d.jpg|Vacances2/d.jpg|Vacances2|0||", sibling),
            fmt::format("{}|e.jpg|Vacances 2/e.jpg|Vacances 2|0||", spaced),
            fmt::format("{0}|f.jpg|.mirelda/corbeille/{0}/f.jpg|Été/Italie|0|T|Été/Italie/f.jpg", trashed),
            fmt::format("{0}|g.jpg|.mirelda/corbeille/{0}/g.jpg|vacances|0|T|vacances/g.jpg", trashed_other),
        }));
    // The contents still name the old paths, which shows that the files were moved and not written
    // anew.
    EXPECT_EQ(files_below("Été/"),
              (std::vector<std::string>{"Été/Italie/b.jpg=contenu de Vacances/Italie/b.jpg",
                                        "Été/a.jpg=contenu de Vacances/a.jpg"}));
    EXPECT_FALSE(fs::exists(root / "Vacances"));
    EXPECT_TRUE(fs::exists(root / "vacances/Italie/c.jpg"));

    // Restoring the trashed photo finds its folder under the new name.
    auto n = restore_trashed_media(root, db, {trashed});
    ASSERT_TRUE(n.ok()) << error_text(n.error());
    EXPECT_EQ(row(trashed), fmt::format("{}|f.jpg|Été/Italie/f.jpg|Été/Italie|0||", trashed));
    EXPECT_EQ(test::read_file(root / "Été/Italie/f.jpg"), "contenu de Vacances/Italie/f.jpg");
}

// The new name replaces the last component alone, so Voyages/100%_x becomes Voyages/Rome. Used
// unescaped as a pattern, the old name would also match 100%Zx, with "_" standing for Z, and
// 100abcx, with "%" standing for ab and "_" for c.
TEST_F(Folders, RenameOfANestedFolderKeepsItsParentAndEscapesPatterns) {
    std::int64_t a = add_in("Voyages/100%_x", "a.jpg");
    std::int64_t b = add_in("Voyages/100%_x/sous", "b.jpg");
    std::int64_t c = add_in("Voyages/100%Zx/sous", "c.jpg");  // "_" would match any character in a pattern
    std::int64_t d = add_in("Voyages/100abcx", "d.jpg");      // and "%" any text
    auto r = rename_library_folder(root, db, "Voyages/100%_x", "Rome");
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|a.jpg|Voyages/Rome/a.jpg|Voyages/Rome|0||", a),
                          fmt::format("{}|b.jpg|Voyages/Rome/sous/b.jpg|Voyages/Rome/sous|0||", b),
                          fmt::format("{}|c.jpg|Voyages/100%Zx/sous/c.jpg|Voyages/100%Zx/sous|0||", c),
                          fmt::format("{}|d.jpg|Voyages/100abcx/d.jpg|Voyages/100abcx|0||", d),
                      }));
    EXPECT_TRUE(fs::exists(root / "Voyages/Rome/sous/b.jpg"));
}

TEST_F(Folders, RenameRefusalsAndTheSameName) {
    std::int64_t a = add_in("Vacances", "a.jpg");
    add_in("Noël", "b.jpg");
    test::write_file(root / "Fichier", "x");
    fs::remove_all(root / "Perdu");
    // Inserted by hand because add_in would also write the file. This gives a folder that the
    // catalogue knows but the disk does not have.
    sql("INSERT INTO media (content_hash, name, rel_path, kind, taken_at, imported_at, bytes, unsorted, "
        "folder) "
        "VALUES ('p', 'p.jpg', 'Perdu/p.jpg', 'photo', '2024-01-01T00:00:00', '2024-01-01T00:00:00', 1, 0, "
        "'Perdu')");
    struct Case {
        const char* path;
        const char* name;
        const char* error;  // nullptr: success without any change
    };
    // Names are trimmed before they are compared, so " Vacances " is the same name and succeeds
    // with nothing to do. A target already taken by a plain file is reported in the same words as
    // an existing folder.
    const Case cases[] = {
        {"Vacances", " Vacances ", nullptr},
        {"Perdu", "Perdu", nullptr},  // the same path: not even looked for
        {"Perdu", "Trouvé", "Dossier introuvable."},
        {"Fichier", "Autre", "Dossier introuvable."},
        {"Vacances", "Noël", "Ce dossier existe déjà."},
        {"Vacances", "Fichier", "Ce dossier existe déjà."},
        {"", "x", "Indiquez un dossier."},
        {"Vacances", "Corbeille", "Ce nom est réservé."},
        {"Vacances", "a/b", "Le nom contient un caractère interdit."},
    };
    const auto rows_before = rows();
    const auto files_before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " -> " + c.name);
        auto r = rename_library_folder(root, db, c.path, c.name);
        if (c.error == nullptr) {
            ASSERT_TRUE(r.ok()) << error_text(r.error());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(error_text(r.error()), c.error);
        }
        // Checked after success as well as refusal, since renaming to the same name must leave no
        // trace either.
        EXPECT_EQ(rows(), rows_before);
        EXPECT_EQ(files(), files_before);
    }
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a));
}

TEST_F(Folders, RemovingToTheTrashTakesSubFoldersAndNeverAnotherCase) {
    std::int64_t a = add_in("Vacances", "a.jpg");
    std::int64_t b = add_in("Vacances/Italie", "b.jpg");
    std::int64_t lower = add_in("vacances", "c.jpg");
    std::int64_t lower_below = add_in("vacances/Italie", "d.jpg");
    std::int64_t sibling = add_in("Vacances2", "e.jpg");
    // Empty folders have no catalogue rows, so they can only be found on disk. They must still go
    // when Vacances is removed.
    fs::create_directories(root / "Vacances/Vide/Plus vide");

    // The paths overlap on purpose: a sub folder, its parent with blanks around it, and the parent
    // again. Each photo must still be moved once, and a folder that is already gone must not count
    // as an error.
    auto r = empty_and_remove_folders(root, db, {"Vacances/Italie", " Vacances ", "Vacances"}, "trash");
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    // Every trashed photo gets a trash folder named after its id, so equal file names cannot
    // collide there. The row keeps the old folder and path, which a later restore needs.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{
                  fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg|Vacances|0|T|Vacances/a.jpg", a),
                  fmt::format("{0}|b.jpg|.mirelda/corbeille/{0}/b.jpg|Vacances/Italie|0|T|"
                              "Vacances/Italie/b.jpg",
                              b),
                  fmt::format("{}|c.jpg|vacances/c.jpg|vacances|0||", lower),
                  fmt::format("{}|d.jpg|vacances/Italie/d.jpg|vacances/Italie|0||", lower_below),
                  fmt::format("{}|e.jpg|Vacances2/e.jpg|Vacances2|0||", sibling),
              }));
    EXPECT_EQ(files(), (std::vector<std::string>{
                           fmt::format(".mirelda/corbeille/{}/", a),
                           fmt::format(".mirelda/corbeille/{}/a.jpg=contenu de Vacances/a.jpg", a),
                           fmt::format(".mirelda/corbeille/{}/", b),
                           fmt::format(".mirelda/corbeille/{}/b.jpg=contenu de Vacances/Italie/b.jpg", b),
                           "Vacances2/",
                           "Vacances2/e.jpg=contenu de Vacances2/e.jpg",
                           "vacances/",
                           "vacances/Italie/",
                           "vacances/Italie/d.jpg=contenu de vacances/Italie/d.jpg",
                           "vacances/c.jpg=contenu de vacances/c.jpg",
                       }));
}

TEST_F(Folders, RemovingToTheInboxGivesFreeNamesAndKeepsFoldersWithUnknownFiles) {
    std::int64_t first = add_in("Noël", "IMG_1.jpg");
    std::int64_t second = add_in("Vacances/Italie", "IMG_1.jpg");
    std::int64_t third = add_in("Vacances", "mer.jpg");
    std::int64_t trashed = add_in("Vacances", "vieux.jpg");
    trash(trashed);
    // This file has no catalogue row, so the removal must neither move nor delete it. It keeps
    // Italie in place, and therefore Vacances above it.
    test::write_file(root / "Vacances/Italie/notes.txt", "pas un média");
    fs::create_directories(root / "Noël/Vide");
    // Made and removed again, so Disparu is certainly absent. Asking to remove a folder that does
    // not exist is no error.
    fs::create_directories(root / "Disparu");
    fs::remove_all(root / "Disparu");

    auto r = empty_and_remove_folders(root, db, {"Vacances", "Noël", "Disparu"}, "inbox");
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    // Both IMG_1.jpg files land in the same inbox. The one added first keeps its name even though
    // Vacances is listed before Noël, and the other becomes IMG_1-2.jpg in both the name and the
    // path. Photos in the inbox have an empty folder and the unsorted flag at 1. The photo trashed
    // earlier is left alone.
    EXPECT_EQ(
        rows(),
        (std::vector<std::string>{
            fmt::format("{}|IMG_1.jpg|À trier/IMG_1.jpg||1||", first),
            fmt::format("{}|IMG_1-2.jpg|À trier/IMG_1-2.jpg||1||", second),
            fmt::format("{}|mer.jpg|À trier/mer.jpg||1||", third),
            fmt::format("{0}|vieux.jpg|.mirelda/corbeille/{0}/vieux.jpg|Vacances|0|T|Vacances/vieux.jpg",
                        trashed),
        }));
    // Noël and its empty sub folder are gone, while Vacances stays because of notes.txt.
    EXPECT_EQ(files(),
              (std::vector<std::string>{
                  fmt::format(".mirelda/corbeille/{}/", trashed),
                  fmt::format(".mirelda/corbeille/{}/vieux.jpg=contenu de Vacances/vieux.jpg", trashed),
                  "Vacances/",
                  "Vacances/Italie/",
                  "Vacances/Italie/notes.txt=pas un média",
                  "À trier/IMG_1-2.jpg=contenu de Vacances/Italie/IMG_1.jpg",
                  "À trier/IMG_1.jpg=contenu de Noël/IMG_1.jpg",
                  "À trier/mer.jpg=contenu de Vacances/mer.jpg",
              }));
}

TEST_F(Folders, RemovalFailuresKeepEveryFolder) {
    std::int64_t a = add_in("Vacances", "a.jpg");
    std::int64_t b = add_in("Vacances", "b.jpg");
    std::int64_t c = add_in("Vacances", "c.jpg");
    // The row for b.jpg stays without its file, which makes the move fail between a.jpg and c.jpg
    // in the last part of this test.
    fs::remove(root / "Vacances/b.jpg");
    const auto rows_before = rows();
    const auto files_before = files();
    struct Refusal {
        std::vector<std::string> paths;
        const char* destination;
        const char* error;
    };
    // The destination must match exactly, so "Inbox" with a capital is refused. In the last two
    // rows a valid path comes before a bad one: the whole list has to be checked before the first
    // photo moves.
    const Refusal refusals[] = {
        {{"Vacances"}, "Inbox", "Choisissez À trier ou la Corbeille."},
        {{"Vacances"}, "", "Choisissez À trier ou la Corbeille."},
        {{"Vacances", "a//b"}, "trash", "Indiquez un nom de dossier (80 caractères maximum)."},
        {{"Vacances", " / "}, "inbox", "Indiquez un dossier."},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.error);
        auto r = empty_and_remove_folders(root, db, c.paths, c.destination);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_text(r.error()), c.error);
        EXPECT_EQ(rows(), rows_before);
        EXPECT_EQ(files(), files_before);
    }

    auto r = empty_and_remove_folders(root, db, {"Vacances"}, "inbox");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r.error()), "Fichier introuvable : b.jpg");
    // The photo moved before the failure stays in the inbox, with its row and file in agreement.
    // The failing photo and those after it keep their rows, and the folder is not removed.
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|a.jpg|À trier/a.jpg||1||", a),
                          fmt::format("{}|b.jpg|Vacances/b.jpg|Vacances|0||", b),
                          fmt::format("{}|c.jpg|Vacances/c.jpg|Vacances|0||", c),
                      }));
    EXPECT_EQ(files(), (std::vector<std::string>{"Vacances/", "Vacances/c.jpg=contenu de Vacances/c.jpg",
                                                 "À trier/a.jpg=contenu de Vacances/a.jpg"}));
}

TEST_F(Folders, InboxThatIsAFileFailsBeforeAnyMove) {
    add_in("Vacances", "a.jpg");
    // Clears whatever is at the inbox path, so that a plain file can take its place.
    fs::remove_all(root / "À trier");
    test::write_file(root / "À trier", "pas un dossier");
    const auto rows_before = rows();
    auto r = empty_and_remove_folders(root, db, {"Vacances"}, "inbox");
    ASSERT_FALSE(r.ok());
    // The failure comes from the file system, so it carries the system's error and not one of the
    // fixed messages.
    EXPECT_TRUE(r.error().is_io());
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(test::read_file(root / "Vacances/a.jpg"), "contenu de Vacances/a.jpg");
}

TEST_F(Folders, NoPathsChangeNothing) {
    add_in("Vacances", "a.jpg");
    const auto rows_before = rows();
    const auto files_before = files();
    // An empty list with a valid destination succeeds and does nothing.
    ASSERT_TRUE(empty_and_remove_folders(root, db, {}, "inbox").ok());
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(files(), files_before);
}

// The command bodies, with the settings and catalogue of a running app.
}  // namespace
}  // namespace mirelda
