// The grouping pass on a real catalogue: faces clustered into new persons,
// emptied automatic persons removed with their covers, persons merged with
// every face of the absorbed one, and writes that respect what commands
// changed while the pass was computing.

#include "faces/grouping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/library_fixture.h"
#include "faces/embedding_fixtures.h"
#include "faces/face_rows.h"
#include "faces/merging.h"

namespace mirelda {
namespace {

using test::axis;

// Ids in the order the hooks received them, one list per kind of call. The order of a refresh
// relative to a removal is not kept.
struct CoverCalls {
    std::vector<std::int64_t> refreshed, removed;
};
// The hooks capture nothing, so what they record goes through this one static object, shared by
// every test in the process.
CoverCalls& calls() {
    static CoverCalls c;
    return c;
}
const CoverHooks kRecordingHooks{
    [](const std::filesystem::path&, db::Connection&, std::int64_t id) -> Result<void> {
        calls().refreshed.push_back(id);
        return ok();
    },
    [](const std::filesystem::path&, std::int64_t id) { calls().removed.push_back(id); }};

// Persons and faces are written straight into the catalogue, then a pass or one of its write steps
// runs and the rows are read back. The tests name persons and faces by literal ids, so they depend
// on a fresh library and on the order of insertion.
class Grouping : public test::AppLibraryTest {
  protected:
    void SetUp() override {
        test::AppLibraryTest::SetUp();
        // Calls left by an earlier test would otherwise count in this one.
        calls() = {};
    }
    std::int64_t add_person(const std::string& name, bool hidden = false) {
        auto st = db.prepare("INSERT INTO face_person (name, hidden) VALUES (?1, ?2)");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(st->bind_all(name, hidden ? 1 : 0).ok());
        EXPECT_TRUE(st->run().ok());
        return db.last_insert_rowid();
    }
    std::int64_t add_face(std::optional<std::int64_t> person, const Embedding& e, bool pinned = false,
                          bool rejected = false) {
        // 512 bytes are 128 floats of four bytes; the copy reads that many from the embedding, so
        // the two sizes must agree.
        std::vector<std::uint8_t> blob(512);
        std::memcpy(blob.data(), e.data(), blob.size());
        auto st = db.prepare(
            "INSERT INTO face (media_id, person_id, score, embedding, rejected, pinned) VALUES (1, ?1, 0.9, "
            "?2, ?3, ?4)");
        EXPECT_TRUE(st.ok());
        EXPECT_TRUE(
            st->bind_all(person, std::span<const std::uint8_t>(blob), rejected ? 1 : 0, pinned ? 1 : 0).ok());
        EXPECT_TRUE(st->run().ok());
        return db.last_insert_rowid();
    }
    std::vector<std::string> persons() {
        return test::sql_rows(db, "SELECT id, name FROM face_person ORDER BY id");
    }
    // Columns are joined by a bar and a null gives nothing after it: "5|" is face 5 without a
    // person.
    std::vector<std::string> faces() {
        return test::sql_rows(db, "SELECT id, person_id FROM face ORDER BY id");
    }
    AppConfig settings() { return AppConfig{root.string()}; }
    // Looks at the tasks present now, whereas merge_task_shown searches the events already sent.
    // Shown but no longer listed therefore means the task began and was ended.
    bool merge_task_listed() {
        for (const auto& t : app_state(handle).tasks.copy()) {
            if (t.id == kMergeTaskId) return true;
        }
        return false;
    }
    bool merge_task_shown() {
        for (const auto& payload : task_events()) {
            if (payload.find("Regroupement des visages") != std::string::npos) return true;
        }
        return false;
    }
};

// Different axes have similarity 0 and equal ones 1, so faces 1 and 2 cluster, as do 3 and 4,
// while 5 has no neighbour.
TEST_F(Grouping, FacesThatFitNobodyBecomePersonsAndAnEmptiedAutomaticPersonGoes) {
    add_person("Personne 1");
    add_face(std::nullopt, axis(0));
    add_face(std::nullopt, axis(0));
    add_face(std::nullopt, axis(1));
    add_face(std::nullopt, axis(1));
    add_face(std::nullopt, axis(2));
    add_face(1, axis(3));  // alone in its person: no candidate, so it leaves it
    ASSERT_TRUE(group_faces(app_state(handle), settings(), handle, kRecordingHooks).ok());
    EXPECT_EQ(persons(), (std::vector<std::string>{"2|Personne 2", "3|Personne 3"}));
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|2", "2|2", "3|3", "4|3", "5|", "6|"}));
    EXPECT_EQ(calls().removed, (std::vector<std::int64_t>{1}));
    // Person 1 is refreshed for the face it lost, although it is also removed.
    EXPECT_EQ(calls().refreshed, (std::vector<std::int64_t>{1, 2, 3}));
    // Two unlike persons: the merging ran, showed its task and ended it.
    EXPECT_TRUE(merge_task_shown());
    EXPECT_FALSE(merge_task_listed());
}

// The two like faces would form a person if the pass ran, so the empty list is due to the stop,
// which still counts as success.
TEST_F(Grouping, AStopBeforeThePassLeavesEverything) {
    add_face(std::nullopt, axis(0));
    add_face(std::nullopt, axis(0));
    app_state(handle).facesStop = true;
    ASSERT_TRUE(group_faces(app_state(handle), settings(), handle, kRecordingHooks).ok());
    EXPECT_TRUE(persons().empty());
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|", "2|"}));
}

TEST_F(Grouping, OnlyOnePassRunsAtATime) {
    add_face(std::nullopt, axis(0));
    add_face(std::nullopt, axis(0));
    // Stands for a pass already under way: the call must return without error and without touching
    // the faces.
    app_state(handle).mergeRunning = true;
    ASSERT_TRUE(group_faces_if_idle(handle, settings(), kRecordingHooks).ok());
    EXPECT_TRUE(persons().empty());
    app_state(handle).mergeRunning = false;
    ASSERT_TRUE(group_faces_if_idle(handle, settings(), kRecordingHooks).ok());
    EXPECT_EQ(persons(), (std::vector<std::string>{"1|Personne 1"}));
    // The pass has to give the flag back, or every later one would be turned away.
    EXPECT_FALSE(app_state(handle).mergeRunning.load());
}

TEST_F(Grouping, AMergedPersonGivesEveryFaceToItsKeeperAndGoes) {
    add_person("Alice");
    add_person("Personne 2");
    // Pinned faces are not moved by the plan. Unpinned, face 2 would score 1.0 with both persons
    // and go to the lower id, Alice, before any merging; with the pins, only the merge can move
    // it.
    add_face(1, axis(0), true);
    add_face(2, axis(0), true);
    add_face(2, axis(0), true);
    add_face(2, axis(7), false, true);  // a rejection of person 2 goes along
    ASSERT_TRUE(group_faces(app_state(handle), settings(), handle, kRecordingHooks).ok());
    EXPECT_EQ(persons(), (std::vector<std::string>{"1|Alice"}));
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|1", "2|1", "3|1", "4|1"}));
    EXPECT_EQ(calls().removed, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(calls().refreshed, (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(merge_task_listed());
}

TEST_F(Grouping, AFaceNeverGoesToAPersonDeletedSinceTheRead) {
    add_person("Alice");
    add_face(std::nullopt, axis(0));
    auto read = read_face_rows(db);
    ASSERT_TRUE(read.ok());
    // The rows read above still predate this deletion, so the write itself has to find the person
    // gone. It skips the face and succeeds.
    ASSERT_TRUE(db.execute("DELETE FROM face_person WHERE id = 1").ok());
    auto applied = apply_face_assignments(db, read.value(), {{1, 1}});
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|"}));
}

TEST_F(Grouping, AFacePinnedOrRejectedSinceTheReadStaysWhereItIs) {
    add_person("Alice");
    add_face(std::nullopt, axis(0));
    add_face(std::nullopt, axis(0));
    auto read = read_face_rows(db);
    ASSERT_TRUE(read.ok());
    // The rows already read still hold the old flags; only a check against the catalogue at the
    // time of writing can spare these faces. Alice still exists, so she is not the reason.
    ASSERT_TRUE(db.execute("UPDATE face SET pinned = 1 WHERE id = 1").ok());
    ASSERT_TRUE(db.execute("UPDATE face SET rejected = 1 WHERE id = 2").ok());
    ASSERT_TRUE(apply_face_assignments(db, read.value(), {{1, 1}, {2, 1}}).ok());
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|", "2|"}));
}

// The case that moves is the control: the same move goes through there, so in the others the
// change made in between is what holds it back.
TEST_F(Grouping, AMergeWorkedOutBeforeAChangeOfEitherPersonIsNotCarriedOut) {
    const struct {
        const char* change;
        bool moved;
    } cases[] = {
        {"", true},
        {"DELETE FROM face_person WHERE id = 1", false},
        {"UPDATE face_person SET name = 'Bruno' WHERE id = 2", false},
        {"UPDATE face_person SET hidden = 1 WHERE id = 2", false},
        {"DELETE FROM face_person WHERE id = 2", false},
    };
    for (const auto& c : cases) {
        // Each case needs ids starting from 1 again, and SetUp runs once for the whole test, so
        // the recorded calls are cleared here too.
        fresh_library();
        calls() = {};
        add_person("Alice");
        add_person("Personne 2");
        add_face(1, axis(0));
        add_face(2, axis(0));
        auto reading = read_merge_persons(db);
        ASSERT_TRUE(reading.ok());
        if (*c.change) {
            ASSERT_TRUE(db.execute(c.change).ok());
        }
        // The pair reads from person 2 to person 1, the keeper.
        auto keepers = apply_person_moves(db, root, reading.value(), {{2, 1}}, kRecordingHooks);
        ASSERT_TRUE(keepers.ok());
        // A refused move leaves face 2 on person 2, even where that person's row has been deleted.
        EXPECT_EQ(faces(), (std::vector<std::string>{"1|1", c.moved ? "2|1" : "2|2"})) << c.change;
        EXPECT_EQ(calls().removed, c.moved ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{})
            << c.change;
    }
}

TEST_F(Grouping, MoreThanSixThousandPersonsShowTheTaskAndMergeNothing) {
    ASSERT_TRUE(
        db.execute_batch("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 6001)"
                         " INSERT INTO face_person (id, name) SELECT k, 'Personne ' || k FROM n;")
            .ok());
    // Persons 1 and 2 hold identical faces, so there is a pair to join if the merging compared
    // them.
    add_face(1, axis(0));
    add_face(2, axis(0));
    // Called directly: a whole grouping pass would first take these faces from their automatic
    // persons, each having just one.
    ASSERT_TRUE(merge_persons(app_state(handle), settings(), handle, kRecordingHooks).ok());
    EXPECT_TRUE(merge_task_shown());
    EXPECT_FALSE(merge_task_listed());
    EXPECT_EQ(faces(), (std::vector<std::string>{"1|1", "2|2"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM face_person"), std::vector<std::string>{"6001"});
}

}  // namespace
}  // namespace mirelda
