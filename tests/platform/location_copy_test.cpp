// The copy of a folder reached through GIO, with a local folder given as a
// file:// URI (the road a phone's folder takes through gvfs): what is copied
// and what is left out, the modification times, the failures, and the two
// ways a copy is cancelled.
#include "platform/location_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

class LocationCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = test::fresh_dir("copie");
        source = base / "Photos: 2024 été";
        target = base / "dest" / "copie";
        fs::create_directories(target.parent_path());
    }
    fs::path base, source, target;
};

TEST_F(LocationCopyTest, CopiesTheWholeTreeWithoutLinksKeepingModificationTimes) {
    test::write_file(source / "a.jpg", "AAAA");
    test::write_file(source / "Lot" / "b.jpg", "BB");
    test::write_file(source / "Lot" / "Plus bas" / "c.mp4", "C");
    fs::create_directories(source / "Vide");
    fs::create_symlink(source / "a.jpg", source / "lien.jpg");
    fs::create_directory_symlink(base, source / "Lot" / "ailleurs");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(source / "Lot" / "b.jpg", old_time);
    const auto before = test::listing(source);

    int between = 0;
    LocationCopy copy = copy_location(test::file_uri(source), target, {[&] { return ++between > 0; }, {}});

    ASSERT_EQ(copy.end, LocationCopy::End::Done) << copy.error;
    EXPECT_EQ(test::listing(target),
              (std::vector<std::string>{"Lot/", "Lot/Plus bas/", "Lot/Plus bas/c.mp4=C", "Lot/b.jpg=BB",
                                        "Vide/", "a.jpg=AAAA"}));
    // One call after each file copied.
    EXPECT_EQ(between, 3);
    EXPECT_EQ(fs::last_write_time(target / "Lot" / "b.jpg"), fs::last_write_time(source / "Lot" / "b.jpg"));
    EXPECT_EQ(test::listing(source), before);
}

// A folder picked that holds the copy's own folder (the home folder holds
// the temporary one): the copy leaves itself out instead of copying itself
// again and again until the disk is full.
TEST_F(LocationCopyTest, TheCopysOwnFolderInsideTheSourceIsLeftOut) {
    test::write_file(source / "a.jpg", "AAAA");
    const fs::path inside = source / ".cache" / "tmp" / "copie";
    fs::create_directories(inside.parent_path());
    LocationCopy copy = copy_location(test::file_uri(source), inside, {});
    ASSERT_EQ(copy.end, LocationCopy::End::Done) << copy.error;
    EXPECT_EQ(test::listing(inside), (std::vector<std::string>{".cache/", ".cache/tmp/", "a.jpg=AAAA"}));
}

TEST_F(LocationCopyTest, ALocationThatIsAFileIsCopiedAsAFile) {
    test::write_file(source / "seule.jpg", "S");
    LocationCopy copy = copy_location(test::file_uri(source / "seule.jpg"), target, {});
    ASSERT_EQ(copy.end, LocationCopy::End::Done) << copy.error;
    EXPECT_EQ(test::read_file(target), "S");
}

TEST_F(LocationCopyTest, DisplayNameComesFromGio) {
    fs::create_directories(source);
    Result<std::string> name = location_display_name(test::file_uri(source));
    ASSERT_TRUE(name.ok()) << error_text(name.error());
    EXPECT_EQ(name.value(), "Photos: 2024 été");

    Result<std::string> missing = location_display_name(test::file_uri(base / "absent"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(error_text(missing.error()), "");
}

TEST_F(LocationCopyTest, FailuresGiveGiosMessage) {
    struct Case {
        const char* name;
        fs::path from;
        fs::path to;
    };
    test::write_file(source / "a.jpg", "A");
    fs::create_directories(target);
    test::write_file(base / "fichier", "pas un dossier");
    const std::vector<Case> cases = {
        {"the source is missing", base / "absent", base / "dest" / "autre"},
        {"the target exists", source, target},
        {"the target's folder is a file", source, base / "fichier" / "copie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocationCopy copy = copy_location(test::file_uri(c.from), c.to, {});
        EXPECT_EQ(copy.end, LocationCopy::End::Failed);
        EXPECT_NE(copy.error, "");
    }
    EXPECT_EQ(test::listing(target), std::vector<std::string>{});
}

TEST_F(LocationCopyTest, StoppingBetweenFilesCancelsAndKeepsWhatWasCopied) {
    test::write_file(source / "a.jpg", "A");
    test::write_file(source / "b.jpg", "B");
    test::write_file(source / "c.jpg", "C");
    int between = 0;
    // Two files are copied, then the caller says stop.
    LocationCopy copy = copy_location(test::file_uri(source), target, {[&] { return ++between < 2; }, {}});
    EXPECT_EQ(copy.end, LocationCopy::End::Cancelled);
    EXPECT_EQ(between, 2);
    EXPECT_EQ(test::listing(target).size(), 2u);
}

TEST_F(LocationCopyTest, ACancelNoticedAfterAFolderIsMadeStopsBeforeItsFiles) {
    test::write_file(source / "a.jpg", "A");
    int asked = 0;
    // Asked before the start, then once the folder is made.
    LocationCopy copy = copy_location(test::file_uri(source), target, {{}, [&] { return ++asked == 2; }});
    EXPECT_EQ(copy.end, LocationCopy::End::Cancelled);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(test::listing(target), std::vector<std::string>{});
}

TEST_F(LocationCopyTest, ACancelWhileAFileIsCopiedStopsTheCopyOfThatFile) {
    test::write_file(source / "grande.mp4", test::pattern_bytes(16 << 20, 3));
    int asked = 0;
    // The first question comes before anything is copied, the next ones
    // while the file's bytes are copied.
    LocationCopy copy = copy_location(test::file_uri(source), target, {{}, [&] { return ++asked > 1; }});
    EXPECT_EQ(copy.end, LocationCopy::End::Cancelled);
    EXPECT_GE(asked, 2);
    EXPECT_FALSE(fs::exists(target / "grande.mp4") && fs::file_size(target / "grande.mp4") == (16u << 20));

    LocationCopy before_start =
        copy_location(test::file_uri(source), base / "dest" / "jamais", {{}, [] { return true; }});
    EXPECT_EQ(before_start.end, LocationCopy::End::Cancelled);
    EXPECT_FALSE(fs::exists(base / "dest" / "jamais"));
}

}  // namespace
}  // namespace mirelda::platform
