// The folder commands in a running app: create, rename and remove, each replying
// with the Snapshot of the view on screen or the error text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_library_fixture.h"
#include "core/files/folders.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Runs the folder operations at two levels: first the work functions called directly with the app
// handle, then the same operations by command name with JSON arguments, where the reply text is
// checked too. Each test carries one library through its steps, so a later step relies on the
// folders and rows left by the earlier ones, and their order matters. Results are read both from
// the media row and from the disk.
class FolderWork : public test::CommandLibraryTest {};

TEST_F(FolderWork, CreateRenameAndRemove) {
    ASSERT_TRUE(create_folder_work(handle, std::nullopt, "Vacances").ok());
    // The parent is given with spaces around it and still finds "Vacances": the next line adds a
    // photo under "Vacances/Italie".
    ASSERT_TRUE(create_folder_work(handle, std::string(" Vacances "), "Italie").ok());
    std::int64_t a = add_in("Vacances/Italie", "a.jpg");
    ASSERT_TRUE(rename_folder_work(handle, "Vacances/Italie", "Rome").ok());
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/Rome/a.jpg|Vacances/Rome|0||", a));

    // "corbeille" is the trash folder's name on disk, not an accepted destination. The refusal
    // comes before any change, so the same folder can still be removed just below.
    auto refused = remove_folders_work(handle, {"Vacances"}, "corbeille");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()), "Choisissez À trier ou la Corbeille.");
    ASSERT_TRUE(remove_folders_work(handle, {"Vacances"}, "trash").ok());
    // A trashed row keeps its folder, "Vacances/Rome"; its path moves under a directory named
    // after its id, and the last field holds the path it had before.
    EXPECT_EQ(row(a),
              fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg|Vacances/Rome|0|T|Vacances/Rome/a.jpg", a));
    EXPECT_FALSE(fs::exists(root / "Vacances"));
}

TEST_F(FolderWork, CommandsReplyTheSnapshotOfTheViewOrTheError) {
    // Both full replies below end with this text. They are compared as strings, so the order of
    // the keys counts as well as their values.
    const std::string tail =
        R"("people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}],"facesMode":"on","facesDone":0,"facesTotal":0,"facesRunning":false,"askEmptyFolder":true,"backupPath":"","backupMirror":false,"backupAt":""})";
    auto r = app->invoke("create_folder", R"({"name":" Vacances ","parent":null,"view":"library"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, R"({"media":[],"folders":[{"name":"Vacances","label":"Vacances","depth":0,"count":0}],)"
                      R"("counts":{"library":0,"inbox":0,"trash":0},"view":"library",)" +
                          tail);
    // A parent made only of spaces counts as none: the name collides with the top-level
    // "Vacances".
    r = app->invoke("create_folder", R"({"name":"Vacances","parent":"  ","view":"library"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Ce dossier existe déjà.");

    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    r = app->invoke("move_to_folder",
                    fmt::format(R"({{"ids":[{},{}],"folder":"Vacances","view":"folder:Vacances"}})", a, b));
    ASSERT_TRUE(r.ok) << r.text;
    // Both photos have the same date, and b, added last, comes first.
    EXPECT_EQ(
        r.text,
        fmt::format(R"({{"media":[{{"id":{1},"name":"b.jpg","kind":"photo","takenAt":"2024-05-01T10:00:00",)"
                    R"("groupAt":"2024-05-01T10:00:00","folder":"Vacances"}},)"
                    R"({{"id":{0},"name":"a.jpg","kind":"photo","takenAt":"2024-05-01T10:00:00",)"
                    R"("groupAt":"2024-05-01T10:00:00","folder":"Vacances"}}],)"
                    R"("folders":[{{"name":"Vacances","label":"Vacances","depth":0,"count":2}}],)"
                    R"("counts":{{"library":2,"inbox":0,"trash":0}},"view":"folder:Vacances",)",
                    a, b) +
            tail);

    // "Été" is a valid name; the error comes from the view "folder:a:b", which is examined after
    // the rename is done. An error reply therefore doesn't prove that nothing changed.
    r = app->invoke("rename_folder", R"({"path":"Vacances","newName":"Été","view":"folder:a:b"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Le nom contient un caractère interdit.");
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Été/a.jpg|Été|0||", a));  // renamed all the same

    // Destinations are case-sensitive: "Inbox" is refused, "inbox" passes.
    r = app->invoke("delete_folders", R"({"paths":["Été"],"destination":"Inbox","view":"library"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Choisissez À trier ou la Corbeille.");
    r = app->invoke("delete_folders", R"({"paths":["Été"],"destination":"inbox","view":"inbox"})");
    ASSERT_TRUE(r.ok) << r.text;
    // Back in the inbox, the row has an empty folder and its unsorted field is 1.
    EXPECT_EQ(row(b), fmt::format("{}|b.jpg|À trier/b.jpg||1||", b));
    EXPECT_FALSE(fs::exists(root / "Été"));

    // Made directly on disk rather than by a command, the folder is still accepted as a target for
    // the move.
    ASSERT_TRUE(make_folder(root, std::nullopt, "Noël").ok());
    r = app->invoke("move_to_folder", fmt::format(R"({{"ids":[{}],"folder":"Noël","view":"inbox"}})", a));
    ASSERT_TRUE(r.ok) << r.text;
    // This command takes no destination: the photo inside goes to the trash.
    r = app->invoke("delete_folder", R"({"name":"Noël","view":"inbox"})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(row(a).find("|T|Noël/a.jpg"), std::string::npos) << row(a);
    EXPECT_FALSE(fs::exists(root / "Noël"));
}

}  // namespace
}  // namespace mirelda
