/*
 * Runs the folder walks on small trees built on disk and compares what they visit and report with
 * what the tree holds. The file walk is checked twice: for order, against a listing made by the
 * standard library, and for content, against a sorted list of names. The tree walk and its
 * stop-at-first-failure form are checked through their visitors, using a folder nested too deep to
 * be listed as the source of a real error. The last test covers the display name of an entry and
 * touches no disk.
 */
#include "core/files/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "support/test_env.h"
#include "support/too_deep_folder.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Files come back in the order visited, unsorted. The failures of this call replace what the
// vector held, so one vector can serve several walks in a row and an empty one speaks for the
// latest walk alone.
std::vector<fs::path> walked(const fs::path& start, std::vector<WalkFailure>* failures = nullptr) {
    std::vector<fs::path> files;
    std::vector<WalkFailure> failed = walk_files(start, [&](const fs::path& f) { files.push_back(f); });
    if (failures != nullptr) *failures = std::move(failed);
    return files;
}

// The order of a recursive listing by the standard library, pruned by the
// same rules: the walk keeps it.
std::vector<fs::path> listed_order(const fs::path& start) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(start); it != fs::recursive_directory_iterator(); ++it) {
        // The status of the entry itself, not of its target: a link to a photo is neither a
        // directory nor a regular file here and drops out of both branches.
        const fs::file_status status = it->symlink_status();
        const std::string name = it->path().filename().string();
        // Names prune folders only. The file ".cachée.jpg" is listed although the folder ".cache"
        // is not entered.
        if (fs::is_directory(status) && (name[0] == '.' || name[0] == '$' || name == "node_modules" ||
                                         name == "System Volume Information")) {
            // Must come before the iterator advances: it cancels the descent into the current
            // entry alone.
            it.disable_recursion_pending();
        } else if (fs::is_regular_file(status)) {
            files.push_back(it->path());
        }
    }
    return files;
}

TEST(Walk, FilesComeInListingOrderAndSystemFoldersAndLinksAreLeftOut) {
    const fs::path dir = test::fresh_dir("walk") / "Source";
    for (const char* rel : {"a.jpg", "b.txt", ".cachée.jpg", "Lot/c.png", "Lot/Sous/d.jpg", "Lot/e.jpg",
                            "Autre/f.jpg", ".mirelda/thumbs/1.jpg", ".cache/g.jpg", "$RECYCLE.BIN/h.jpg",
                            "Lot/node_modules/i.jpg", "Lot/System Volume Information/j.jpg"})
        test::write_file(dir / rel, rel);
    fs::create_symlink(dir / "a.jpg", dir / "lien.jpg");
    fs::create_directory_symlink(dir / "Lot", dir / "lien-dossier");
    // A pipe with a photo's extension: it has to be left out for its type, since its name looks
    // like any other photo.
    ASSERT_EQ(::mkfifo((dir / "tube.jpg").c_str(), 0600), 0);

    std::vector<WalkFailure> failures;
    const std::vector<fs::path> files = walked(dir, &failures);
    EXPECT_TRUE(failures.empty());
    // Compared before any sorting, as directory order is unspecified but should be the same for
    // two readings of an unchanged tree. The sorted names below then catch a rule that both
    // listings would get wrong alike.
    EXPECT_EQ(files, listed_order(dir));
    std::vector<std::string> names;
    for (const fs::path& f : files) names.push_back(f.lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".cachée.jpg", "Autre/f.jpg", "Lot/Sous/d.jpg", "Lot/c.png",
                                               "Lot/e.jpg", "a.jpg", "b.txt"}));
}

TEST(Walk, TheStartFolderFollowsTheSameRules) {
    const fs::path dir = test::fresh_dir("walk-start");
    test::write_file(dir / ".cachée" / "a.jpg", "a");
    test::write_file(dir / "Vrai" / "b.jpg", "b");
    // Walked through the link, the file is expected as "Lien/b.jpg", not "Vrai/b.jpg": paths are
    // built on the start as given, without resolving it.
    fs::create_directory_symlink(dir / "Vrai", dir / "Lien");
    std::vector<WalkFailure> failures;
    EXPECT_TRUE(walked(dir / ".cachée", &failures).empty());
    // A pruned start is an empty result, not an error, unlike the missing start further down.
    EXPECT_TRUE(failures.empty());
    // A start that is a link leads to its folder (a library on another disk).
    EXPECT_EQ(walked(dir / "Lien", &failures), std::vector<fs::path>{dir / "Lien" / "b.jpg"});
    EXPECT_TRUE(failures.empty());
    // A missing start is reported.
    EXPECT_TRUE(walked(dir / "absent", &failures).empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, dir / "absent");
    EXPECT_EQ(failures[0].error, std::errc::no_such_file_or_directory);
}

// A folder that cannot be listed is reported and the walk goes on: every
// other file is still found, before it and after it.
TEST(Walk, AFolderThatCannotBeListedIsReportedAndTheRestWalked) {
    const fs::path dir = test::fresh_dir("walk-deep") / "Source";
    for (const char* rel : {"a.jpg", "Lot/b.jpg", "Lot/Profond/c.jpg", "Suite/d.jpg"})
        test::write_file(dir / rel, rel);
    const test::TooDeepFolder deep(dir / "Lot" / "Profond", "perdue.jpg", "x");
    // Placed in the first folder of the deep chain, so it is found only if the walk still lists
    // the folders above the one that fails.
    test::write_file(dir / "Lot" / "Profond" / deep.first_name() / "e.jpg", "e");
    std::vector<WalkFailure> failures;
    const std::vector<fs::path> files = walked(dir, &failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, deep.deepest());
    EXPECT_EQ(failures[0].error, std::errc::filename_too_long);
    std::vector<std::string> names;
    // Bare file names are enough here because no two files of this tree share one.
    for (const fs::path& f : files) names.push_back(f.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    EXPECT_EQ(walk_failure_text(failures[0]),
              deep.deepest().string() + " : " + error_text(AppError::io(failures[0].error)));
}

// The tree walk gives every entry, folders and links included, with its names
// below the start; a link is given as one and never entered, and a folder the
// visitor declines is not listed.
TEST(Walk, TheTreeWalkGivesEveryEntryWithItsNamesAndEntersOnlyTheFoldersAsked) {
    const fs::path dir = test::fresh_dir("walk-tree") / "Source";
    for (const char* rel : {"a.jpg", "Lot/Sous/b.jpg", "Lot/c.jpg", "Fermé/d.jpg", ".cache/e.jpg"})
        test::write_file(dir / rel, rel);
    fs::create_directory_symlink(dir / "Lot", dir / "lien-dossier");
    std::vector<std::string> seen;
    EXPECT_TRUE(walk_tree(
        dir,
        [&](const fs::directory_entry& entry, const std::vector<fs::path>& names,
            const fs::file_status& status) {
            // Joining the names rebuilds the path below the start: "Lot", "Sous", "b.jpg" give
            // "Lot/Sous/b.jpg".
            fs::path relative;
            for (const fs::path& name : names) relative /= name;
            EXPECT_EQ(entry.path(), dir / relative);
            // The suffix records the type seen by the visitor. "lien-dossier@" shows that the
            // status describes the link and not the folder it leads to.
            const char* type = fs::is_directory(status) ? "/" : fs::is_symlink(status) ? "@" : "";
            seen.push_back(relative.string() + type);
            // Declining "Fermé" keeps its own entry in the list but not "Fermé/d.jpg".
            return relative != "Fermé";
        },
        [](const WalkFailure& failure) {
            // A non-fatal failure, since the fatal macros need a function returning void and this
            // one returns a bool.
            ADD_FAILURE() << walk_failure_text(failure);
            return true;
        }));
    std::sort(seen.begin(), seen.end());
    // ".cache/e.jpg" is expected: the name rules of the file walk do not apply here, and the
    // visitor alone decides what is entered.
    EXPECT_EQ(seen, (std::vector<std::string>{".cache/", ".cache/e.jpg", "Fermé/", "Lot/", "Lot/Sous/",
                                              "Lot/Sous/b.jpg", "Lot/c.jpg", "a.jpg", "lien-dossier@"}));
}

TEST(Walk, TheWalkUntilAFailureEndsAtTheFirst) {
    const fs::path dir = test::fresh_dir("walk-until") / "Source";
    test::write_file(dir / "Lot/Profond/c.jpg", "c");
    const test::TooDeepFolder deep(dir / "Lot" / "Profond", "perdue.jpg", "x");
    test::write_file(dir / "Lot" / "Profond" / deep.first_name() / "e.jpg", "e");
    // The visitor takes whatever arguments it is given and accepts every folder, so the walk
    // reaches the deepest one.
    const std::optional<WalkFailure> failure = walk_tree_until_failure(dir, [](auto&&...) { return true; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, deep.deepest());
    EXPECT_EQ(failure->error, std::errc::filename_too_long);
    // A start that does not exist counts as a failure too, rather than as an empty tree.
    EXPECT_TRUE(walk_tree_until_failure(dir / "absent", [](auto&&...) { return true; }));
}

TEST(Walk, EntryNames) {
    // A trailing slash is ignored, a path without a usable last name ("/", "/s/..") is shown
    // whole, and spaces are kept. The byte 0xFF is not valid UTF-8 and becomes U+FFFD, the three
    // bytes EF BF BD.
    const std::pair<const char*, const char*> cases[] = {
        {"/s/Photos", "Photos"},
        {"/s/Photos/", "Photos"},
        {"/", "/"},
        {"/s/..", "/s/.."},
        {".", "."},
        {"/s/\xff.jpg", "\xEF\xBF\xBD.jpg"},
        {" $Corbeille ", " $Corbeille "},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(walk_entry_name(path), name) << path;
}

}  // namespace
}  // namespace mirelda
