#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalog/duplicate_resolution.h"
#include "catalog/hash.h"
#include "catalog/library_photos.h"
#include "catalog/scan.h"
#include "commands/app_library_fixture.h"
#include "support/thumb_queue_idle.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class DuplicateCommands : public test::CommandLibraryTest {
  protected:
    std::string id_of(const std::string& table, const std::string& rel) {
        auto ids = test::sql_rows(db, "SELECT id FROM " + table + " WHERE rel_path = '" + rel + "'");
        return ids.size() == 1 ? ids[0] : "(none)";
    }

    // A copy of `keeper` recorded by a scan, its file at `rel` with `content`.
    std::int64_t add_copy(std::int64_t keeper, const std::string& rel, const std::string& content) {
        test::write_file(root / rel, content);
        auto st = db.prepare(
            "INSERT INTO duplicate_item (keeper_id, rel_path, name, folder, bytes, reason) "
            "VALUES (?1, ?2, ?3, NULL, ?4, 'hash')");
        EXPECT_TRUE(st.ok());
        const std::string name = rel.substr(rel.rfind('/') + 1);
        EXPECT_TRUE(st->bind_all(keeper, rel, name, static_cast<std::int64_t>(content.size())).ok());
        EXPECT_TRUE(st->run().ok());
        return db.last_insert_rowid();
    }
    // Every record: id|rel_path|resolved.
    std::vector<std::string> records() {
        return test::sql_rows(db, "SELECT id, rel_path, resolved FROM duplicate_item ORDER BY id");
    }
    // Every media row's id|content_hash|kind|taken_at|bytes|unsorted.
    std::vector<std::string> hashes() {
        return test::sql_rows(db, "SELECT id, content_hash, kind, bytes, unsorted FROM media ORDER BY id");
    }
    // A photo of the catalogue (Voyages/plage.jpg), an exact copy of it in
    // Famille/2024 and a smaller similar copy in "À trier", found by two
    // scans: one group of three.
    void scan_group_of_three() {
        test::write_photo(root / "Voyages/plage.jpg", 1, 72, 64);
        testing::internal::CaptureStderr();
        scan_library(handle, false);
        test::write_photo(root / "À trier/plage-petite.jpg", 1, 36, 32);
        fs::create_directories(root / "Famille/2024");
        fs::copy_file(root / "Voyages/plage.jpg", root / "Famille/2024/plage.jpg");
        scan_library(handle, false);
        // The thumbnails come before the review moves their photos away.
        EXPECT_TRUE(test::thumb_queue_settles());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    test::HeadlessApp::Reply apply(const std::vector<std::string>& keys,
                                   const std::string& view = "library") {
        return app->invoke("apply_duplicates", nlohmann::json{{"keys", keys}, {"view", view}}.dump());
    }
};

// A photo of the catalogue, an exact copy of it in another folder and a
// smaller similar copy in "À trier", found by the scan: one group of three.
TEST_F(DuplicateCommands, AGroupOfThreeCopiesAsTheReviewShowsIt) {
    scan_group_of_three();

    const std::string keeper = id_of("media", "Voyages/plage.jpg");
    const std::string same = id_of("duplicate_item", "Famille/2024/plage.jpg");
    const std::string smaller = id_of("duplicate_item", "À trier/plage-petite.jpg");
    const auto big = fs::file_size(root / "Voyages/plage.jpg");
    const auto small = fs::file_size(root / "À trier/plage-petite.jpg");
    // The extras come in the order of their records; the walk decides that order.
    const bool same_first = std::stoll(same) < std::stoll(smaller);
    const std::string same_json = fmt::format(
        R"({{"key":"extra:{}","name":"plage.jpg","folder":"Famille/2024","bytes":{},"width":72,"height":64,"catalog":false}})",
        same, big);
    const std::string smaller_json = fmt::format(
        R"({{"key":"extra:{}","name":"plage-petite.jpg","folder":"Bibliothèque","bytes":{},"width":36,"height":32,"catalog":false}})",
        smaller, small);
    // 72 × 64 = 4608 pixels: the catalogue's copy shows 68 × 67 = 4556, less than its exact copy.
    const std::string expected = fmt::format(
        R"([{{"copies":[{{"key":"keep:{0}","name":"plage.jpg","folder":"Voyages","bytes":{1},"width":68,"height":67,"catalog":true}},{2},{3}],"best":"extra:{4}"}}])",
        keeper, big, same_first ? same_json : smaller_json, same_first ? smaller_json : same_json, same);

    auto r = app->invoke("list_duplicates", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, expected);
    // The scan announced both copies.
    std::vector<std::string> counts;
    task_events();
    for (const auto& e : app->events_named("duplicates-found")) counts.push_back(e.payload);
    EXPECT_EQ(counts, std::vector<std::string>{R"({"count":2})"});
}

TEST(DuplicateKeys, OnlyKeepAndExtraWithAnIdOfOneOrMore) {
    using K = DuplicateKey::Kind;
    struct Case {
        const char* key;
        std::optional<DuplicateKey> parsed;
    };
    const Case cases[] = {
        {"keep:4", DuplicateKey{K::Keep, 4}},
        {"keep:+4", DuplicateKey{K::Keep, 4}},
        {"extra:12", DuplicateKey{K::Extra, 12}},
        {"extra:+1", DuplicateKey{K::Extra, 1}},
        {"keep:9223372036854775807", DuplicateKey{K::Keep, 9223372036854775807}},
        {"keep:", std::nullopt},
        {"extra:", std::nullopt},
        {"keep:0", std::nullopt},
        {"keep:-4", std::nullopt},
        {"keep: 4", std::nullopt},
        {"keep:4 ", std::nullopt},
        {"keep:+-4", std::nullopt},
        {"keep:9223372036854775808", std::nullopt},
        {"KEEP:4", std::nullopt},
        {"extra:x", std::nullopt},
        {"extra4", std::nullopt},
        {"kee", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_duplicate_key(c.key), c.parsed) << c.key;
}

// The user keeps the copy found in "Famille": the catalogue's item and the
// two other copies go to the trash, each restorable where it lay.
TEST_F(DuplicateCommands, TheCopiesNotKeptGoToTheTrash) {
    fs::create_directories(root / "Voyages");
    const std::int64_t keeper = add_in("Voyages", "plage.jpg");
    const std::int64_t kept = add_copy(keeper, "Famille/plage.jpg", "copie gardée");
    const std::int64_t same_name = add_copy(keeper, "À trier/plage.jpg", "copie 1");
    const std::int64_t video = add_copy(keeper, "Famille/film.mp4", "vidéo");
    const std::int64_t gone = add_copy(keeper, "Famille/disparue.jpg", "x");
    fs::remove(root / "Famille/disparue.jpg");

    auto r = apply({"keep:" + std::to_string(keeper), fmt::format("extra:{}", same_name),
                    fmt::format("extra:{}", video), fmt::format("extra:{}", gone), "KEEP:1", "extra:x"});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(r.text.find(R"("counts":{"library":0,"inbox":0,"trash":3},"view":"library")"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(hashes(), (std::vector<std::string>{
                            fmt::format("{0}|hash-1:archive:{0}|photo|28|0", keeper),
                            fmt::format("2|doublon:{}|photo|7|0", same_name),
                            fmt::format("3|doublon:{}|photo|6|0", video),  // a video is stored as a photo
                        }));
    EXPECT_EQ(
        rows(),
        (std::vector<std::string>{
            fmt::format("{0}|plage.jpg|.mirelda/corbeille/{0}/plage.jpg|Voyages|0|T|Voyages/plage.jpg",
                        keeper),
            fmt::format("2|plage.jpg|.mirelda/corbeille/doublon-{}/plage.jpg||0|T|À trier/plage.jpg",
                        same_name),
            fmt::format("3|film.mp4|.mirelda/corbeille/doublon-{}/film.mp4||0|T|Famille/film.mp4", video),
        }));
    EXPECT_EQ(records(), (std::vector<std::string>{
                             fmt::format("{}|Famille/plage.jpg|0", kept),
                             fmt::format("{}|À trier/plage.jpg|1", same_name),
                             fmt::format("{}|Famille/film.mp4|1", video),
                             fmt::format("{}|Famille/disparue.jpg|1", gone),
                         }));
    EXPECT_EQ(files_below(""),
              (std::vector<std::string>{
                  fmt::format(".mirelda/corbeille/{}/plage.jpg=contenu de Voyages/plage.jpg", keeper),
                  fmt::format(".mirelda/corbeille/doublon-{}/plage.jpg=copie 1", same_name),
                  fmt::format(".mirelda/corbeille/doublon-{}/film.mp4=vidéo", video),
                  "Famille/plage.jpg=copie gardée",
              }));

    // A resolved record and an item already trashed: the record changes
    // nothing, the item only gets the suffix once more.
    r = apply({fmt::format("extra:{}", same_name), fmt::format("keep:+{}", keeper)}, "trash");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(hashes().front(), fmt::format("{0}|hash-1:archive:{0}:archive:{0}|photo|28|0", keeper));
    EXPECT_EQ(rows().size(), 3u);

    // Restored, each copy goes back where the review found it.
    r = app->invoke("restore_media", R"({"ids":[1,2,3],"view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(files_below(""), (std::vector<std::string>{
                                   "Famille/film.mp4=vidéo",
                                   "Famille/plage.jpg=copie gardée",
                                   "Voyages/plage.jpg=contenu de Voyages/plage.jpg",
                                   "À trier/plage.jpg=copie 1",
                               }));

    r = apply({}, "inbox");
    ASSERT_TRUE(r.ok) << r.text;
    r = apply({"keep:1"}, "ailleurs");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Vue inconnue.");
    EXPECT_NE(row(1).find("|T|"), std::string::npos);  // applied all the same
}

// The copy the user keeps over the catalogue's item is catalogued as the
// review ends, as a scan would adopt it: a live item in its folder, with its
// own content hash, and no longer offered as a duplicate.  A later scan
// finds nothing more to do.
TEST_F(DuplicateCommands, TheCopyKeptOverTheCatalogueItemIsALiveItemAtOnce) {
    struct Case {
        const char* what;
        const char* kept;  // the copy the user keeps
        const char* row;   // its row: rel_path|name|folder|unsorted|has a visual hash
        int inbox;         // the count of "À trier" after the review
        int in_folder;     // the count of the folder Famille/2024 after the review
    };
    const Case cases[] = {
        {"an exact copy in a folder", "Famille/2024/plage.jpg",
         "Famille/2024/plage.jpg|plage.jpg|Famille/2024|0|1", 0, 1},
        {"a smaller similar copy in the inbox", "À trier/plage-petite.jpg",
         "À trier/plage-petite.jpg|plage-petite.jpg||1|1", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reset();
        AppLibraryTest::SetUp();
        scan_group_of_three();
        const std::string keeper = id_of("media", "Voyages/plage.jpg");
        std::vector<std::string> keys = {"keep:" + keeper};
        for (const char* rel : {"Famille/2024/plage.jpg", "À trier/plage-petite.jpg"}) {
            if (std::string(rel) != c.kept) keys.push_back("extra:" + id_of("duplicate_item", rel));
        }

        auto r = apply(keys);
        ASSERT_TRUE(r.ok) << r.text;
        const nlohmann::json snapshot = nlohmann::json::parse(r.text);
        const std::string kept_id = id_of("media", c.kept);
        ASSERT_EQ(snapshot["media"].size(), 1u) << r.text;
        EXPECT_EQ(std::to_string(snapshot["media"][0]["id"].get<std::int64_t>()), kept_id);
        EXPECT_EQ(snapshot["counts"], (nlohmann::json{{"library", 1}, {"inbox", c.inbox}, {"trash", 2}}));
        std::vector<int> family_counts;
        for (const auto& folder : snapshot["folders"]) {
            if (folder["name"] == "Famille/2024") family_counts.push_back(folder["count"].get<int>());
        }
        EXPECT_EQ(family_counts, std::vector<int>{c.in_folder}) << r.text;
        EXPECT_EQ(test::sql_rows(db,
                                 "SELECT rel_path, name, folder, unsorted, phash IS NOT NULL FROM media "
                                 "WHERE trashed_at IS NULL"),
                  std::vector<std::string>{c.row});
        EXPECT_EQ(test::sql_rows(db, "SELECT content_hash FROM media WHERE id = " + kept_id),
                  std::vector<std::string>{hash_file_content(root / c.kept).value()});
        EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM duplicate_item WHERE resolved = 0"),
                  std::vector<std::string>{"0"});
        auto listed = app->invoke("list_duplicates", "{}");
        ASSERT_TRUE(listed.ok) << listed.text;
        EXPECT_EQ(listed.text, "[]");

        const auto all_rows = rows();
        testing::internal::CaptureStderr();
        scan_library(handle, false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(rows(), all_rows);
        EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM duplicate_item WHERE resolved = 0"),
                  std::vector<std::string>{"0"});
    }
}

// A failure between the steps of one copy leaves that copy as it was (file,
// rows and record), the copies before it done; once the cause is gone the
// same keys go through.
TEST_F(DuplicateCommands, AFailureBetweenTheStepsOfACopyLeavesItAsItWas) {
    struct Case {
        const char* what;
        std::function<void(std::int64_t keeper, std::int64_t copy)> provoke;
        std::function<void(std::int64_t keeper, std::int64_t copy)> mend;
        bool keep_key;  // the failing key is the keeper's, else the copy's
        const char* error;
    };
    auto trigger = [&](const char* sql) {
        return [this, sql](std::int64_t, std::int64_t) { this->sql(sql); };
    };
    auto drop = [&](std::int64_t, std::int64_t) { sql("DROP TRIGGER fails"); };
    const Case cases[] = {
        {"the keeper's trash folder is a file",
         [&](std::int64_t keeper, std::int64_t) {
             test::write_file(root / fmt::format(".mirelda/corbeille/{}", keeper), "bouchon");
         },
         [&](std::int64_t keeper, std::int64_t) {
             fs::remove(root / fmt::format(".mirelda/corbeille/{}", keeper));
         },
         true, "Not a directory (os error 20)"},
        {"the keeper's row cannot be marked trashed",
         trigger("CREATE TRIGGER fails BEFORE UPDATE OF trashed_at ON media WHEN old.name = 'plage.jpg' "
                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"),
         drop, true, "database or disk is full"},
        {"the copy's trash folder is a file",
         [&](std::int64_t, std::int64_t copy) {
             test::write_file(root / fmt::format(".mirelda/corbeille/doublon-{}", copy), "bouchon");
         },
         [&](std::int64_t, std::int64_t copy) {
             fs::remove(root / fmt::format(".mirelda/corbeille/doublon-{}", copy));
         },
         false, "Not a directory (os error 20)"},
        {"the copy's row cannot be added after its file moved",
         trigger("CREATE TRIGGER fails BEFORE INSERT ON media "
                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"),
         drop, false, "database or disk is full"},
        {"the copy's record cannot be resolved after its row was added",
         trigger("CREATE TRIGGER fails BEFORE UPDATE ON duplicate_item "
                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"),
         drop, false, "database or disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library and an app of its own for each case.
        app.reset();
        AppLibraryTest::SetUp();
        fs::create_directories(root / "Voyages");
        const std::int64_t done = add_in("Voyages", "avant.jpg");  // handled before the failing key
        const std::int64_t keeper = add_in("Voyages", "plage.jpg");
        const std::int64_t copy = add_copy(keeper, "Famille/plage.jpg", "copie");
        const auto rows_before = rows();
        const auto hashes_before = hashes();
        const auto records_before = records();
        c.provoke(keeper, copy);
        const std::string failing =
            c.keep_key ? fmt::format("keep:{}", keeper) : fmt::format("extra:{}", copy);
        const std::vector<std::string> keys = {fmt::format("keep:{}", done), failing};

        auto r = apply(keys);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.error);
        // The first key was applied; the failing copy is exactly as it was.
        EXPECT_NE(row(done).find("|T|"), std::string::npos);
        std::vector<std::string> rows_now = rows(), hashes_now = hashes();
        EXPECT_EQ(std::vector<std::string>(rows_now.begin() + 1, rows_now.end()),
                  std::vector<std::string>(rows_before.begin() + 1, rows_before.end()));
        EXPECT_EQ(std::vector<std::string>(hashes_now.begin() + 1, hashes_now.end()),
                  std::vector<std::string>(hashes_before.begin() + 1, hashes_before.end()));
        EXPECT_EQ(records(), records_before);
        EXPECT_EQ(files_below("Famille/"), std::vector<std::string>{"Famille/plage.jpg=copie"});
        EXPECT_EQ(files_below("Voyages/"),
                  std::vector<std::string>{"Voyages/plage.jpg=contenu de Voyages/plage.jpg"});
        EXPECT_TRUE(files_below(fmt::format(".mirelda/corbeille/doublon-{}/", copy)).empty());

        c.mend(keeper, copy);
        r = apply(keys);
        EXPECT_TRUE(r.ok) << r.text;
        if (c.keep_key) {
            EXPECT_EQ(
                row(keeper),
                fmt::format("{0}|plage.jpg|.mirelda/corbeille/{0}/plage.jpg|Voyages|0|T|Voyages/plage.jpg",
                            keeper));
        } else {
            EXPECT_EQ(records().back(), fmt::format("{}|Famille/plage.jpg|1", copy));
            EXPECT_EQ(files_below(fmt::format(".mirelda/corbeille/doublon-{}/", copy)).size(), 1u);
        }
    }
}

// A file left in a copy's trash folder (by a move that could not go back) is
// never replaced by the copy.
TEST_F(DuplicateCommands, ACopyNeverReplacesAFileLeftInItsTrashFolder) {
    const std::int64_t keeper = add_inbox("plage.jpg");
    const std::int64_t copy = add_copy(keeper, "Famille/plage.jpg", "copie");
    test::write_file(root / fmt::format(".mirelda/corbeille/doublon-{}/plage.jpg", copy), "restée là");
    auto r = apply({fmt::format("extra:{}", copy)});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(
        files_below(".mirelda/"),
        (std::vector<std::string>{fmt::format(".mirelda/corbeille/doublon-{}/plage-2.jpg=copie", copy),
                                  fmt::format(".mirelda/corbeille/doublon-{}/plage.jpg=restée là", copy)}));
    EXPECT_NE(
        row(2).find(fmt::format("|.mirelda/corbeille/doublon-{}/plage-2.jpg||0|T|Famille/plage.jpg", copy)),
        std::string::npos)
        << row(2);
}

TEST_F(DuplicateCommands, NoOpenRecordGivesAnEmptyList) {
    auto r = app->invoke("list_duplicates", R"({"ignored":1})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "[]");
}

TEST_F(DuplicateCommands, ACatalogueFailureRepliesItsText) {
    sql("DROP TABLE duplicate_item");
    auto r = app->invoke("list_duplicates", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("duplicate_item"), std::string::npos) << r.text;
}

}  // namespace
}  // namespace mirelda
