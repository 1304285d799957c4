// The library commands on the browser mode's route, as the page sends them
// there (POST /__mirelda/ipc/<name> with the session cookie, the JSON
// arguments as the body, the {ok, value|error} envelope back), on a fixture
// library whose rows and files are checked after each call.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/import_records.h"
#include "catalog/library_photos.h"
#include "commands/dispatcher.h"
#include "core/library_fixture.h"
#include "platform/served_app.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The fixture library served in browser mode by the program's own dispatcher.
class BrowserCommands : public test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        auto second = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(second.ok()) << error_text(second.error());
        auto state = std::make_shared<AppState>(AppConfig{root.string()}, std::move(second).release_value());
        served_ = std::make_unique<test::ServedApp>(dispatch_command,
                                                    [state](platform::AppHandle app) { app.manage(state); });
    }
    void TearDown() override { served_.reset(); }

    // One command as the page sends it: the envelope of the reply.
    nlohmann::json call(const std::string& name, const nlohmann::json& args) {
        auto reply = served_->call(name, args.dump());
        EXPECT_EQ(reply.status, 200) << name;
        auto envelope = nlohmann::json::parse(reply.body, nullptr, false);
        EXPECT_TRUE(envelope.is_object()) << name << ": " << reply.body;
        return envelope;
    }
    // The value of a call that must succeed.
    nlohmann::json value_of(const std::string& name, const nlohmann::json& args) {
        nlohmann::json envelope = call(name, args);
        EXPECT_EQ(envelope["ok"], true) << name << ": " << envelope.dump();
        return envelope["value"];
    }

    std::unique_ptr<test::ServedApp> served_;
};

TEST_F(BrowserCommands, EachLibraryCommandAnswersOnTheRoute) {
    const std::int64_t a = add_inbox("a.jpg");
    const std::int64_t b = add_inbox("b.jpg");
    test::write_photo(root / "À trier" / "c.jpg", 7);
    const std::int64_t c = add("À trier/c.jpg", std::nullopt, true, test::read_file(root / "À trier/c.jpg"));

    // Folders.
    nlohmann::json snapshot =
        value_of("create_folder", {{"name", "Vacances"}, {"parent", nullptr}, {"view", "library"}});
    EXPECT_EQ(snapshot["folders"][0]["name"], "Vacances");
    EXPECT_TRUE(fs::is_directory(root / "Vacances"));
    nlohmann::json refused =
        call("create_folder", {{"name", "Vacances"}, {"parent", nullptr}, {"view", "library"}});
    EXPECT_EQ(refused, (nlohmann::json{{"ok", false}, {"error", "Ce dossier existe déjà."}}));

    // Moving several items, under their task.
    snapshot =
        value_of("move_to_folder", {{"ids", {a, b}}, {"folder", "Vacances"}, {"view", "folder:Vacances"}});
    EXPECT_EQ(snapshot["media"].size(), 2u);
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a));
    EXPECT_EQ(call("move_to_folder", {{"ids", {a}}, {"folder", "Ailleurs"}, {"view", "library"}})["error"],
              "Dossier introuvable.");

    snapshot = value_of("rename_folder", {{"path", "Vacances"}, {"newName", "Été"}, {"view", "folder:Été"}});
    EXPECT_EQ(snapshot["view"], "folder:Été");
    EXPECT_EQ(row(b), fmt::format("{}|b.jpg|Été/b.jpg|Été|0||", b));

    // Trash, then the folder emptied into the inbox.
    snapshot = value_of("trash_media", {{"ids", {a}}, {"view", "trash"}});
    EXPECT_EQ(snapshot["counts"]["trash"], 1);
    EXPECT_EQ(row(a), fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg|Été|0|T|Été/a.jpg", a));
    value_of("delete_folders", {{"paths", {"Été"}}, {"destination", "inbox"}, {"view", "inbox"}});
    EXPECT_EQ(row(b), fmt::format("{}|b.jpg|À trier/b.jpg||1||", b));
    EXPECT_FALSE(fs::exists(root / "Été"));

    // The duplicates review: the catalogue's copy of b goes, the found copy stays.
    test::write_file(root / "Famille/b.jpg", "copie");
    sql(
        fmt::format("INSERT INTO duplicate_item (keeper_id, rel_path, name, bytes, reason) "
                    "VALUES ({}, 'Famille/b.jpg', 'b.jpg', 5, 'hash')",
                    b));
    EXPECT_EQ(value_of("list_duplicates", nlohmann::json::object()).size(), 1u);
    value_of("apply_duplicates", {{"keys", {fmt::format("keep:{}", b)}}, {"view", "library"}});
    EXPECT_NE(row(b).find("|T|À trier/b.jpg"), std::string::npos) << row(b);
    EXPECT_EQ(test::read_file(root / "Famille/b.jpg"), "copie");

    // The import follow-up.
    ASSERT_TRUE(write_import_summary(root, ImportSummary{1, 0, 0, 1}).ok());
    EXPECT_EQ(value_of("delete_verified_originals", nlohmann::json::object()),
              (nlohmann::json{{"deleted", 0}, {"skipped", 0}, {"remaining", 0}}));
    EXPECT_EQ(value_of("dismiss_summary", nlohmann::json::object()), nullptr);
    EXPECT_FALSE(fs::exists(last_import_path(root)));

    // Drives, thumbnails and previews.
    EXPECT_TRUE(value_of("list_removable", nlohmann::json::object()).is_array());
    EXPECT_EQ(value_of("request_thumbs", {{"ids", {c}}}), nullptr);
    nlohmann::json thumbs = value_of("ensure_thumbs", {{"ids", {c, 999}}});
    EXPECT_EQ(thumbs, (nlohmann::json{{{"id", c}, {"path", thumb_path(root, c).string()}},
                                      {{"id", 999}, {"path", nullptr}}}));
    EXPECT_TRUE(fs::is_regular_file(thumb_path(root, c)));
    EXPECT_EQ(
        value_of("preview_file", {{"id", c}}),
        (nlohmann::json{{"path", (root / "À trier/c.jpg").string()}, {"kind", "photo"}, {"native", true}}));
    EXPECT_EQ(call("preview_file", {{"id", 999}})["error"], "Élément introuvable.");

    // Last, another library: the whole start-up record of it.
    const fs::path other = test::fresh_dir("autre") / "Mirelda";
    nlohmann::json bootstrap = value_of("set_library_path", {{"path", other.string()}});
    EXPECT_EQ(bootstrap["libraryPath"], other.string());
    EXPECT_EQ(bootstrap["snapshot"]["counts"], (nlohmann::json{{"library", 0}, {"inbox", 0}, {"trash", 0}}));
    EXPECT_TRUE(fs::exists(db::catalog_path(other)));
    EXPECT_EQ(call("set_library_path", {{"path", "/"}})["error"],
              "Choisissez un dossier, pas la racine du disque.");
}

}  // namespace
}  // namespace mirelda
