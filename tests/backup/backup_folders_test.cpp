// The one test that keeps a backup and the library apart: written paths part
// by part, and the same paths as the file system resolves them.
#include "backup/backup_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

TEST(BackupFolders, WrittenPartsSplitAtSlashesOnly) {
    struct Row {
        const char* path;
        std::vector<std::string> parts;
    };
    const Row rows[] = {
        {"/home/anne/Photos", {"/", "home", "anne", "Photos"}},
        {"/home//anne/./Photos//", {"/", "home", "anne", "Photos"}},
        {"./sauvegarde", {".", "sauvegarde"}},
        {"a/../b", {"a", "..", "b"}},
        {"C:\\Photos\\2024", {"C:\\Photos\\2024"}},
        {"/", {"/"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(written_path_parts(r.path), r.parts);
    }
}

TEST(BackupFolders, WrittenPathsOverlapByWholeParts) {
    struct Row {
        const char* backup;
        const char* library;
        bool overlap;
    };
    const Row rows[] = {
        {"/home/anne/Photos", "/home/anne/Photos", true},
        {"/home/anne/Photos//", "/home/anne//Photos", true},
        {"/home/anne/Photos/Sauvegarde", "/home/anne/Photos", true},
        {"/home/anne", "/home/anne/Photos", true},
        {"/home/anne/Photos2", "/home/anne/Photos", false},
        {"/media/cle/Photos", "/home/anne/Photos", false},
        // Not resolved: "Photos/.." is written below the library.
        {"/home/anne/Photos/..", "/home/anne/Photos", true},
        // A backslash is a letter of a name here.
        {"/home/anne/Photos\\copie", "/home/anne/Photos", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.backup) + " / " + r.library);
        EXPECT_EQ(written_paths_overlap(r.backup, r.library), r.overlap);
        EXPECT_EQ(written_paths_overlap(r.library, r.backup), r.overlap);
    }
}

// The refusals that only the file system can tell, on folders of the test's own.
TEST(BackupFolders, ResolvedPathsCatchDotDotsAndLinks) {
    const fs::path home = test::fresh_dir("maison");
    const fs::path library = home / "Photos";
    const fs::path elsewhere = home / "Ailleurs";
    fs::create_directories(library / "Vacances");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(library, home / "lien-bibliotheque");
    fs::create_directory_symlink(home, elsewhere / "lien-parent");
    fs::create_directory_symlink(library / "Vacances", home / "lien-dedans");
    fs::create_directories(home / "Sauvegarde");

    struct Row {
        std::string backup;
        std::string library;
        bool refused;
    };
    const Row rows[] = {
        {(elsewhere / ".." / "Photos").string(), library.string(), true},
        {(home / "lien-bibliotheque").string(), library.string(), true},
        {(elsewhere / "lien-parent").string(), library.string(), true},
        {(home / "lien-dedans").string(), library.string(), true},
        // The library inside the backup folder, through a spelling and a link.
        {home.string(), (elsewhere / ".." / "Photos").string(), true},
        {(elsewhere / "lien-parent").string(), (home / "lien-bibliotheque").string(), true},
        {(home / "Sauvegarde").string(), library.string(), false},
        {(home / "Sauvegarde" / ".." / "Ailleurs").string(), library.string(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.backup + " / " + r.library);
        EXPECT_EQ(folders_overlap(r.backup, r.library), r.refused);
    }
}

}  // namespace
}  // namespace mirelda
