#include "catalog/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "catalog/duplicate_resolution.h"
#include "catalog/hash.h"
#include "catalog/import_one.h"
#include "catalog/library_photos.h"
#include "catalog/thumb_queue.h"
#include "core/files/trash.h"
#include "core/library_fixture.h"
#include "core/views/snapshot_builder.h"
#include "non_regular_file_fixtures.h"
#include "platform/read_only_file.h"
#include "support/thumb_queue_idle.h"
#include "support/too_deep_folder.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class Scan : public test::AppLibraryTest {
  protected:
    // One scan on this thread, and the thumbnails it queued; what both wrote
    // to the standard error stream.  Waiting for the thumbnails keeps their
    // lines out of the next scan's: a file the test removes next must not be
    // met by a worker still making its thumbnail.
    std::string scan(bool repair = false, const ScanObserver& observer = {}) {
        testing::internal::CaptureStderr();
        scan_library(handle, repair, observer);
        const bool settled = test::thumb_queue_settles();
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(settled) << "the thumbnails queued by the scan are still being made";
        return written;
    }

    void photo(const std::string& rel, unsigned seed, std::uint32_t w = 72, std::uint32_t h = 64) {
        test::write_photo(root / rel, seed, w, h);
    }

    // rel_path|name|folder|unsorted of every row, by path.
    std::vector<std::string> media() {
        return test::sql_rows(db, "SELECT rel_path, name, folder, unsorted FROM media ORDER BY rel_path");
    }
    std::int64_t id_of(const std::string& rel) {
        auto ids = test::sql_rows(db, "SELECT id FROM media WHERE rel_path = '" + rel + "'");
        return ids.size() == 1 ? std::stoll(ids[0]) : -1;
    }
    std::vector<std::string> records() {
        return test::sql_rows(
            db,
            "SELECT keeper_id, rel_path, name, folder, bytes, width, height, reason, resolved "
            "FROM duplicate_item ORDER BY id");
    }
    std::vector<std::string> faces() {
        return test::sql_rows(db, "SELECT media_id, person_id FROM face ORDER BY id");
    }
    std::vector<std::string> persons() {
        return test::sql_rows(db, "SELECT id FROM face_person ORDER BY id");
    }
    void add_face(std::int64_t media, int person) {
        sql(
            fmt::format("INSERT OR IGNORE INTO face_person (id, name) VALUES ({0}, 'Personne {0}');"
                        "INSERT INTO face (media_id, person_id, score, embedding) VALUES ({1}, {0}, 0.9, "
                        "zeroblob(512));",
                        person, media));
    }

    // The payloads of the events of this name so far (every earlier event has arrived).
    std::vector<nlohmann::json> events(const std::string& name) {
        task_events();
        std::vector<nlohmann::json> out;
        for (const auto& e : app->events_named(name)) out.push_back(nlohmann::json::parse(e.payload));
        return out;
    }
    // The entries "library" of every task-progress event so far.
    std::vector<nlohmann::json> library_entries() {
        std::vector<nlohmann::json> out;
        for (const std::string& payload : task_events()) {
            const nlohmann::json event = nlohmann::json::parse(payload);
            for (const auto& t : event["tasks"])
                if (t["id"] == "library") out.push_back(t);
        }
        return out;
    }
    std::optional<TaskInfo> listed_task() {
        auto tasks = app_state(handle).tasks.lock();
        for (const TaskInfo& t : *tasks)
            if (t.id == "library") return t;
        return std::nullopt;
    }
    void set_root(const fs::path& p) { app_state(handle).settings.lock()->libraryPath = p.string(); }
};

TEST_F(Scan, AnEmptyLibraryPublishesATotalOfOneAndAnnouncesNothing) {
    EXPECT_EQ(scan(), "");
    auto entries = library_entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["total"], 1);
    EXPECT_EQ(entries.back()["label"], "Lecture de la bibliothèque");
    EXPECT_FALSE(listed_task());
    EXPECT_TRUE(events("duplicates-found").empty());
    EXPECT_TRUE(media().empty());
}

TEST_F(Scan, NewFilesGetRowsByWhereTheyLie) {
    photo("Voyages/a.jpg", 1);
    photo("À trier/b.jpg", 2);
    photo("c.jpg", 3);
    photo("À trier/Lot 1/d.jpg", 4);
    photo("Voyages/.cachée.jpg", 5);  // only folders are skipped by their name
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(media(), (std::vector<std::string>{
                           "Voyages/.cachée.jpg|.cachée.jpg|Voyages|0",
                           "Voyages/a.jpg|a.jpg|Voyages|0",
                           "c.jpg|c.jpg||0",
                           "À trier/Lot 1/d.jpg|d.jpg|À trier/Lot 1|0",
                           "À trier/b.jpg|b.jpg||1",
                       }));
    auto row = test::sql_rows(db,
                              "SELECT content_hash, kind, bytes, phash IS NOT NULL, pixels FROM media "
                              "WHERE rel_path = 'Voyages/a.jpg'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], fmt::format("{}|photo|{}|1|4608", hash_file_content(root / "Voyages/a.jpg").value(),
                                  fs::file_size(root / "Voyages/a.jpg")));
    // A second scan finds them all known.
    const auto before = rows();
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(records().empty());
}

TEST_F(Scan, SomeFilesAreNeverAdopted) {
    photo(".mirelda/x.jpg", 1);
    photo(".cache/y.jpg", 2);
    photo("$RECYCLE.BIN/z.jpg", 3);
    photo("Voyages/node_modules/w.jpg", 4);
    test::write_file(root / "Voyages/vide.jpg", "");
    test::write_file(root / "Voyages/texte.jpg", "pas une photo");
    test::write_file(root / "Voyages/notes.txt", "rien");
    fs::create_directories(root.parent_path() / "ailleurs");
    photo("../ailleurs/v.jpg", 5);
    fs::create_symlink(root.parent_path() / "ailleurs/v.jpg", root / "Voyages/lien.jpg");
    fs::create_directory_symlink(root.parent_path() / "ailleurs", root / "Lié");
    EXPECT_EQ(scan(), "");
    EXPECT_TRUE(media().empty());
    EXPECT_TRUE(records().empty());
}

TEST_F(Scan, ACopyOfAKnownPhotoIsRecordedOnce) {
    photo("Voyages/a.jpg", 1);
    scan();
    const std::int64_t keeper = id_of("Voyages/a.jpg");
    fs::create_directories(root / "Famille");
    fs::copy_file(root / "Voyages/a.jpg", root / "Famille/a-copie.jpg");
    fs::copy_file(root / "Voyages/a.jpg", root / "À trier/a.jpg");
    EXPECT_EQ(scan(), "");
    const auto bytes = fs::file_size(root / "Voyages/a.jpg");
    EXPECT_EQ(sorted(records()),
              sorted({
                  fmt::format("{}|Famille/a-copie.jpg|a-copie.jpg|Famille|{}|72|64|hash|0", keeper, bytes),
                  fmt::format("{}|À trier/a.jpg|a.jpg||{}|72|64|hash|0", keeper, bytes),
              }));
    EXPECT_EQ(media().size(), 1u);
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(Scan, ASmallerSimilarPhotoIsACopyAndALargerOneARow) {
    photo("Voyages/grand.jpg", 7);
    scan();
    const std::int64_t keeper = id_of("Voyages/grand.jpg");
    photo("Voyages/petit.jpg", 7, 36, 32);
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(
        records(),
        (std::vector<std::string>{fmt::format("{}|Voyages/petit.jpg|petit.jpg|Voyages|{}|36|32|visual|0",
                                              keeper, fs::file_size(root / "Voyages/petit.jpg"))}));
    photo("Voyages/géant.jpg", 7, 144, 128);
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(media(), (std::vector<std::string>{"Voyages/grand.jpg|grand.jpg|Voyages|0",
                                                 "Voyages/géant.jpg|géant.jpg|Voyages|0"}));
}

// Each row loses its file in its own way; one scan; only the rows whose file
// is certainly gone are forgotten, with their faces and the persons left
// without any.
TEST_F(Scan, RowsAreForgottenOnlyWhenTheirFileIsCertainlyGone) {
    struct Case {
        const char* name;
        std::string rel;
        std::function<void(const fs::path& file)> change;
        bool kept;
    };
    const fs::path outside = root.parent_path() / "ailleurs";
    fs::create_directories(outside);
    test::write_file(outside / "cible.jpg", "ailleurs");
    const std::vector<Case> cases = {
        {"still there", "Voyages/là.jpg", [](const fs::path&) {}, true},
        {"deleted by hand", "Voyages/effacée.jpg", [](const fs::path& f) { fs::remove(f); }, false},
        {"a file where its folder was", "Vieux/a.jpg",
         [](const fs::path& f) {
             fs::remove_all(f.parent_path());
             test::write_file(f.parent_path(), "un fichier");
         },
         false},
        {"a folder in its place", "Voyages/dossier.jpg",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         true},
        {"a link in its place", "Voyages/lien.jpg",
         [&](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink(outside / "cible.jpg", f);
         },
         true},
        {"reached through a linked folder", "Lié/b.jpg",
         [&](const fs::path& f) {
             fs::rename(f.parent_path(), outside / "Lié");
             fs::create_directory_symlink(outside / "Lié", f.parent_path());
         },
         true},
        {"a path that leaves the library", "../dehors.jpg", [](const fs::path&) {}, true},
    };
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        std::int64_t id = add(c.rel, std::nullopt, false);
        ids.push_back(id);
        add_face(id, static_cast<int>(id));  // a person of its own
        add_face(id, 100);                   // a person every row shares
        test::write_file(thumb_path(root, id), "miniature");
        test::write_file(preview_path(root, id), "aperçu");
    }
    for (const Case& c : cases) c.change(root / c.rel);
    EXPECT_EQ(scan(), "");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::int64_t id = ids[i];
        EXPECT_EQ(row(id) != "(no row)", cases[i].kept);
        auto own = test::sql_rows(db, fmt::format("SELECT COUNT(*) FROM face WHERE media_id = {}", id));
        EXPECT_EQ(own, std::vector<std::string>{cases[i].kept ? "2" : "0"});
        auto person = test::sql_rows(db, fmt::format("SELECT COUNT(*) FROM face_person WHERE id = {}", id));
        EXPECT_EQ(person, std::vector<std::string>{cases[i].kept ? "1" : "0"});
        // A forgotten row's id may be given again: its pictures go with it.
        EXPECT_EQ(fs::exists(thumb_path(root, id)), cases[i].kept);
        EXPECT_EQ(fs::exists(preview_path(root, id)), cases[i].kept);
    }
    EXPECT_EQ(test::sql_rows(db, "SELECT COUNT(*) FROM face_person WHERE id = 100"),
              std::vector<std::string>{"1"});
}

TEST_F(Scan, AMissingOrEmptyLibraryFolderForgetsNothing) {
    photo("Voyages/a.jpg", 1);
    photo("À trier/b.jpg", 2);
    EXPECT_EQ(scan(), "");
    const auto before = rows();
    const fs::path empty = test::fresh_dir("point-de-montage");
    const fs::path unplugged = root.parent_path() / "débranché";
    // A folder that is not there cannot be listed: that is said, as every
    // folder the walk cannot read.
    const std::string gone =
        error_text(AppError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
    for (const auto& [place, said] :
         {std::pair{unplugged, fmt::format("bibliothèque: {} : {}\n", unplugged.string(), gone)},
          std::pair{empty, std::string()}}) {
        SCOPED_TRACE(place.string());
        set_root(place);
        EXPECT_EQ(scan(), said);
        EXPECT_EQ(rows(), before);
    }
    // The library back in place: nothing is missing either.
    set_root(root);
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(rows(), before);
}

TEST_F(Scan, AFileMovedByHandKeepsItsRowAndFaces) {
    struct Case {
        std::string to;
        std::string expected;  // name|folder|unsorted
    };
    const std::vector<Case> cases = {
        {"Famille/2024/p1.jpg", "p1.jpg|Famille/2024|0"},
        {"À trier/renommée.jpg", "renommée.jpg||1"},
        {"p3.jpg", "p3.jpg||0"},
    };
    std::vector<std::int64_t> ids;
    for (unsigned i = 0; i < cases.size(); ++i) photo(fmt::format("Voyages/p{}.jpg", i + 1), 10 + i);
    scan();
    for (unsigned i = 0; i < cases.size(); ++i) {
        ids.push_back(id_of(fmt::format("Voyages/p{}.jpg", i + 1)));
        add_face(ids.back(), static_cast<int>(i + 1));
    }
    const auto faces_before = faces();
    const auto persons_before = persons();
    for (unsigned i = 0; i < cases.size(); ++i) {
        fs::create_directories((root / cases[i].to).parent_path());
        fs::rename(root / fmt::format("Voyages/p{}.jpg", i + 1), root / cases[i].to);
    }
    EXPECT_EQ(scan(), "");
    for (unsigned i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].to);
        EXPECT_EQ(id_of(cases[i].to), ids[i]);
        auto r =
            test::sql_rows(db, fmt::format("SELECT name, folder, unsorted FROM media WHERE id = {}", ids[i]));
        EXPECT_EQ(r, std::vector<std::string>{cases[i].expected});
    }
    EXPECT_EQ(media().size(), cases.size());
    EXPECT_EQ(faces(), faces_before);
    EXPECT_EQ(persons(), persons_before);
    EXPECT_TRUE(records().empty());
    const auto after = rows();
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(rows(), after);
}

TEST_F(Scan, AMoveAfterItsCopyWasRecordedResolvesThatRecord) {
    photo("Voyages/p.jpg", 1);
    scan();
    const std::int64_t id = id_of("Voyages/p.jpg");
    fs::create_directories(root / "Famille");
    fs::copy_file(root / "Voyages/p.jpg", root / "Famille/p.jpg");
    scan();
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(events("duplicates-found").size(), 1u);
    fs::remove(root / "Voyages/p.jpg");
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(id_of("Famille/p.jpg"), id);
    // The record named the row's own file now: the review must not offer it.
    EXPECT_EQ(records()[0].back(), '1');
    EXPECT_EQ(events("duplicates-found").size(), 1u);
}

// A record whose path an item of the catalogue comes to hold names that
// item's own file: the scan that adds the item resolves it, and the review
// never sends such a file to the trash.
TEST_F(Scan, ARecordWhosePathAnItemTakesIsNeverActedOn) {
    struct Case {
        std::string what;
        std::function<void(std::int64_t keeper)> then;
    };
    const std::vector<Case> cases = {
        {"the copy replaced by hand with another photo",
         [&](std::int64_t) {
             fs::remove(root / "Famille/b.jpg");
             photo("Famille/b.jpg", 7);
         }},
        {"the copy kept in the review, the first one trashed",
         [&](std::int64_t keeper) {
             ASSERT_TRUE(apply_duplicates_work(handle, {fmt::format("keep:{}", keeper)}).ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM duplicate_item; DELETE FROM media;");
        fs::remove_all(root / "Voyages");
        fs::remove_all(root / "Famille");
        photo("Voyages/a.jpg", 1);
        scan();
        const std::int64_t keeper = id_of("Voyages/a.jpg");
        fs::create_directories(root / "Famille");
        fs::copy_file(root / "Voyages/a.jpg", root / "Famille/b.jpg");
        scan();
        const auto record = test::sql_rows(db, "SELECT id FROM duplicate_item WHERE resolved = 0");
        ASSERT_EQ(record.size(), 1u);
        c.then(keeper);
        scan();
        const std::int64_t item = id_of("Famille/b.jpg");
        ASSERT_GT(item, 0);
        EXPECT_TRUE(test::sql_rows(db, "SELECT id FROM duplicate_item WHERE resolved = 0").empty());
        // A review sent on the earlier list: the item's file stays where it is.
        sql("UPDATE duplicate_item SET resolved = 0");
        ASSERT_TRUE(apply_duplicates_work(handle, {"extra:" + record[0]}).ok());
        EXPECT_TRUE(fs::is_regular_file(root / "Famille/b.jpg"));
        EXPECT_EQ(test::sql_rows(db, fmt::format("SELECT trashed_at IS NULL FROM media WHERE id = {}", item)),
                  std::vector<std::string>{"1"});
        EXPECT_TRUE(test::sql_rows(db, "SELECT id FROM duplicate_item WHERE resolved = 0").empty());
        scan();
        EXPECT_EQ(id_of("Famille/b.jpg"), item);
    }
}

// Rows are listed before the disk is asked: a restore made meanwhile moves
// the file and its row, which must not be forgotten for the old path.
TEST_F(Scan, AnItemMovedWhileTheScanRunsKeepsItsRow) {
    photo("Voyages/a.jpg", 1);
    photo("Voyages/t.jpg", 2);
    scan();
    const std::int64_t a = id_of("Voyages/a.jpg");
    const std::int64_t t = id_of("Voyages/t.jpg");
    // The restored item is the second row the scan looks at.
    const std::int64_t trashed = std::max(a, t);
    const std::string restored_rel = trashed == a ? "Voyages/a.jpg" : "Voyages/t.jpg";
    ASSERT_TRUE(move_to_trash(root, db, {trashed}).ok());
    add_face(trashed, 1);
    bool restored = false;
    scan(false, [&](ScanPhase phase, std::uint64_t) {
        if (phase != ScanPhase::Forget || restored) return;
        restored = true;
        auto catalog = app_state(handle).catalog.lock();
        ASSERT_TRUE(restore_trashed_media(root, *catalog, {trashed}).ok());
    });
    ASSERT_TRUE(restored);
    EXPECT_EQ(id_of(restored_rel), trashed);
    EXPECT_TRUE(fs::is_regular_file(root / restored_rel));
    EXPECT_EQ(faces().size(), 1u);
}

TEST_F(Scan, TheContentOfATrashedItemIsSkippedAndTheScanGoesOn) {
    photo("Voyages/t.jpg", 1);
    scan();
    const std::int64_t trashed = id_of("Voyages/t.jpg");
    const std::string bytes = test::read_file(root / "Voyages/t.jpg");
    const std::string in_trash = fmt::format(".mirelda/corbeille/{}/t.jpg", trashed);
    fs::create_directories((root / in_trash).parent_path());
    fs::rename(root / "Voyages/t.jpg", root / in_trash);
    sql(
        fmt::format("UPDATE media SET rel_path = '{}', trashed_at = '2024-01-01T00:00:00', "
                    "trash_rel = 'Voyages/t.jpg' WHERE id = {}",
                    in_trash, trashed));
    test::write_file(root / "Famille/t-encore.jpg", bytes);
    photo("Famille/n1.jpg", 2);
    photo("Famille/n2.jpg", 3);
    for (const char* later : {"Famille/n3.jpg", "Famille/n4.jpg"}) {
        SCOPED_TRACE(later);
        // A row whose file is gone: only a scan that goes on to the end forgets it.
        const std::int64_t gone = add_in("Voyages", "perdue.jpg");
        fs::remove(root / "Voyages/perdue.jpg");
        const std::string err = scan();
        EXPECT_EQ(row(gone), "(no row)");
        EXPECT_EQ(err.rfind("bibliothèque: ", 0), 0u) << err;
        EXPECT_NE(err.find("UNIQUE"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_EQ(id_of("Famille/t-encore.jpg"), -1);
        EXPECT_NE(id_of("Famille/n1.jpg"), -1);
        EXPECT_NE(id_of("Famille/n2.jpg"), -1);
        EXPECT_EQ(row(trashed).find("|T|Voyages/t.jpg") != std::string::npos, true) << row(trashed);
        EXPECT_FALSE(listed_task());
        photo(later, std::string(later) == "Famille/n3.jpg" ? 4 : 5);
    }
    EXPECT_NE(id_of("Famille/n3.jpg"), -1);  // the second scan went past the same file
    EXPECT_TRUE(records().empty());
}

// Such a file could have no row: its path as text would name no file.  It
// takes the name an import would give it, in its own folder, under a free
// name, and is adopted there.
TEST_F(Scan, ANameThatIsNotUtf8GetsTheNameAnImportGivesIt) {
    photo("Voyages/\xe9t\xe9.jpg", 1);  // "été.jpg" in Latin-1
    photo("Voyages/\xe8t\xe8.jpg", 2);  // "ètè.jpg": the same name once converted
    photo(
        "À trier/\xc9"
        "cole:1.jpg",
        3);
    photo("Voyages/bonne.jpg", 4);
    auto contents = [&] {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path().native().find("/.mirelda") == std::string::npos && it->is_regular_file())
                out.push_back(test::read_file(it->path()));
        }
        return sorted(out);
    };
    const std::vector<std::string> before = contents();
    const std::vector<std::string> expected = {
        "Voyages/bonne.jpg|bonne.jpg|Voyages|0",
        "Voyages/\uFFFDt\uFFFD-2.jpg|\uFFFDt\uFFFD-2.jpg|Voyages|0",
        "Voyages/\uFFFDt\uFFFD.jpg|\uFFFDt\uFFFD.jpg|Voyages|0",
        "À trier/\uFFFDcole_1.jpg|\uFFFDcole_1.jpg||1",
    };
    std::vector<std::string> first_rows;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // Looked at between the phases too: a row added and forgotten by the
        // same scan would not show at its end.
        std::vector<std::vector<std::string>> between;
        EXPECT_EQ(scan(false,
                       [&](ScanPhase phase, std::uint64_t) {
                           if (phase == ScanPhase::Forget) between.push_back(media());
                       }),
                  "");
        for (const auto& seen : between) EXPECT_EQ(seen.size(), 4u);
        EXPECT_EQ(media(), expected);
        EXPECT_TRUE(records().empty());
        if (pass == 0) first_rows = rows();
        EXPECT_EQ(rows(), first_rows);
        EXPECT_EQ(contents(), before);
    }
    for (const char* rel : {"Voyages/\xe9t\xe9.jpg", "Voyages/\xe8t\xe8.jpg",
                            "À trier/\xc9"
                            "cole:1.jpg"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / rel))) << rel;
    for (const std::string& row : test::sql_rows(db, "SELECT rel_path || '|' || content_hash FROM media")) {
        const std::string rel = row.substr(0, row.find('|'));
        EXPECT_EQ(row, rel + "|" + hash_file_content(root / rel).value());
    }
}

// A folder whose name is not UTF-8 takes the name an import would give it,
// free in its own folder, as soon as one of its photos is adopted: its photos
// get rows in it, the folder tree shows them there, and the next scan finds
// them again.
TEST_F(Scan, AFolderNamedInBytesThatAreNotUtf8GetsTheNameAnImportGivesIt) {
    // "Été" in Latin-1 with three photos, one of them in "Plage à Nice", in Latin-1 too.
    photo("\xc9t\xe9/a.jpg", 1);
    photo("\xc9t\xe9/b.jpg", 2);
    photo("\xc9t\xe9/Plage \xe0 Nice/c.jpg", 3);
    // In Voyages the converted name is taken by a folder, and the next one by
    // the row of a folder deleted by hand (until phase 2 forgets it).
    photo("Voyages/\uFFFD/d.jpg", 4);
    add("Voyages/\uFFFD-2/perdue.jpg", std::string("Voyages/\uFFFD-2"), false);
    fs::remove_all(root / "Voyages/\uFFFD-2");
    photo("Voyages/\xff/e.jpg", 5);
    // A folder holding no media is left as it is.
    test::write_file(root / "\xfe/notes.txt", "notes");
    const std::string e = test::read_file(root / "Voyages/\xff/e.jpg");

    const std::vector<std::string> expected = {
        "Voyages/\uFFFD-3/e.jpg|e.jpg|Voyages/\uFFFD-3|0",
        "Voyages/\uFFFD/d.jpg|d.jpg|Voyages/\uFFFD|0",
        "\uFFFDt\uFFFD/Plage \uFFFD Nice/c.jpg|c.jpg|\uFFFDt\uFFFD/Plage \uFFFD Nice|0",
        "\uFFFDt\uFFFD/a.jpg|a.jpg|\uFFFDt\uFFFD|0",
        "\uFFFDt\uFFFD/b.jpg|b.jpg|\uFFFDt\uFFFD|0",
    };
    std::vector<std::string> first_rows;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(scan(), "");
        EXPECT_EQ(media(), expected);
        EXPECT_TRUE(records().empty());
        if (pass == 0) first_rows = rows();
        EXPECT_EQ(rows(), first_rows);
    }
    for (const char* gone : {"\xc9t\xe9", "Voyages/\xff"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / gone))) << gone;
    EXPECT_TRUE(test::read_file(root / "Voyages/\uFFFD-3/e.jpg") == e);
    EXPECT_EQ(test::read_file(root / "\xfe/notes.txt"), "notes");
    for (const std::string& row : test::sql_rows(db, "SELECT rel_path || '|' || content_hash FROM media")) {
        const std::string rel = row.substr(0, row.find('|'));
        EXPECT_EQ(row, rel + "|" + hash_file_content(root / rel).value());
    }

    auto snapshot = build_snapshot(handle, "library");
    ASSERT_TRUE(snapshot.ok()) << error_text(snapshot.error());
    std::vector<std::string> tree;
    for (const FolderEntry& f : snapshot.value().folders)
        tree.push_back(fmt::format("{}|{}|{}|{}", f.name, f.label, f.depth, f.count));
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "Voyages|Voyages|0|0",
                        "Voyages/\uFFFD|\uFFFD|1|1",
                        "Voyages/\uFFFD-3|\uFFFD-3|1|1",
                        "\uFFFD|\uFFFD|0|0",
                        "\uFFFDt\uFFFD|\uFFFDt\uFFFD|0|2",
                        "\uFFFDt\uFFFD/Plage \uFFFD Nice|Plage \uFFFD Nice|1|1",
                    }));
}

// A free name is one no file has and no row holds: a file of that name
// deleted by hand keeps its row until phase 2, and must not take a new file.
TEST_F(Scan, ANameThatIsNotUtf8IsNeverRenamedOverAnother) {
    photo("Voyages/\uFFFDt\uFFFD.jpg", 1);
    photo("Voyages/\xe9t\xe9.jpg", 2);
    add("Voyages/\uFFFDt\uFFFD-2.jpg", std::string("Voyages"), false);
    fs::remove(root / "Voyages/\uFFFDt\uFFFD-2.jpg");
    const std::string moved = test::read_file(root / "Voyages/\xe9t\xe9.jpg");
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(test::read_file(root / "Voyages/\uFFFDt\uFFFD-3.jpg"), moved);
    EXPECT_EQ(media(), (std::vector<std::string>{
                           "Voyages/\uFFFDt\uFFFD-3.jpg|\uFFFDt\uFFFD-3.jpg|Voyages|0",
                           "Voyages/\uFFFDt\uFFFD.jpg|\uFFFDt\uFFFD.jpg|Voyages|0",
                       }));
}

// A folder that cannot be listed is reported; the walk goes on with the rest.
TEST_F(Scan, AFolderThatCannotBeListedIsReportedAndTheRestAdopted) {
    photo("Voyages/a.jpg", 1);
    photo("Voyages/Profond/b.jpg", 2);
    const fs::path made = test::fresh_dir("deep") / "c.jpg";
    test::write_photo(made, 3);
    const test::TooDeepFolder deep(root / "Voyages/Profond", "c.jpg", test::read_file(made));
    const std::string reachable = "Voyages/Profond/" + deep.first_name() + "/d.jpg";
    photo(reachable, 4);
    photo("z.jpg", 5);
    const std::string text = error_text(AppError::io(std::make_error_code(std::errc::filename_too_long)));
    EXPECT_EQ(scan(), fmt::format("bibliothèque: {} : {}\n", deep.deepest().string(), text));
    EXPECT_EQ(media(), (std::vector<std::string>{
                           "Voyages/Profond/b.jpg|b.jpg|Voyages/Profond|0",
                           reachable + "|d.jpg|Voyages/Profond/" + deep.first_name() + "|0",
                           "Voyages/a.jpg|a.jpg|Voyages|0",
                           "z.jpg|z.jpg||0",
                       }));
    // The backfill that the scan started has read what it reads.
    EXPECT_TRUE(test::thumb_queue_settles());
}

TEST_F(Scan, AFileLeftWithoutARowIsAddedSoThatAnImportFindsIt) {
    // A crash between the move into "À trier" and the row leaves the file alone.
    const fs::path source = root.parent_path() / "carte/IMG_1.jpg";
    test::write_photo(source, 3);
    fs::copy_file(source, root / "À trier/IMG_1.jpg");
    EXPECT_EQ(scan(), "");
    auto row = test::sql_rows(db, "SELECT content_hash, name, folder, unsorted FROM media");
    EXPECT_EQ(row, std::vector<std::string>{hash_file_content(source).value() + "|IMG_1.jpg||1"});
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        auto outcome = import_one_file(root, db, source, "IMG_1.jpg", allowed, VisualIndex{});
        ASSERT_TRUE(outcome.ok()) << error_text(outcome.error());
        EXPECT_EQ(outcome.value().kind,
                  allowed ? ImportOutcome::Kind::VerifiedDuplicate : ImportOutcome::Kind::Duplicate);
    }
    EXPECT_EQ(files_below("À trier/").size(), 1u);
    EXPECT_EQ(media().size(), 1u);
}

TEST_F(Scan, DuplicatesFoundCountsTheOpenRecordsTheReviewShows) {
    photo("Voyages/a.jpg", 1);
    scan();
    fs::copy_file(root / "Voyages/a.jpg", root / "Voyages/a-copie.jpg");
    scan();
    const nlohmann::json one = nlohmann::json::parse(R"({"count":1})");
    EXPECT_EQ(events("duplicates-found"), std::vector<nlohmann::json>{one});
    // Nothing new: the older record is announced again.
    scan();
    EXPECT_EQ(events("duplicates-found").size(), 2u);
    // A record whose keeper row is gone cannot be shown: it does not count.
    sql("INSERT INTO duplicate_item (keeper_id, rel_path, name, bytes, reason) "
        "VALUES (9999, 'x.jpg', 'x.jpg', 1, 'hash')");
    scan();
    auto found = events("duplicates-found");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.back(), one);
}

TEST_F(Scan, RepairMakesOnlyTheMissingThumbnails) {
    photo("Voyages/a.jpg", 1);
    photo("Voyages/b.jpg", 2);
    scan();
    const std::int64_t a = id_of("Voyages/a.jpg");
    const std::int64_t b = id_of("Voyages/b.jpg");
    // The first scan's backfill makes thumbnails on worker threads: once it
    // is done it cannot overwrite the file written below.
    ASSERT_TRUE(test::thumb_queue_settles());
    test::write_file(thumb_path(root, a), "déjà faite");
    task_events();
    const std::size_t earlier = library_entries().size();
    EXPECT_EQ(scan(true), "");
    EXPECT_EQ(test::read_file(thumb_path(root, a)), "déjà faite");
    EXPECT_EQ(test::read_file(thumb_path(root, b)).substr(0, 2), "\xFF\xD8");
    auto entries = library_entries();
    ASSERT_GT(entries.size(), earlier);
    for (std::size_t i = earlier; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["label"], "Réparation");
        EXPECT_LE(entries[i]["done"].get<int>(), entries[i]["total"].get<int>());
    }
    EXPECT_EQ(entries.back()["total"], 6);  // two files, then the two rows twice
    EXPECT_EQ(entries.back()["done"], 6);
}

TEST_F(Scan, APauseInTheMiddleHoldsNoLock) {
    for (unsigned i = 1; i <= 5; ++i) photo(fmt::format("Voyages/{}.jpg", i), i);
    std::promise<void> paused;
    std::thread scanning([&] {
        scan_library(handle, false, [&](ScanPhase phase, std::uint64_t item) {
            if (phase != ScanPhase::Adopt || item != 2) return;
            EXPECT_TRUE(task_control_action(handle, "library", "pause").ok());
            paused.set_value();
        });
    });
    paused.get_future().wait();
    std::this_thread::sleep_for(450ms);
    {
        // Another catalogue user gets the lock while the scan waits.
        auto catalog = app_state(handle).catalog.try_lock_for(1s);
        EXPECT_TRUE(catalog.has_value());
    }
    EXPECT_EQ(media().size(), 2u);
    auto listed = listed_task();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->paused);
    EXPECT_EQ(listed->done, 2u);
    ASSERT_TRUE(task_control_action(handle, "library", "resume").ok());
    scanning.join();
    EXPECT_EQ(media().size(), 5u);
    EXPECT_FALSE(listed_task());
}

TEST_F(Scan, ACancelInTheMiddleKeepsWhatWasDone) {
    for (unsigned i = 1; i <= 5; ++i) photo(fmt::format("Voyages/{}.jpg", i), i);
    fs::copy_file(root / "Voyages/1.jpg", root / "copie.jpg");
    const std::string err = scan(false, [&](ScanPhase phase, std::uint64_t item) {
        if (phase == ScanPhase::Adopt && item == 3) {
            EXPECT_TRUE(task_control_action(handle, "library", "cancel").ok());
        }
    });
    EXPECT_EQ(err, "bibliothèque: Annulé.\n");
    EXPECT_EQ(media().size() + records().size(), 3u);
    EXPECT_FALSE(listed_task());
    EXPECT_TRUE(events("duplicates-found").empty());
}

TEST_F(Scan, AListedScanKeepsTheNextOneOutAndACancelledOneStopsIt) {
    photo("Voyages/a.jpg", 1);
    start_task(handle, "library", "Réparation", 10);
    EXPECT_EQ(scan(), "");
    EXPECT_TRUE(media().empty());
    ASSERT_TRUE(listed_task());
    EXPECT_EQ(listed_task()->label, "Réparation");
    // A cancelled scan not yet ended: the next one inherits the cancel.
    ASSERT_TRUE(task_control_action(handle, "library", "cancel").ok());
    EXPECT_EQ(scan(), "bibliothèque: Annulé.\n");
    EXPECT_TRUE(media().empty());
    EXPECT_FALSE(listed_task());
    EXPECT_EQ(scan(), "");
    EXPECT_EQ(media().size(), 1u);
}

TEST_F(Scan, ASecondScanStartedDuringTheWalkReturnsAtOnce) {
    for (unsigned i = 1; i <= 3; ++i) photo(fmt::format("Voyages/{}.jpg", i), i);
    std::optional<Locked<db::Connection>::Guard> held(app_state(handle).catalog.lock());
    std::thread first([&] { scan_library(handle, false); });
    // The first scan has claimed the task and waits for the catalogue.
    for (int i = 0; i < 500 && !listed_task(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(listed_task());
    auto second = std::async(std::launch::async, [&] { scan_library(handle, true); });
    EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
    held.reset();
    first.join();
    second.wait();
    EXPECT_EQ(media().size(), 3u);
    EXPECT_TRUE(records().empty());
}

// Rows whose files were replaced by named pipes and a device node: a pipe
// would hold the reader that opens it for ever.  The repair ends, the other
// photos get their thumbnails, and so does the backfill it starts.
TEST_F(Scan, PipesAndDevicesInPlaceOfPhotosHoldNeitherTheRepairNorItsBackfill) {
    std::vector<fs::path> pipes;
    for (int i = 0; i < 4; ++i) {
        const std::string rel = fmt::format("Voyages/tube{}.jpg", i);
        add(rel, std::string("Voyages"), false);
        test::make_pipe(root / rel);
        pipes.push_back(root / rel);
    }
    add("Voyages/appareil.jpg", std::string("Voyages"), false);
    test::make_null_device(root / "Voyages/appareil.jpg");
    std::vector<std::int64_t> photos;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const fs::path made = test::fresh_dir("photo") / "p.jpg";
        test::write_photo(made, seed);
        photos.push_back(
            add(fmt::format("Voyages/p{}.jpg", seed), std::string("Voyages"), false, test::read_file(made)));
    }
    const auto rows_before = rows();
    std::string written;
    EXPECT_TRUE(test::ends_within(
        20s, [&] { written = scan(true); }, pipes));
    // The scan itself says nothing: only the thumbnails that give up say why,
    // one line each (the backfill, which starts as the scan ends, may say it
    // again).
    std::set<std::string> expected;
    const std::string refused = error_text(AppError::io_errno(platform::kNotRegularFile));
    for (const fs::path& special : {pipes[0], pipes[1], pipes[2], pipes[3], root / "Voyages/appareil.jpg"})
        expected.insert(fmt::format("miniatures: {} : JPEG : {}", special.string(), refused));
    std::set<std::string> said;
    for (std::size_t from = 0; from < written.size();) {
        const std::size_t end = written.find('\n', from);
        ASSERT_NE(end, std::string::npos) << written;
        said.insert(written.substr(from, end - from));
        from = end + 1;
    }
    EXPECT_EQ(said, expected);
    for (std::int64_t id : photos) EXPECT_EQ(test::read_file(thumb_path(root, id)).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(rows(), rows_before);  // a special file is no proof that the photo is gone
    auto idle = [] { return test::thumb_queue_idle(thumb_queue()); };
    // The backfill's workers, held or not, are let go before the test ends.
    for (int i = 0; i < 2000 && !idle(); ++i) {
        test::release_pipes(pipes);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(idle());
}

}  // namespace
}  // namespace mirelda
