/*
 * Checks the two JSON records an import leaves in the library: the summary of the last import and
 * the list of originals that may be deleted. The tests write a record, compare the file's exact
 * text, then read it back and expect an equal value. Reading a summary has two stages: the parser
 * judges the text, and load_last_import adds the file's age, giving none for text that does not
 * parse as well as for a file that is too old or dated ahead.
 */
#include "catalog/import_records.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/files/layout.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

TEST(ImportRecords, SummaryIsWrittenIndentedWithEveryMember) {
    fs::path root = test::fresh_dir("records");
    // The first three counts add up to the fourth, 3 + 2 + 1 = 6; the last one, 4 ignored files,
    // stays outside that sum.
    ImportSummary s{3, 2, 1, 6, std::nullopt, 0, false, std::nullopt, 1, 4};
    ASSERT_TRUE(write_import_summary(root, s).ok());
    EXPECT_EQ(test::read_file(last_import_path(root)),
              "{\n  \"imported\": 3,\n  \"duplicates\": 2,\n  \"failed\": 1,\n  \"examined\": 6,\n"
              "  \"detail\": null,\n  \"deletable\": 0,\n  \"canDeleteSources\": false,\n"
              "  \"deleteNote\": null,\n  \"inferior\": 1,\n  \"ignored\": 4\n}");
    s.detail = "a \"b\" é";
    s.deleteNote = "note";
    s.canDeleteSources = true;
    EXPECT_EQ(
        import_summary_compact(s),
        "{\"imported\":3,\"duplicates\":2,\"failed\":1,\"examined\":6,\"detail\":\"a \\\"b\\\" é\","
        "\"deletable\":0,\"canDeleteSources\":true,\"deleteNote\":\"note\",\"inferior\":1,\"ignored\":4}");
    ASSERT_TRUE(write_import_summary(root, s).ok());
    EXPECT_EQ(load_last_import(root), s);
}

TEST(ImportRecords, ReaderAcceptsDefaultsAndRefusesMalformedFiles) {
    // The six members left out here take their defaults, and the parser must supply the same ones.
    // Its text also has an unknown member with nested values and blanks at both ends, which do not
    // count as errors.
    ImportSummary minimal{1, 2, 3, 4};
    auto read = parse_import_summary(
        " {\"imported\":1,\"duplicates\":2,\"failed\":3,\"examined\":4,"
        "\"later\":{\"x\":[1]}} \n");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), minimal);
    // Each text breaks one rule. 4294967296 is 2^32, one more than a 32-bit unsigned count holds;
    // 4294967295 is accepted below.
    const char* bad[] = {
        R"({"imported":1,"duplicates":2,"failed":3})",
        R"({"imported":1,"duplicates":2,"failed":3,"examined":4,"examined":4})",
        R"({"imported":-1,"duplicates":2,"failed":3,"examined":4})",
        R"({"imported":4294967296,"duplicates":2,"failed":3,"examined":4})",
        R"({"imported":1.5,"duplicates":2,"failed":3,"examined":4})",
        R"({"imported":1,"duplicates":2,"failed":3,"examined":4,"detail":5})",
        R"({"imported":1,"duplicates":2,"failed":3,"examined":4,"canDeleteSources":1})",
        R"({"imported":1,"duplicates":2,"failed":3,"examined":4} x)",
        R"([1,2,3,4])",
        // Numbers beyond a double's range, in a member that counts and in one that is skipped.
        R"({"imported":1e999,"duplicates":2,"failed":3,"examined":4})",
        R"({"imported":1,"duplicates":2,"failed":3,"examined":4,"later":-1e400})",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_import_summary(text).ok()) << text;
    auto max = parse_import_summary(R"({"imported":4294967295,"duplicates":0,"failed":0,"examined":0})");
    ASSERT_TRUE(max.ok());
    EXPECT_EQ(max.value().imported, 4294967295u);

    // An unreadable file gives none and stays.
    fs::path root = test::fresh_dir("records");
    // This text lacks "examined". Unlike an expired summary, a malformed one is not deleted by the
    // read.
    test::write_file(last_import_path(root), bad[0]);
    EXPECT_FALSE(load_last_import(root));
    EXPECT_TRUE(fs::exists(last_import_path(root)));
}

TEST(ImportRecords, LastImportExpiresAfter36HoursAndIgnoresFutureFiles) {
    fs::path root = test::fresh_dir("records");
    ImportSummary s{1, 0, 0, 1};
    auto now = fs::file_time_type::clock::now();
    // `answered` tells whether the load gives a summary, `kept` whether the file is still there
    // afterwards. The limit of 36 hours is 129,600 seconds; an expired file is deleted by the
    // load, while one dated an hour ahead gives none but stays.
    struct Case {
        std::chrono::seconds age;
        bool answered;
        bool kept;
    };
    // A second of slack either way: the test takes less than that between
    // setting the time and reading it.
    const Case cases[] = {
        {std::chrono::seconds(129'599), true, true},
        {std::chrono::seconds(129'602), false, false},
        {std::chrono::seconds(-3600), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age.count());
        // Written anew for each case, because the expired one deletes the file that the next case
        // has to date.
        ASSERT_TRUE(write_import_summary(root, s).ok());
        fs::last_write_time(last_import_path(root), now - c.age);
        EXPECT_EQ(load_last_import(root).has_value(), c.answered);
        EXPECT_EQ(fs::exists(last_import_path(root)), c.kept);
    }
    fs::remove(last_import_path(root));
    EXPECT_FALSE(load_last_import(root));
}

TEST(ImportRecords, DeletableOriginalsRoundTrip) {
    fs::path root = test::fresh_dir("records");
    ASSERT_TRUE(write_deletable_originals(root, {}).ok());
    EXPECT_EQ(test::read_file(deletable_originals_path(root)), "[]");
    // A backslash is an ordinary character in a POSIX file name: it is doubled in the JSON and
    // must come back single.
    std::vector<fs::path> paths{"/src/a\\b.jpg", "/src/é \"q\".png"};
    ASSERT_TRUE(write_deletable_originals(root, paths).ok());
    EXPECT_EQ(test::read_file(deletable_originals_path(root)),
              "[\n  \"/src/a\\\\b.jpg\",\n  \"/src/é \\\"q\\\".png\"\n]");
    auto back = read_deletable_originals(root);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), paths);
}

TEST(ImportRecords, WritersFailWhenTheDataFolderIsAFile) {
    fs::path root = test::fresh_dir("records");
    // With a plain file where the data folder belongs, nothing can be created below it, so both
    // writers must report an I/O error.
    test::write_file(root / ".mirelda", "not a folder");
    EXPECT_TRUE(write_import_summary(root, {}).error().is_io());
    EXPECT_TRUE(write_deletable_originals(root, {}).error().is_io());
}

}  // namespace
}  // namespace mirelda
