// The catalogue and folder tree that the view tests and the Snapshot JSON
// tests share.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "core/views/snapshot_builder.h"
#include "core/views/view.h"
#include "support/test_env.h"

namespace mirelda::test {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ fixture
//
// Media (ids in insertion order):
//   1 a.jpg  inbox                      2024-05-01T10:00:00
//   2 b.mp4  inbox, video               2024-05-03T08:00:00
//   3 c.jpg  Vacances                   2024-05-02T12:00:00
//   4 d.jpg  Vacances/Italie            2024-05-02T12:00:00 (same date as 3)
//   5 e.jpg  vacances (lower case)      2024-04-01T09:00:00
//   6 f.jpg  vacances/Plage             2024-04-02T09:00:00
//   7 g.jpg  Vacances, trashed 2024-06-10T09:00:00, taken 2023-01-01T00:00:00
//   8 h.jpg  top of the library         2022-12-31T23:59:59
//   9 i.jpg  trashed from the inbox 2024-06-11T07:30:00, taken 2024-05-05T05:05:05
// Persons: 1 "Bob", 2 "alice", 3 "Zoé" (hidden, cover file), 4 "Alice", 5 "Émile"
// (no faces, a directory in place of its cover), 6 "Bob" (cover file, no faces).
// Faces: see add_faces().
class ViewsTest : public ::testing::Test {
  protected:
    // A fatal failure in here makes GoogleTest skip the test body, so a test can count on state_
    // being set.
    void SetUp() override {
        root_ = test::fresh_dir("library");
        ASSERT_TRUE(ensure_library_layout(root_).ok());
        auto opened = db::open_catalog(db::catalog_path(root_));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        AppConfig config;
        config.libraryPath = root_.string();
        config.faces = "pause";
        config.askEmptyFolder = false;
        config.backupPath = "/sauvegarde";
        config.backupMirror = true;
        config.backupAt = "2024-06-01T08:00:00";
        // Both arguments are moved in, so config must be complete by now.
        // SnapshotCopiesSettingsAndFaceCounters expects these very settings and the counters set
        // below.
        state_ = std::make_unique<AppState>(std::move(config), std::move(opened).release_value());
        state_->facesDone = 3;
        state_->facesTotal = 9;
        state_->facesRunning = true;
    }

    // The guard is a temporary that ends with this statement, so the caller gets the reference
    // without keeping the lock. The connection itself lives in state_.
    db::Connection& db() { return *state_->catalog.lock(); }

    // Runs one or several statements. ASSERT_TRUE leaves only this helper: a failing batch marks
    // the test as failed, but the lines after the call still run.
    void sql(const std::string& text) {
        auto done = db().execute_batch(text);
        ASSERT_TRUE(done.ok()) << error_text(done.error()) << "\n" << text;
    }

    // Returns the new id, or -1 when the insert fails. The check is an EXPECT because ASSERT
    // cannot stand in a function that returns a value.
    std::int64_t add(const std::string& name, const std::string& taken, std::optional<std::string> folder,
                     bool unsorted, const std::string& kind = "photo") {
        NewMedia m;
        m.content_hash = "hash-" + name;
        m.name = name;
        m.rel_path = (unsorted ? "À trier" : folder.value_or("")) + "/" + name;
        m.kind = kind;
        m.taken_at = taken;
        m.imported_at = "2024-06-01T00:00:00";
        m.bytes = 1;
        m.unsorted = unsorted;
        // Moved only now, since rel_path above still had to read the folder.
        m.folder = std::move(folder);
        auto id = insert_media(db(), std::move(m));
        EXPECT_TRUE(id.ok()) << error_text(id.error());
        return id.ok() ? id.value() : -1;
    }

    void trash(std::int64_t id, const std::string& when) {
        // SQL reads the right-hand sides from the row as it was, so trash_rel keeps the old path
        // although rel_path changes in the same statement: media 7 ends up at
        // ".mirelda/corbeille/7/g.jpg". The folder column is untouched, and clearing unsorted
        // takes media 9 out of the inbox count. No file is moved.
        auto done = db().execute(
            "UPDATE media SET trashed_at = ?1, trash_rel = rel_path, unsorted = 0, "
            "rel_path = '.mirelda/corbeille/' || id || '/' || name WHERE id = ?2",
            std::string_view(when), id);
        ASSERT_TRUE(done.ok()) << error_text(done.error());
    }

    // Must be the first insert of a test: the ids 1 to 9 come from the insertion order, and the
    // two trash() calls and add_faces() name them as numbers.
    void add_media() {
        add("a.jpg", "2024-05-01T10:00:00", std::nullopt, true);
        add("b.mp4", "2024-05-03T08:00:00", std::nullopt, true, "video");
        add("c.jpg", "2024-05-02T12:00:00", "Vacances", false);
        add("d.jpg", "2024-05-02T12:00:00", "Vacances/Italie", false);
        add("e.jpg", "2024-04-01T09:00:00", "vacances", false);
        add("f.jpg", "2024-04-02T09:00:00", "vacances/Plage", false);
        add("g.jpg", "2023-01-01T00:00:00", "Vacances", false);
        add("h.jpg", "2022-12-31T23:59:59", std::nullopt, false);
        add("i.jpg", "2024-05-05T05:05:05", std::nullopt, true);
        trash(7, "2024-06-10T09:00:00");
        trash(9, "2024-06-11T07:30:00");
    }

    // Refers to the media ids that add_media() gives. The faces get their own ids from the order
    // of the rows here, and tests use them: face 1 is Bob's on media 3, face 10 is the first free
    // one on media 2.
    void add_faces() {
        sql("INSERT INTO face_person (id, name, hidden) VALUES "
            "(1, 'Bob', 0), (2, 'alice', 0), (3, 'Zoé', 1), (4, 'Alice', 0), (5, 'Émile', 0), (6, 'Bob', 0);"
            // media, person, rejected, weak
            "INSERT INTO face (media_id, person_id, score, embedding, rejected, weak) VALUES "
            "(3, 1, 0.9, zeroblob(512), 0, 0),"  // Bob: 3, 4
            "(4, 1, 0.9, zeroblob(512), 0, 0),"
            "(8, 1, 0.9, zeroblob(512), 1, 0),"  // rejected for Bob
            "(1, 2, 0.9, zeroblob(512), 0, 0),"  // alice: 1 (twice), 5
            "(1, 2, 0.8, zeroblob(512), 0, 0),"
            "(5, 2, 0.9, zeroblob(512), 0, 0),"
            "(7, 3, 0.9, zeroblob(512), 0, 0),"  // Zoé: only a trashed photo
            "(6, 4, 0.9, zeroblob(512), 0, 0),"  // Alice: 6, 8
            "(8, 4, 0.9, zeroblob(512), 0, 0),"
            "(2, NULL, 0.9, zeroblob(512), 0, 0),"  // free faces: 2 (twice), 8 (weak)
            "(2, NULL, 0.7, zeroblob(512), 0, 0),"
            "(8, NULL, 0.5, zeroblob(512), 0, 1),"
            "(4, NULL, 0.9, zeroblob(512), 1, 0),"    // refused for everyone
            "(9, NULL, 0.9, zeroblob(512), 0, 0);");  // on a trashed photo
        test::write_file(faces_dir(root_) / "3.jpg", "jpeg");
        test::write_file(faces_dir(root_) / "6.jpg", "jpeg");
        fs::create_directories(faces_dir(root_) / "5.jpg");
    }

    void add_folders() {
        // Six of these paths are to appear in the tree: " Espace", "A", "b", "Vacances",
        // "Vacances/Italie" and "é". Reserved names are left out at the top and deeper down, with
        // what lies below them ("Sous"), as are the dotted name and the one with a colon. The
        // lower-case "vacances" of the media rows is not made on disk.
        for (const char* dir : {"Vacances/Italie", "Vacances/Corbeille/Sous", "Vacances/À trier", "b", "é",
                                "A", " Espace", "bad:name", ".cache", "Corbeille"}) {
            fs::create_directories(root_ / fs::u8path(dir));
        }
        test::write_file(root_ / "notes.txt", "x");
        test::write_file(root_ / "Vacances" / "Italie" / "d.jpg", "x");
        // One link at the top and one inside a folder: a walk that followed them would list Italie
        // a second and a third time.
        fs::create_directory_symlink(root_ / "Vacances", root_ / "Lien");
        fs::create_directory_symlink(root_ / "Vacances" / "Italie", root_ / "b" / "Lien");
    }

    void add_all() {
        add_media();
        add_faces();
        add_folders();
    }

    std::string cover(int id) const { return (faces_dir(root_) / (std::to_string(id) + ".jpg")).string(); }

    // Builds the view through the fixture's state. On failure the test is marked failed and gets
    // an empty Snapshot, so check a size before indexing into a list.
    Snapshot snapshot(const std::string& key) {
        auto built = build_snapshot(*state_, key);
        EXPECT_TRUE(built.ok()) << key << ": " << (built.ok() ? "" : error_text(built.error()));
        return built.ok() ? std::move(built).release_value() : Snapshot{};
    }

    // "id|name|hidden|count" per group, as test::plain_people_rows gives them.
    static std::vector<std::string> people_rows(const std::vector<PersonEntry>& people) {
        std::vector<std::string> rows;
        for (const PersonEntry& p : people)
            rows.push_back(fmt::format("{}|{}|{}|{}", p.id, p.name, p.hidden ? 1 : 0, p.count));
        return rows;
    }

    static std::vector<std::int64_t> ids(const std::vector<MediaItem>& items) {
        std::vector<std::int64_t> out;
        for (const MediaItem& m : items) out.push_back(m.id);
        return out;
    }

    fs::path root_;
    std::unique_ptr<AppState> state_;
};

}  // namespace mirelda::test
