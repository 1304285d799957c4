// Finishing the intents an interrupted run left, in the states of the disk
// that no kill point of the operations can leave on its own: a copy complete
// at both ends, a partial copy, rows that moved on, paths that rows hold
// again, records that cannot be read, a catalogue that refuses the change, and
// an intent left while the item moved on; and a command on many items cut by
// a power cut at each of its commits.
#include "core/files/recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/files/intents.h"
#include "core/files/move.h"
#include "core/files/trash.h"
#include "core/library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class Recovery : public test::LibraryTest {
  protected:
    RecoveryOutcome recover() {
        auto outcome = finish_interrupted_operations(root, db);
        EXPECT_TRUE(outcome.ok());
        return outcome.ok() ? outcome.value() : RecoveryOutcome{};
    }
    std::vector<std::string> intents() { return test::sql_rows(db, "SELECT op FROM file_intent"); }
    std::vector<std::string> place(std::int64_t id) {
        return test::sql_rows(
            db, fmt::format("SELECT rel_path, coalesce(folder, ''), unsorted FROM media WHERE id = {}", id));
    }
    void record(const FileIntent& intent) { ASSERT_TRUE(record_intent(db, intent).ok()); }
    FileIntent move_intent(std::int64_t id, const std::string& from, const std::string& to) {
        return FileIntent{IntentOp::Move, id, from, to,
                          location_detail(to.substr(to.rfind('/') + 1), "Vacances", false)};
    }
};

TEST_F(Recovery, ACopyCompleteAtBothEndsIsUndoneAndAPartialCopyRemoved) {
    const std::int64_t a = add_inbox("a.jpg");
    const std::int64_t b = add_inbox("b.jpg");
    test::write_file(root / "Vacances/a.jpg", test::read_file(root / "À trier/a.jpg"));
    test::write_file(root / "Vacances/b.jpg.part", "moitié");
    record(move_intent(a, "À trier/a.jpg", "Vacances/a.jpg"));
    record(move_intent(b, "À trier/b.jpg", "Vacances/b.jpg"));
    const RecoveryOutcome outcome = recover();
    EXPECT_EQ(outcome.undone, 2u);
    EXPECT_EQ(test::listing(root / "Vacances"), std::vector<std::string>{});
    EXPECT_EQ(place(a), std::vector<std::string>{"À trier/a.jpg||1"});
    EXPECT_EQ(place(b), std::vector<std::string>{"À trier/b.jpg||1"});
    EXPECT_EQ(intents(), std::vector<std::string>{});
}

TEST_F(Recovery, WhatItCannotTellFromTheUsersFilesItLeavesAlone) {
    // A file of another size at the far end is not the move's copy.
    const std::int64_t a = add_inbox("a.jpg");
    test::write_file(root / "Vacances/a.jpg", "une autre photo, plus longue que la première");
    record(move_intent(a, "À trier/a.jpg", "Vacances/a.jpg"));
    // Nor is one of the same size with other bytes: a photo put there while
    // a command on many items had not yet moved this one.
    const std::int64_t b = add_inbox("b.jpg");
    std::string same_size = test::read_file(root / "À trier/b.jpg");
    same_size.front() ^= 1;
    test::write_file(root / "Vacances/b.jpg", same_size);
    record(move_intent(b, "À trier/b.jpg", "Vacances/b.jpg"));
    // The row has moved on since: the file at the far end is not its own.
    const std::int64_t c = add_in("Voyages", "c.jpg");
    test::write_file(root / "Vacances/c.jpg", "c déplacée");
    record(move_intent(c, "À trier/c.jpg", "Vacances/c.jpg"));
    // An import whose copy at the far end has another size than the source had.
    FileIntent import{IntentOp::Import, std::nullopt, ".mirelda/import-tmp/part-1-1", "À trier/d.jpg"};
    NewMedia d;
    d.content_hash = "hash-d";
    d.name = "d.jpg";
    d.kind = "photo";
    d.taken_at = d.imported_at = "2024-01-01T00:00:00";
    d.bytes = 1000;
    d.unsorted = true;
    import.detail = new_media_detail(d);
    test::write_file(root / "À trier/d.jpg", "trop court");
    record(import);
    recover();
    EXPECT_EQ(place(a), std::vector<std::string>{"À trier/a.jpg||1"});
    EXPECT_EQ(place(b), std::vector<std::string>{"À trier/b.jpg||1"});
    EXPECT_EQ(place(c), std::vector<std::string>{"Voyages/c.jpg|Voyages|0"});
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM media WHERE name = 'd.jpg'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(test::read_file(root / "Vacances/b.jpg"), same_size);
    for (const char* rel :
         {"À trier/a.jpg", "Vacances/a.jpg", "À trier/b.jpg", "Vacances/c.jpg", "À trier/d.jpg"})
        EXPECT_TRUE(fs::exists(root / rel)) << rel;
    EXPECT_EQ(intents(), std::vector<std::string>{});
}

// An intent that an operation could not forget once it had put its file
// back (the disk was full), found after the item moved there for good and a
// new file of the same size took its old place: both are photos of the
// library, neither is a copy left half way.
TEST_F(Recovery, AFarEndThatARowHoldsIsNeverTakenForALeftCopy) {
    const std::int64_t moved = add_in("Vacances", "a.jpg");
    const std::string same_size(test::read_file(root / "Vacances/a.jpg").size(), 'n');
    const std::int64_t next = add("À trier/a.jpg", std::nullopt, true, same_size);
    record(move_intent(moved, "À trier/a.jpg", "Vacances/a.jpg"));
    const RecoveryOutcome outcome = recover();
    EXPECT_EQ(outcome.undone, 1u);
    EXPECT_EQ(test::read_file(root / "Vacances/a.jpg"), "contenu de Vacances/a.jpg");
    EXPECT_EQ(test::read_file(root / "À trier/a.jpg"), same_size);
    EXPECT_EQ(place(moved), std::vector<std::string>{"Vacances/a.jpg|Vacances|0"});
    EXPECT_EQ(place(next), std::vector<std::string>{"À trier/a.jpg||1"});
    EXPECT_EQ(intents(), std::vector<std::string>{});
}

TEST_F(Recovery, ARemovalNeverTouchesWhatARowHoldsAgain) {
    // Rows deleted for ever whose files were still to go; since then, a new
    // row took the first one's path, and another the second one's id.
    const std::int64_t kept = add_inbox("a.jpg");
    test::write_file(thumb_path(root, kept), "vignette");
    record(FileIntent{IntentOp::Delete, kept + 100, "À trier/a.jpg", ""});
    record(FileIntent{IntentOp::Delete, kept, ".mirelda/corbeille/9/b.jpg", ""});
    test::write_file(root / ".mirelda/corbeille/9/b.jpg", "b");
    test::write_file(thumb_path(root, kept + 100), "vignette orpheline");
    const RecoveryOutcome outcome = recover();
    EXPECT_EQ(outcome.finished, 2u);
    EXPECT_TRUE(fs::exists(root / "À trier/a.jpg"));
    EXPECT_TRUE(fs::exists(thumb_path(root, kept)));
    EXPECT_FALSE(fs::exists(root / ".mirelda/corbeille/9/b.jpg"));
    EXPECT_FALSE(fs::exists(thumb_path(root, kept + 100)));
}

TEST_F(Recovery, AnUnreadableIntentIsDroppedAndOneTheCatalogueRefusesStays) {
    ASSERT_TRUE(db.execute_batch("INSERT INTO file_intent (op, media_id, from_rel, to_rel, step, detail) "
                                 "VALUES ('inconnue', 1, 'a', 'b', 'move', '{}'), "
                                 "('move', 1, 'a', 'b', 'move', 'pas du json')")
                    .ok());
    const std::int64_t a = add_inbox("a.jpg");
    fs::create_directories(root / "Vacances");
    fs::rename(root / "À trier/a.jpg", root / "Vacances/a.jpg");
    record(move_intent(a, "À trier/a.jpg", "Vacances/a.jpg"));
    ASSERT_TRUE(db.execute_batch(
                      "CREATE TRIGGER no_move BEFORE UPDATE ON media BEGIN SELECT RAISE(FAIL, 'refusé'); END")
                    .ok());
    RecoveryOutcome outcome = recover();
    EXPECT_EQ(outcome.undone, 2u);
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("refusé"), std::string::npos) << outcome.problems[0];
    EXPECT_EQ(intents(), std::vector<std::string>{"move"});
    // Once the catalogue accepts it, the next opening finishes it.
    ASSERT_TRUE(db.execute_batch("DROP TRIGGER no_move").ok());
    outcome = recover();
    EXPECT_EQ(outcome.finished, 1u);
    EXPECT_EQ(place(a), std::vector<std::string>{"Vacances/a.jpg|Vacances|0"});
    EXPECT_EQ(intents(), std::vector<std::string>{});
}

// Where each commit of the catalogue's write-ahead log ends, in bytes from
// the start of the file: its 32-byte header, then frames of a 24-byte header
// and one page, the last frame of a commit giving the database's size; the
// frames of the log's present round carry the header's salt.
std::vector<std::size_t> commit_ends(const std::string& wal) {
    const auto u32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(wal[at])) << 24) |
               (std::uint32_t(std::uint8_t(wal[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(wal[at + 2])) << 8) | std::uint32_t(std::uint8_t(wal[at + 3]));
    };
    std::vector<std::size_t> ends;
    if (wal.size() < 32) return ends;
    const std::size_t frame = 24 + u32(8);
    for (std::size_t at = 32; at + frame <= wal.size(); at += frame) {
        if (u32(at + 8) != u32(16) || u32(at + 12) != u32(20)) break;
        if (u32(at + 4) != 0) ends.push_back(at + frame);
    }
    return ends;
}

// A command on four items cut by a power cut after each of its commits but
// the last (the intents; the rows after the 1st, 3rd and 4th item), with
// the move of none, of the first or of the last item lost as well (a folder
// not yet flushed).  The next opening leaves every item where its row says,
// once: at its new place when its move or its rows reached the disk, else
// where it was.
TEST_F(Recovery, APowerCutDuringACommandOnManyItemsLosesNothing) {
    struct Command {
        const char* what;
        std::function<std::vector<std::int64_t>()> arrange;
        std::function<Result<std::uint32_t>(const std::vector<std::int64_t>&)> run;
    };
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    const Command commands[] = {
        {"moving",
         [&] {
             fs::create_directories(root / "Vacances");
             std::vector<std::int64_t> ids;
             for (const std::string& name : names) ids.push_back(add_inbox(name));
             return ids;
         },
         [&](const auto& ids) { return move_media_to_folder(root, db, ids, "Vacances"); }},
        {"trashing",
         [&] {
             std::vector<std::int64_t> ids;
             for (const std::string& name : names) ids.push_back(add_in("Vacances", name));
             return ids;
         },
         [&](const auto& ids) { return move_to_trash(root, db, ids); }},
        {"restoring",
         [&] {
             std::vector<std::int64_t> ids;
             for (const std::string& name : names) ids.push_back(add_trashed(name, "Vacances/" + name));
             return ids;
         },
         [&](const auto& ids) { return restore_trashed_media(root, db, ids); }},
    };
    const auto rel_paths = [&] {
        std::map<std::string, std::string> by_id;
        for (const std::string& row : test::sql_rows(db, "SELECT id, rel_path FROM media"))
            by_id[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
        return by_id;
    };
    for (const Command& command : commands) {
        for (int kept = 0; kept < 4; ++kept) {
            for (int lost : {-1, 0, 3}) {
                SCOPED_TRACE(fmt::format("{}, the log cut after its commit {}, the move of item {} lost",
                                         command.what, kept, lost));
                fresh_library();
                const fs::path catalog = db::catalog_path(root);
                sql("PRAGMA wal_autocheckpoint = 0");
                const std::vector<std::int64_t> ids = command.arrange();
                const std::map<std::string, std::string> before = rel_paths();
                const std::size_t commits_before =
                    commit_ends(test::read_file(catalog.string() + "-wal")).size();
                ASSERT_TRUE(command.run(ids).ok());
                const std::map<std::string, std::string> after = rel_paths();
                const std::string main = test::read_file(catalog);
                const std::string wal = test::read_file(catalog.string() + "-wal");
                const std::vector<std::size_t> ends = commit_ends(wal);
                // The intents, the rows three times, the intents forgotten.
                ASSERT_EQ(ends.size(), commits_before + 5);
                db.close();
                test::write_file(catalog, main);
                test::write_file(catalog.string() + "-wal", wal.substr(0, ends[commits_before + kept]));
                fs::remove(catalog.string() + "-shm");
                const std::string lost_id = lost >= 0 ? std::to_string(ids[lost]) : "";
                if (!lost_id.empty()) {
                    fs::create_directories((root / before.at(lost_id)).parent_path());
                    fs::rename(root / after.at(lost_id), root / before.at(lost_id));
                }
                library_at(root);
                recover();

                // Rows committed: the 1st item's from the 1st commit on, the 2nd and 3rd from
                // the 2nd, the 4th from the 3rd.
                const int rows_kept = kept == 0 ? 0 : kept == 1 ? 1 : kept == 2 ? 3 : 4;
                std::map<std::string, std::string> expected;
                for (int i = 0; i < 4; ++i) {
                    const std::string id = std::to_string(ids[i]);
                    expected[id] = i == lost && i >= rows_kept ? before.at(id) : after.at(id);
                }
                EXPECT_EQ(rel_paths(), expected);
                std::multiset<std::string> files;
                for (const auto& entry : fs::recursive_directory_iterator(root)) {
                    const std::string rel = rel_path_text(root, entry.path());
                    if (entry.is_regular_file() &&
                        (!rel.starts_with(".mirelda/") || rel.starts_with(".mirelda/corbeille/")))
                        files.insert(rel);
                }
                std::multiset<std::string> named;
                for (const auto& [id, rel] : expected) named.insert(rel);
                EXPECT_EQ(files, named);
                EXPECT_EQ(intents(), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
}  // namespace mirelda
