// The backup, export and share commands as the interface calls them: their
// arguments, their replies and their failure texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/app_library_fixture.h"
#include "core/config.h"
#include "core/state.h"
#include "platform/env.h"

namespace mirelda::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class BackupCommandsTest : public CommandLibraryTest {
  public:
    // Takes a fresh copy at each call, so an expectation sees the settings as the latest command
    // left them.
    AppConfig settings() { return app_state(handle).settings.copy(); }
};

TEST_F(BackupCommandsTest, SetBackupStoresTheFolderAndTheMirrorAndRepliesTheSnapshot) {
    const fs::path backup = fresh_dir("sauvegarde");
    // The spaces around the path are deliberate: the reply below must hold the trimmed path.
    auto reply = app->invoke(
        "set_backup",
        json{{"path", " " + backup.string() + " "}, {"mirror", false}, {"view", "library"}}.dump());
    ASSERT_TRUE(reply.ok) << reply.text;
    json snapshot = json::parse(reply.text);
    EXPECT_EQ(snapshot["backupPath"], backup.string());
    EXPECT_EQ(snapshot["backupMirror"], false);

    // Blank: the folder stays, the mirror changes.
    reply = app->invoke("set_backup", json{{"path", "   "}, {"mirror", true}, {"view", "library"}}.dump());
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(json::parse(reply.text)["backupPath"], backup.string());
    EXPECT_TRUE(settings().backupMirror);

    // A view that names nothing: saved all the same, then its error.
    reply = app->invoke("set_backup", json{{"path", ""}, {"mirror", false}, {"view", "nulle-part"}}.dump());
    // The error concerns only the snapshot that could not be built. The mirror setting was already
    // changed, both in memory and in the configuration file read below.
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Vue inconnue.");
    EXPECT_FALSE(settings().backupMirror);
    EXPECT_NE(read_file(config_path()).find("\"backupMirror\": false"), std::string::npos);

    // Here the path is checked before anything is saved: the request asks for the mirror, but it
    // stays off as the previous call left it.
    reply = app->invoke(
        "set_backup",
        json{{"path", (backup / "absent").string()}, {"mirror", true}, {"view", "library"}}.dump());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Dossier de sauvegarde introuvable.");
    EXPECT_FALSE(settings().backupMirror);
}

TEST_F(BackupCommandsTest, SetBackupRefusesTheHomeFolderAndKeepsTheSettings) {
    const fs::path home = platform::home_dir();
    // The folder has to exist, so that the refusal comes from its being the home folder and not
    // from its being absent.
    fs::create_directories(home);
    auto reply = app->invoke("set_backup",
                             json{{"path", home.string()}, {"mirror", true}, {"view", "library"}}.dump());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Choisissez un dossier réservé à la sauvegarde, pas votre dossier personnel.");
    // Neither field changes: the valid mirror value is refused along with the path.
    EXPECT_EQ(settings().backupPath, "");
    EXPECT_FALSE(settings().backupMirror);
}

TEST_F(BackupCommandsTest, RunBackupRepliesTheNewTimeAsAJsonString) {
    // A fresh library has no backup folder yet, and the command reports that instead of choosing
    // one.
    auto reply = app->invoke("run_backup", "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Choisissez un dossier de sauvegarde.");

    const fs::path backup = fresh_dir("sauvegarde");
    write_file(root / "À trier/a.jpg", "a");
    // The backup below reads its destination from the settings, so this call has to succeed first.
    ASSERT_TRUE(app->invoke("set_backup",
                            json{{"path", backup.string()}, {"mirror", true}, {"view", "library"}}.dump())
                    .ok);
    reply = app->invoke("run_backup", "{}");
    ASSERT_TRUE(reply.ok) << reply.text;
    // Parsing strips the JSON quotes, and the result must be the very time that the settings now
    // hold.
    EXPECT_EQ(json::parse(reply.text), settings().backupAt);
    EXPECT_EQ(read_file(backup / "À trier/a.jpg"), "a");
}

TEST_F(BackupCommandsTest, ExportRepliesTheCountAndShareFailsWithoutAWindow) {
    const std::int64_t a = add("À trier/a.jpg", std::nullopt, true, "a");
    const fs::path dest = fresh_dir("export");
    // The same id is given twice and counts twice: the reply is the bare number 2.
    auto reply = app->invoke("export_media",
                             json{{"ids", {a, a}}, {"compressed", false}, {"dest", dest.string()}}.dump());
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.text, "2");

    // The app under test has no window, so sharing a valid photo still ends in the window error.
    reply = app->invoke("share_media", json{{"ids", {a}}, {"compressed", false}}.dump());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Fenêtre introuvable : ce mode n'a pas de fenêtre");

    // A string where a boolean is expected fails while the arguments are read. The check looks
    // only for the key, so it does not depend on the wording.
    reply = app->invoke("export_media",
                        json{{"ids", {a}}, {"compressed", "oui"}, {"dest", dest.string()}}.dump());
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find("compressed"), std::string::npos) << reply.text;
}

}  // namespace
}  // namespace mirelda::test
