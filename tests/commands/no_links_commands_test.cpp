// The folder and media commands, as the interface sends them, never reach
// outside the library through a link inside it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app_library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

using test::listing;

// The commands as the interface sends them, in a running app.
class LinkCommands : public test::CommandLibraryTest {};

TEST_F(LinkCommands, CommandsThroughALinkNeverReachOutside) {
    const fs::path outside = test::fresh_dir("ailleurs");
    test::write_file(outside / "sous" / "garder.jpg", "hors de la bibliothèque");
    fs::create_directory_symlink(outside, root / "etclink");
    // Trashed rows whose places lie through the link (a damaged or hostile catalogue).
    for (const char* rel : {"etclink/garder.jpg", "etclink/sous/garder.jpg"}) {
        sql(fmt::format(
            "INSERT INTO media (content_hash, name, rel_path, kind, taken_at, imported_at, bytes, "
            "unsorted, trashed_at, trash_rel) VALUES ('{0}', 'garder.jpg', '{0}', 'photo', "
            "'2024-05-01T10:00:00', '2024-05-01T10:00:00', 1, 0, '2024-05-02T10:00:00', '{0}')",
            rel));
    }
    struct Case {
        const char* command;
        const char* args;
        bool refused;  // else it succeeds, leaving the outside alone
    };
    const Case cases[] = {
        {"create_folder", R"({"name":"ok3","parent":"etclink","view":"library"})", true},
        {"rename_folder", R"({"path":"etclink/sous","newName":"autre","view":"library"})", true},
        {"delete_folders", R"({"paths":["etclink/sous"],"destination":"trash","view":"library"})", true},
        {"delete_folder", R"({"name":"etclink","view":"library"})", true},
        {"move_to_folder", R"({"ids":[1],"folder":"etclink/sous","view":"library"})", true},
        {"restore_media", R"({"ids":[1],"view":"trash"})", true},
        {"delete_forever", R"({"ids":[1],"view":"trash"})", false},
        {"empty_trash", R"({"view":"trash"})", false},
    };
    const auto before = listing(outside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = app->invoke(c.command, c.args);
        EXPECT_EQ(reply.ok, !c.refused) << reply.text;
        if (c.refused) {
            EXPECT_EQ(reply.text, "Chemin invalide.");
        }
        EXPECT_EQ(listing(outside), before);
    }
    EXPECT_TRUE(fs::is_symlink(root / "etclink"));
    EXPECT_TRUE(rows().empty());  // deleting for ever removed the rows, not the files outside
}

}  // namespace
}  // namespace mirelda
