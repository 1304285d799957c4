// Finishing the intents an interrupted run left, in the states of the disk
// that no kill point of the operations can leave on its own: a copy complete
// at both ends, a partial copy, rows that moved on, paths that rows hold
// again, records that cannot be read, a catalogue that refuses the change, and
// an intent left while the item moved on.
#include "core/files/recovery.h"

#include <gtest/gtest.h>

#include "core/files/intents.h"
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
    EXPECT_EQ(place(c), std::vector<std::string>{"Voyages/c.jpg|Voyages|0"});
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM media WHERE name = 'd.jpg'"),
              std::vector<std::string>{"0"});
    for (const char* rel : {"À trier/a.jpg", "Vacances/a.jpg", "Vacances/c.jpg", "À trier/d.jpg"})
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

}  // namespace
}  // namespace mirelda
