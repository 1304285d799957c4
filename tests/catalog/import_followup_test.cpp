// The follow-up of an import: the listed originals deleted only when their
// library copy is proven identical, the list and the summary left agreeing.
#include "catalog/import_followup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/hash.h"
#include "catalog/import_records.h"
#include "core/library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Gives the tests a library (root, db) from LibraryTest and a folder of originals beside it. The
// usual course is to call imported() for a matched pair of files, name originals with list(), run
// delete_listed_originals() and look at what is left on both sides.
class ImportFollowUp : public test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Derived from root, so the base SetUp has to run first. As a sibling of root, the card
        // lies outside the library.
        card = root.parent_path() / "carte";
    }

    // A library item whose catalogue hash is its file's, and its original on
    // the card with the same bytes.
    fs::path imported(const std::string& name) {
        // The name is part of the bytes, so a.jpg and b.jpg get different hashes and neither can
        // vouch for the other.
        const std::string bytes = "photo " + name;
        const fs::path original = card / name;
        test::write_file(original, bytes);
        // Taken from the original, and valid for the library file too because add() is given the
        // same bytes.
        const std::string hash = hash_file_content(original).value();
        add("À trier/" + name, std::nullopt, true, bytes, hash);
        return original;
    }
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    void list(const std::vector<fs::path>& originals) {
        ASSERT_TRUE(write_deletable_originals(root, originals).ok());
    }
    std::vector<std::string> listed() {
        auto read = read_deletable_originals(root);
        // A marker rather than an empty vector, so that an unreadable list cannot pass for a list
        // with no entries.
        if (!read.ok()) return {"(no list)"};
        std::vector<std::string> out;
        for (const fs::path& p : read.value()) out.push_back(p.string());
        return out;
    }

    fs::path card;
};

TEST_F(ImportFollowUp, OnlyOriginalsWithAnIdenticalLiveCopyAreDeleted) {
    struct Case {
        const char* what;
        // Called inside the loop, after fresh_library(), so root and card are read as they stand
        // for that case.
        std::function<fs::path()> arrange;  // the one listed path
        bool deleted;
    };
    const Case cases[] = {
        {"a copy proven identical", [&] { return imported("a.jpg"); }, true},
        {"an original already deleted by hand",
         [&] {
             fs::path p = imported("a.jpg");
             fs::remove(p);
             return p;
         },
         false},
        {"a library copy in the trash",
         [&] {
             fs::path p = imported("a.jpg");
             // File and hash still match here; the trashed row alone must be enough to keep the
             // original.
             sql("UPDATE media SET trashed_at = '2024-06-02T00:00:00'");
             return p;
         },
         false},
        {"a library copy changed since the import",
         [&] {
             fs::path p = imported("a.jpg");
             // The row still carries the hash from the import, while the file on disk no longer
             // has those bytes.
             test::write_file(root / "À trier/a.jpg", "retouchée");
             return p;
         },
         false},
        {"an original that changed since the import",
         [&] {
             fs::path p = imported("a.jpg");
             // The library has no copy of these new bytes, so deleting the original would lose
             // them.
             test::write_file(p, "autre");
             return p;
         },
         false},
        {"the library's own file",
         [&] {
             imported("a.jpg");
             // This path matches a live row's hash because it is that row's file. Comparing hashes
             // alone would delete the library copy itself.
             return root / "À trier/a.jpg";
         },
         false},
        {"the library's file reached through a link to the library",
         [&] {
             imported("a.jpg");
             // The listed path begins with the card's folder, not with root, so comparing the
             // paths as written would miss that it ends inside the library.
             fs::create_directory_symlink(root, card / "raccourci");
             return card / "raccourci/À trier/a.jpg";
         },
         false},
        {"a link to an original",
         [&] {
             fs::path p = imported("a.jpg");
             // The bytes read through the link match the library copy, but the listed entry is the
             // link, and it must stay.
             fs::create_symlink(p, card / "lien.jpg");
             return card / "lien.jpg";
         },
         false},
        {"a folder",
         [&] {
             imported("a.jpg");
             fs::create_directories(card / "dossier");
             return card / "dossier";
         },
         false},
        {"a folder beside the library whose name begins like it",
         [&] {
             fs::path p = imported("a.jpg");
             // With a root named "lib" this gives "lib2/a.jpg": the text starts like the root, yet
             // the file is outside it. Only a comparison by whole path components gets this right.
             fs::path beside = root.parent_path() / (root.filename().string() + "2") / "a.jpg";
             fs::create_directories(beside.parent_path());
             fs::rename(p, beside);
             return beside;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_library();
        // Removes links themselves without following them, so the "raccourci" link of an earlier
        // case does not lead the cleanup into a library.
        fs::remove_all(card);
        const fs::path path = c.arrange();
        // Taken after arrange(), because some cases change library files themselves.
        const auto before = files();
        list({path});
        // symlink_status looks at the link itself, where a plain exists() would follow it to its
        // target.
        const bool existed = fs::exists(fs::symlink_status(path));
        const OriginalsReport report = delete_listed_originals(root, db);
        // The single path counts as deleted or as not deleted. The third number stays 0 even for a
        // refused path, since it is dropped and not kept for another try.
        EXPECT_EQ(report, (OriginalsReport{c.deleted ? 1u : 0u, c.deleted ? 0u : 1u, 0u}));
        // For the original removed by hand, existed is already false, so false is expected
        // although nothing was deleted by the call.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), existed && !c.deleted);
        // Nothing of the library is touched, and nothing is offered again.
        EXPECT_EQ(files(), before);
        EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
        // This folder lies outside both root and card, so the cleanup at the top of the loop does
        // not reach it.
        fs::remove_all(root.parent_path() / (root.filename().string() + "2"));
    }
}

TEST_F(ImportFollowUp, OriginalsThatCannotBeDeletedStayListedAndTheSummaryCountsThem) {
    const fs::path a = imported("a.jpg");
    const fs::path b = imported("b.jpg");
    const fs::path c = imported("c.jpg");
    // Listed but never created, to set a vanished original against one that refuses to go.
    const fs::path gone = card / "disparue.jpg";
    list({a, gone, b, c});
    ImportSummary summary{4, 0, 0, 4, std::nullopt, 4, true, std::nullopt, 0, 0};
    ASSERT_TRUE(write_import_summary(root, summary).ok());

    // The card refuses to let b go.
    auto refuse_b = [&](const fs::path& p) -> std::error_code {
        if (p == b) return std::make_error_code(std::errc::read_only_file_system);
        std::error_code ec;
        fs::remove(p, ec);
        return ec;
    };
    // The third argument does the removing in place of the default, and its error code decides
    // whether a path stays listed.
    OriginalsReport report = delete_listed_originals(root, db, refuse_b);
    // a and c are deleted; the vanished file and b are not; of those two only b remains to be
    // tried again.
    EXPECT_EQ(report, (OriginalsReport{2, 2, 1}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(listed(), std::vector<std::string>{b.string()});
    // Deleting and updating the summary are two calls: the count left by the first is handed to
    // the second. Comparing the whole summary shows that the other fields stay as they were.
    update_summary_deletable(root, report.remaining);
    summary.deletable = 1;
    EXPECT_EQ(load_last_import(root), summary);

    // A second pass tries only b again, which now goes.
    report = delete_listed_originals(root, db);
    // The list held b alone by now, so the three paths settled in the first pass are not counted
    // again.
    EXPECT_EQ(report, (OriginalsReport{1, 0, 0}));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    update_summary_deletable(root, report.remaining);
    summary.deletable = 0;
    // Once no original is left, the update also withdraws the offer to delete.
    summary.canDeleteSources = false;
    EXPECT_EQ(load_last_import(root), summary);
    EXPECT_EQ(files_below("À trier/").size(), 3u);
}

TEST_F(ImportFollowUp, MissingOrMalformedListsOfferNothing) {
    // Among these are valid JSON of the wrong shape (an object, an array of numbers), JSON cut
    // short and plain words.
    for (const char* text : {"", "{\"a\":1}", "[1,2]", "[\"x\"", "pas du json"}) {
        SCOPED_TRACE(text);
        test::write_file(deletable_originals_path(root), text);
        // All counts are zero: entries of a bad list are not even reported as kept.
        EXPECT_EQ(delete_listed_originals(root, db), OriginalsReport{});
        EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    }
    // The last pass of the loop removed the list, so this call meets no file at all.
    EXPECT_EQ(delete_listed_originals(root, db), OriginalsReport{});
    // No summary: nothing is written.
    update_summary_deletable(root, 0);
    EXPECT_FALSE(fs::exists(last_import_path(root)));
}

TEST_F(ImportFollowUp, ForgettingTheRecordsRemovesBothFiles) {
    forget_import_records(root);  // neither exists
    ASSERT_TRUE(write_import_summary(root, ImportSummary{1, 0, 0, 1}).ok());
    list({imported("a.jpg")});
    forget_import_records(root);
    EXPECT_FALSE(fs::exists(last_import_path(root)));
    EXPECT_FALSE(fs::exists(deletable_originals_path(root)));
    // Only the records go; the original they named is left alone.
    EXPECT_TRUE(fs::exists(card / "a.jpg"));
}

}  // namespace
}  // namespace mirelda
