// Files written before their name is known and put in place later, and
// files given a second name: what the folder holds after each step.
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

TEST(PendingFiles, APlacedFileHasItsNameAndAnUnplacedOneLeavesNothing) {
    const fs::path dir = test::fresh_dir();
    test::write_file(dir / "f7.jpg", "ancien");
    {
        Result<platform::PendingFile> placed = platform::write_pending_file(dir / "f.jpg", "nouveau");
        Result<platform::PendingFile> dropped = platform::write_pending_file(dir / "f.jpg", "refusé");
        ASSERT_TRUE(placed.ok() && dropped.ok());
        // Written in full under temporary names before either is placed.
        EXPECT_EQ(test::read_file(placed.value().temporary_name()), "nouveau");
        EXPECT_EQ(test::read_file(dropped.value().temporary_name()), "refusé");
        EXPECT_EQ(test::listing(dir).size(), 3u);
        ASSERT_TRUE(placed.value().place(dir / "f7.jpg").ok());
        EXPECT_FALSE(placed.value().is_pending());
        EXPECT_EQ(test::listing(dir).size(), 2u);
    }
    EXPECT_EQ(test::listing(dir), std::vector<std::string>{"f7.jpg=nouveau"});
}

TEST(PendingFiles, AFailedPlacementRemovesTheFileAndKeepsTheTarget) {
    const fs::path dir = test::fresh_dir();
    fs::create_directories(dir / "f8.jpg");  // a folder cannot be replaced by a file
    Result<platform::PendingFile> file = platform::write_pending_file(dir / "f.jpg", "octets");
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(file.value().place(dir / "f8.jpg").ok());
    EXPECT_FALSE(file.value().is_pending());
    EXPECT_EQ(test::listing(dir), std::vector<std::string>{"f8.jpg/"});
}

TEST(LinkedFiles, ASecondNameReplacesTheTargetAndLeavesNoTemporaryName) {
    const fs::path dir = test::fresh_dir();
    test::write_file(dir / "f1.jpg", "visage un");
    test::write_file(dir / "f2.jpg", "visage deux");
    test::write_file(dir / "5.jpg", "ancienne couverture");
    ASSERT_TRUE(platform::link_file_over(dir / "f1.jpg", dir / "5.jpg").ok());
    EXPECT_EQ(test::listing(dir),
              (std::vector<std::string>{"5.jpg=visage un", "f1.jpg=visage un", "f2.jpg=visage deux"}));
    // Already the same file: nothing changes and no temporary name stays.
    ASSERT_TRUE(platform::link_file_over(dir / "f1.jpg", dir / "5.jpg").ok());
    EXPECT_EQ(test::listing(dir).size(), 3u);
    ASSERT_TRUE(platform::link_file_over(dir / "f2.jpg", dir / "5.jpg").ok());
    EXPECT_EQ(test::read_file(dir / "5.jpg"), "visage deux");
    // The face image replaced later leaves the cover as it was.
    ASSERT_TRUE(platform::write_file_durably(dir / "f2.jpg", "visage refait").ok());
    EXPECT_EQ(test::read_file(dir / "5.jpg"), "visage deux");
    EXPECT_EQ(test::listing(dir).size(), 3u);
    // A missing source fails and leaves the target.
    EXPECT_FALSE(platform::link_file_over(dir / "f9.jpg", dir / "5.jpg").ok());
    EXPECT_EQ(test::read_file(dir / "5.jpg"), "visage deux");
}

}  // namespace
}  // namespace mirelda
