/*
 * Tries one source file against three taken names and then a free one, and checks on disk that the
 * refusals changed nothing and the success moved the file.
 */
#include "platform/rename_no_replace.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

TEST(RenameNoReplace, RenamesOnlyToAFreeName) {
    const fs::path dir = test::fresh_dir("rename");
    test::write_file(dir / "a.jpg", "a");
    test::write_file(dir / "pris.jpg", "pris");
    fs::create_directory(dir / "dossier");
    // A dangling link still takes up its name, though fs::exists, which follows links, would
    // report it as absent.
    fs::create_symlink(dir / "absent", dir / "lien-mort");
    struct Case {
        const char* to;
        int error;
    };
    // The free name comes last: its success uses up a.jpg, and a case after it would get ENOENT.
    for (const Case& c : {Case{"pris.jpg", EEXIST}, Case{"dossier", EEXIST}, Case{"lien-mort", EEXIST},
                          Case{"libre.jpg", 0}}) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(test::error_number(rename_no_replace(dir / "a.jpg", dir / c.to)), c.error);
    }
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(test::read_file(dir / "libre.jpg"), "a");
    EXPECT_EQ(test::read_file(dir / "pris.jpg"), "pris");
    EXPECT_TRUE(fs::is_directory(dir / "dossier"));
    EXPECT_TRUE(fs::is_symlink(dir / "lien-mort"));
    EXPECT_EQ(test::error_number(rename_no_replace(dir / "a.jpg", dir / "encore.jpg")), ENOENT);
}

}  // namespace
}  // namespace mirelda::platform
