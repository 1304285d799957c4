#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalog/library_photos.h"
#include "catalog/scan.h"
#include "commands/app_library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

class DuplicateCommands : public test::CommandLibraryTest {
  protected:
    std::string id_of(const std::string& table, const std::string& rel) {
        auto ids = test::sql_rows(db, "SELECT id FROM " + table + " WHERE rel_path = '" + rel + "'");
        return ids.size() == 1 ? ids[0] : "(none)";
    }
};

// A photo of the catalogue, an exact copy of it in another folder and a
// smaller similar copy in "À trier", found by the scan: one group of three.
TEST_F(DuplicateCommands, AGroupOfThreeCopiesAsTheReviewShowsIt) {
    test::write_photo(root / "Voyages/plage.jpg", 1, 72, 64);
    testing::internal::CaptureStderr();
    scan_library(handle, false);
    test::write_photo(root / "À trier/plage-petite.jpg", 1, 36, 32);
    fs::create_directories(root / "Famille/2024");
    fs::copy_file(root / "Voyages/plage.jpg", root / "Famille/2024/plage.jpg");
    scan_library(handle, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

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
