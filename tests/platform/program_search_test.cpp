/*
 * Checks how a program's name becomes a path: the folders of a PATH text are tried in order, then
 * a list of fixed places, and the first usable file wins. The fixture lays out folders that each
 * hold a different kind of "ffmpeg" entry, or none. PATH is passed as an argument, so the cases do
 * not alter the environment; only the last test changes process state, the working folder, and
 * puts it back.
 */
#include "platform/program_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using platform::search_program;

class ProgramSearch : public testing::Test {
  protected:
    void SetUp() override {
        root_ = test::fresh_dir("search");
        for (const char* d : {"empty", "plain", "exec", "exec2", "folder", "linked", "cwd"})
            fs::create_directories(root_ / d);
        test::write_file(root_ / "plain" / "ffmpeg", "not executable");
        for (const char* d : {"exec", "exec2", "cwd"}) {
            test::write_file(root_ / d / "ffmpeg", "#!/bin/sh\n");
            fs::permissions(root_ / d / "ffmpeg", fs::perms::owner_all);
        }
        // A folder usually carries execute permission too, so testing that permission alone would
        // accept this one.
        fs::create_directories(root_ / "folder" / "ffmpeg");
        fs::create_symlink(root_ / "exec" / "ffmpeg", root_ / "linked" / "ffmpeg");
    }
    std::string dir(const char* name) const { return (root_ / name).string(); }
    fs::path ffmpeg_in(const char* name) const { return root_ / name / "ffmpeg"; }
    fs::path root_;
};

TEST_F(ProgramSearch, PathFoldersInOrderThenTheFixedPlaces) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::vector<fs::path> fixed;
        std::optional<fs::path> found;
    };
    // PATH entries are folders, whereas fixed places are full paths of files. For the linked case
    // the expected result is the link's own path, not its target's. An absent PATH and an empty
    // one are separate cases.
    const std::vector<Case> cases = {
        {"first folder that has it",
         dir("empty") + ":" + dir("exec") + ":" + dir("exec2"),
         {},
         ffmpeg_in("exec")},
        {"not executable is passed over", dir("plain") + ":" + dir("exec2"), {}, ffmpeg_in("exec2")},
        {"a folder of that name is passed over", dir("folder") + ":" + dir("exec2"), {}, ffmpeg_in("exec2")},
        {"a link is followed", dir("linked"), {}, ffmpeg_in("linked")},
        {"PATH before the fixed places", dir("exec2"), {ffmpeg_in("exec")}, ffmpeg_in("exec2")},
        {"fixed places in order",
         dir("empty"),
         {ffmpeg_in("plain"), ffmpeg_in("empty"), ffmpeg_in("exec")},
         ffmpeg_in("exec")},
        {"no PATH: only the fixed places", std::nullopt, {ffmpeg_in("exec2")}, ffmpeg_in("exec2")},
        {"nowhere", dir("empty") + ":" + dir("plain"), {ffmpeg_in("folder")}, std::nullopt},
        {"empty PATH", std::string(), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search_program("ffmpeg", c.path, c.fixed), c.found);
    }
}

// Empty and relative PATH entries would name the working folder (where any
// file could lie): they are never searched.
TEST_F(ProgramSearch, TheWorkingFolderIsNeverSearched) {
    const fs::path before = fs::current_path();
    // This folder holds an executable ffmpeg, so searching it by mistake would give a hit rather
    // than pass unnoticed.
    fs::current_path(root_ / "cwd");
    // The entries are two empty ones, ".", "../exec", the absolute exec2 and a last empty one.
    // From here "../exec" does lead to a runnable ffmpeg, yet exec2 must win.
    const std::optional<fs::path> found = search_program("ffmpeg", "::.:../exec:" + dir("exec2") + ":", {});
    const std::optional<fs::path> nothing = search_program("ffmpeg", ":.:", {});
    // Restored before the checks, since the working folder belongs to the whole process and later
    // tests share it.
    fs::current_path(before);
    EXPECT_EQ(found, ffmpeg_in("exec2"));
    EXPECT_EQ(nothing, std::nullopt);
}

}  // namespace
}  // namespace mirelda
