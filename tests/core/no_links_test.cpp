// Links inside the library never lead an operation outside it: every place
// on disk that a library-relative path or a folder path names is refused when
// a link lies on its way, and removals never follow a link.  The links point
// into a folder of the test's own beside the library.
#include "core/files/no_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/files/folders.h"
#include "core/files/layout.h"
#include "core/files/move.h"
#include "core/files/names.h"
#include "core/files/trash.h"
#include "library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

using test::listing;

// The library root and the catalogue `db` come from the base fixture; this class adds the folder
// outside and the ways to point at it. Tests with a table of cases rebuild both sides for each
// case where operations change the disk, so no case sees what an earlier one left.
class Links : public test::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        make_outside();
    }
    // One file lies at the top and one in a subfolder, so a link can lead to `outside` or to
    // `outside / "sous"` and still find a real file. An operation that went through such a link
    // would have something to move or delete.
    void make_outside() {
        outside = test::fresh_dir("ailleurs");
        test::write_file(outside / "garder.jpg", "hors de la bibliothèque");
        test::write_file(outside / "sous" / "garder2.jpg", "hors de la bibliothèque aussi");
    }
    // A fresh library for the next case, and a fresh folder outside it.
    void fresh_library() {
        make_outside();
        LibraryTest::fresh_library();
    }
    // Replaces whatever is at `rel` below the root by a link to `target`.
    void link(const std::string& rel, const fs::path& target) {
        // `remove_all` takes away a link itself and never its target, so replacing an earlier link
        // leaves the folder outside whole. Nothing at `rel` is no error either.
        fs::remove_all(root / rel);
        // Creating a link does not create its parents: for "Vacances/lien" this makes "Vacances"
        // first.
        fs::create_directories((root / rel).parent_path());
        fs::create_directory_symlink(target, root / rel);
    }
    // A row for a file that lies at `rel` already (through a link).
    std::int64_t add_row(const std::string& rel, std::optional<std::string> folder, bool unsorted,
                         std::optional<std::string> trashed_from = std::nullopt) {
        // Only the catalogue is written here, no file. The hash is made from the path, so rows at
        // different paths get different hashes.
        NewMedia m;
        m.content_hash = "hash-" + rel;
        // "lien/sous/garder2.jpg" gives "garder2.jpg". Without a slash, `rfind` returns `npos`,
        // which plus 1 wraps to 0, and the whole path is the name.
        m.name = rel.substr(rel.rfind('/') + 1);
        m.rel_path = rel;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = 1;
        m.unsorted = unsorted;
        m.folder = std::move(folder);
        auto id = insert_media(db, std::move(m));
        EXPECT_TRUE(id.ok());
        // The row becomes a trashed one by an update once its id is known: `rel_path` stays where
        // the file lies now, and `trash_rel` takes the place it came from. The fixed date is well
        // in the past, as the purge case needs a row that has been in the trash for long.
        if (trashed_from) {
            sql(fmt::format(
                "UPDATE media SET trashed_at = '2024-01-01T00:00:00', trash_rel = '{}' WHERE id = {}",
                *trashed_from, id.value()));
        }
        return id.value();
    }
    fs::path outside;
};

// The same paths go through `safe_join` and `folder_dir`, which must refuse a link with the same
// message whether it is the first part of the path, a middle one or the last.
TEST_F(Links, PathsThroughALinkAreRefused) {
    link("lien", outside);
    link("Vacances/lien", outside);
    test::write_file(root / "Vacances" / "a.jpg", "a");
    struct Case {
        const char* rel;
        bool refused;
    };
    // "lien/absent/x.jpg" is refused although nothing is there, because the link comes before the
    // missing part. "Vacances/absent/x.jpg" is accepted: a part that does not exist yet is no
    // reason to refuse, or no new place could be named.
    const Case cases[] = {
        {"lien", true},
        {"lien/garder.jpg", true},
        {"lien/sous/garder2.jpg", true},
        {"Vacances/lien/sous", true},
        {"lien/absent/x.jpg", true},
        {"Vacances/a.jpg", false},
        {"Vacances/absent/x.jpg", false},
        {"absent/plus/loin.jpg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        auto joined = safe_join(root, c.rel);
        auto dir = folder_dir(root, c.rel);
        if (c.refused) {
            // A wrongly accepted path shows up as "accepted" in the failure message; asking a
            // successful result for its error is avoided.
            EXPECT_EQ(joined.ok() ? "accepted" : error_text(joined.error()), "Chemin invalide.");
            EXPECT_EQ(dir.ok() ? "accepted" : error_text(dir.error()), "Chemin invalide.");
        } else {
            ASSERT_TRUE(joined.ok()) << error_text(joined.error());
            // `root / ""` would end in a separator and compare unequal to `root`, so the empty
            // path is expected to give `root` itself.
            EXPECT_EQ(joined.value(), *c.rel ? root / c.rel : root);
        }
    }
    // A dangling link is a link all the same.
    fs::create_symlink(outside / "nulle-part", root / "perdu");
    // A check that follows links would find nothing at "perdu" and take it for a part that does
    // not exist yet. The refusal shows that the link itself is looked at.
    auto dangling = safe_join(root, "perdu/x.jpg");
    EXPECT_EQ(dangling.ok() ? "accepted" : error_text(dangling.error()), "Chemin invalide.");

    // The library folder itself may be a link (a library on another disk).
    const fs::path via = test::fresh_dir("acces") / "Photos";
    // `via` is now a link to the root. Only the parts below the root given to `safe_join` count,
    // so a path that starts from a linked root is accepted.
    fs::create_directory_symlink(root, via);
    auto through_root = safe_join(via, "Vacances/a.jpg");
    ASSERT_TRUE(through_root.ok()) << error_text(through_root.error());
    EXPECT_EQ(test::read_file(through_root.value()), "a");
}

// These overloads take a third argument and report in it the type of what lies at the path, while
// accepting and refusing as the shorter ones do.
TEST_F(Links, TheLooksForLinksTellWhatLiesAtThePath) {
    link("lien", outside);
    test::write_file(root / "Vacances" / "a.jpg", "a");
    struct Case {
        const char* rel;
        fs::file_type found;
    };
    // A missing last part and missing parents both give `not_found` with a successful result;
    // absence is an answer here, not an error.
    const Case cases[] = {
        {"Vacances/a.jpg", fs::file_type::regular},
        {"Vacances", fs::file_type::directory},
        {"Vacances/absent.jpg", fs::file_type::not_found},
        {"absent/plus/loin.jpg", fs::file_type::not_found},
        {"", fs::file_type::directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // Set anew for each case to a type that no case expects, so a call that forgot to fill it
        // in could not pass on the value of the case before.
        fs::file_type found = fs::file_type::unknown;
        auto joined = safe_join(root, c.rel, found);
        ASSERT_TRUE(joined.ok()) << error_text(joined.error());
        EXPECT_EQ(joined.value(), safe_join(root, c.rel).value());
        EXPECT_EQ(found, c.found);
    }
    fs::file_type found = fs::file_type::unknown;
    auto refused = safe_join(root, "lien/garder.jpg", found);
    EXPECT_EQ(refused.ok() ? "accepted" : error_text(refused.error()), "Chemin invalide.");
    auto dir = folder_dir(root, "lien", found);
    EXPECT_EQ(dir.ok() ? "accepted" : error_text(dir.error()), "Chemin invalide.");

    // The library folder itself may be a link.
    const fs::path via = test::fresh_dir("acces") / "Photos";
    fs::create_directory_symlink(root, via);
    ASSERT_TRUE(safe_join(via, "Vacances/a.jpg", found).ok());
    EXPECT_EQ(found, fs::file_type::regular);
    // `found` still holds `regular` from the call above, so `directory` can only come from this
    // call. It also shows that a linked root is reported as the folder it leads to, not as a link.
    ASSERT_TRUE(safe_join(via, "", found).ok());
    EXPECT_EQ(found, fs::file_type::directory);

    // A plan's path is the same without the looks, a link on the way included.
    auto planned = join_rel_path(root, "lien/garder.jpg");
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned.value(), root / "lien" / "garder.jpg");
    // The path would end up inside the library, at "a.jpg", yet it is refused: ".." is not allowed
    // in a relative path at all, even where links are not looked for.
    auto up = join_rel_path(root, "Vacances/../a.jpg");
    EXPECT_EQ(up.ok() ? "accepted" : error_text(up.error()), "Chemin invalide.");
}

// Each case builds the same tree, removes one path and compares full listings of the library and
// of the folder outside. The removal reports nothing that is checked; what is left on disk is the
// only evidence.
TEST_F(Links, RemovalsNeverFollowALink) {
    struct Case {
        const char* what;
        std::string path;               // below the root; "@" stands for the folder outside
        std::vector<std::string> left;  // below the root after; empty: as before
    };
    // The strings are in the form and order that `listing` gives: "Vide/" is a folder, "lien -> @"
    // a link with its target, "Vacances/b.jpg=b" a file with its content. The vectors are compared
    // whole, so the order matters. The last four cases must change nothing.
    const Case cases[] = {
        {"a folder tree holding a link", "Vacances", {"Vide/", "lien -> @"}},
        {"a file",
         "Vacances/Italie/a.jpg",
         {"Vacances/", "Vacances/Italie/", "Vacances/Italie/lien-dedans -> @", "Vacances/b.jpg=b", "Vide/",
          "lien -> @"}},
        {"a link",
         "lien",
         {"Vacances/", "Vacances/Italie/", "Vacances/Italie/a.jpg=a", "Vacances/Italie/lien-dedans -> @",
          "Vacances/b.jpg=b", "Vide/"}},
        {"an empty folder",
         "Vide",
         {"Vacances/", "Vacances/Italie/", "Vacances/Italie/a.jpg=a", "Vacances/Italie/lien-dedans -> @",
          "Vacances/b.jpg=b", "lien -> @"}},
        {"a path through a link", "lien/sous", {}},
        {"something that is not there", "Vacances/absent", {}},
        {"the root itself", "", {}},
        {"a place outside the root", "@/sous", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_library();
        // Defined inside the loop and after `fresh_library`, so "@" becomes the present folder
        // outside. Only the first "@" is replaced, which is enough as no string here holds two.
        auto place = [&](std::string text) {
            if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, outside.string());
            return text;
        };
        // This file comes first because it brings "Vacances/Italie" into being, where the link
        // below is then made.
        test::write_file(root / "Vacances/Italie/a.jpg", "a");
        test::write_file(root / "Vacances/b.jpg", "b");
        fs::create_directory_symlink(outside, root / "Vacances/Italie/lien-dedans");
        fs::create_directory_symlink(outside, root / "lien");
        fs::create_directory(root / "Vide");
        // The expected lists name neither of these two folders, so they must be gone before the
        // listings are taken.
        fs::remove_all(root / ".mirelda");
        fs::remove_all(root / "À trier");
        const auto library_before = listing(root);
        const auto outside_before = listing(outside);
        const std::string path = place(c.path);
        // Three forms of path: empty means the root itself, "@/sous" has become an absolute path
        // outside and is passed as it is, and the rest is joined to the root.
        remove_below_quietly(root, path.empty() ? root : path.front() == '/' ? fs::path(path) : root / path);
        std::vector<std::string> left;
        for (const std::string& l : c.left) left.push_back(place(l));
        EXPECT_EQ(listing(root), left.empty() ? library_before : left);
        EXPECT_EQ(listing(outside), outside_before);
    }
}

// Each operation on a library where a link leads outside: it refuses with
// "Chemin invalide." (or, for deletions, goes on without touching what the
// link leads to), and the folder outside stays exactly as it was.
TEST_F(Links, NoOperationReachesOutsideTheLibrary) {
    // A case works in two steps: `arrange` builds links and rows and hands back the operation
    // without running it. The snapshots are taken in between, so they hold the set-up and differ
    // later only by what the operation did.
    struct Case {
        const char* what;
        // Builds the library's links and rows; returns the operation.
        std::function<std::function<Result<void>()>(std::vector<std::int64_t>& ids)> arrange;
        const char* error;  // nullptr: the operation succeeds
        // The rows after; nullptr: as they were before.
        std::function<std::vector<std::string>(const std::vector<std::int64_t>& ids)> rows_after;
    };
    // The operations return results of different types; this keeps success or the error and drops
    // the value, so that they all fit the one signature in `Case`.
    auto ignore = [](auto r) { return r.ok() ? ok() : Result<void>(r.error()); };
    const Case cases[] = {
        {"create a folder below a link",
         [&](auto&) {
             link("lien", outside);
             return [&] { return make_folder(root, std::string("lien"), "ok3"); };
         },
         "Chemin invalide.", nullptr},
        {"create a folder further below a link",
         [&](auto&) {
             // "lien/sous" exists outside, so without the refusal the new folder would really be
             // created there.
             link("lien", outside);
             return [&] { return make_folder(root, std::string("lien/sous"), "ok3"); };
         },
         "Chemin invalide.", nullptr},
        {"create a folder where a link lies",
         [&](auto&) {
             // The parent is the root, with no link on the way to it. The link only occupies the
             // wanted name, hence the message about an existing folder.
             link("lien", outside);
             return [&] { return make_folder(root, std::nullopt, "lien"); };
         },
         "Ce dossier existe déjà.", nullptr},
        {"rename a folder to the name of a link",
         [&](auto&) {
             link("lien", outside);
             fs::create_directories(root / "Vacances");
             return [&] { return rename_library_folder(root, db, "Vacances", "lien"); };
         },
         "Ce dossier existe déjà.", nullptr},
        {"rename a folder below a link",
         [&](auto&) {
             link("lien", outside);
             return [&] { return rename_library_folder(root, db, "lien/sous", "autre"); };
         },
         "Chemin invalide.", nullptr},
        {"rename the link itself",
         [&](auto&) {
             link("lien", outside);
             return [&] { return rename_library_folder(root, db, "lien", "autre"); };
         },
         "Chemin invalide.", nullptr},
        {"delete a folder below a link",
         [&](auto&) {
             link("lien", outside);
             return [&] { return empty_and_remove_folders(root, db, {"lien/sous"}, "trash"); };
         },
         "Chemin invalide.", nullptr},
        {"delete a real folder together with a link",
         [&](auto& ids) {
             // The real folder comes first in the list, yet its row must stay as it was: the link
             // is noticed before any media of the command is moved in the catalogue.
             link("lien", outside);
             ids.push_back(add_in("Vacances", "a.jpg"));
             return [&] { return empty_and_remove_folders(root, db, {"Vacances", "lien"}, "trash"); };
         },
         "Chemin invalide.", nullptr},
        {"delete the link as a folder, its media to the inbox",
         [&](auto& ids) {
             link("lien", outside);
             ids.push_back(add_row("lien/garder.jpg", "lien", false));
             return [&] { return empty_and_remove_folders(root, db, {"lien"}, "inbox"); };
         },
         "Chemin invalide.", nullptr},
        {"sort into a folder below a link",
         [&](auto& ids) {
             link("lien", outside);
             ids.push_back(add_inbox("a.jpg"));
             // `ids` is copied into the operation as it stands at this point, so the row has to be
             // added before the lambda is made.
             return [&, ids] { return ignore(move_media_to_folder(root, db, ids, "lien/sous")); };
         },
         "Chemin invalide.", nullptr},
        {"sort a file that lies below a link",
         [&](auto& ids) {
             link("lien", outside);
             fs::create_directories(root / "Vacances");
             ids.push_back(add_row("lien/garder.jpg", "lien", false));
             return [&, ids] { return ignore(move_media_to_folder(root, db, ids, "Vacances")); };
         },
         "Chemin invalide.", nullptr},
        {"trash a file that lies below a link",
         [&](auto& ids) {
             link("lien", outside);
             ids.push_back(add_row("lien/sous/garder2.jpg", "lien/sous", false));
             return [&, ids] { return ignore(move_to_trash(root, db, ids)); };
         },
         "Chemin invalide.", nullptr},
        {"trash into a trash folder that is a link",
         [&](auto& ids) {
             // The row comes first because the trash folder bears its id: for id 5 the link takes
             // the place of ".mirelda/corbeille/5".
             ids.push_back(add_inbox("a.jpg"));
             link(fmt::format(".mirelda/corbeille/{}", ids[0]), outside);
             return [&, ids] { return ignore(move_to_trash(root, db, ids)); };
         },
         "Chemin invalide.", nullptr},
        {"restore to a place below a link",
         [&](auto& ids) {
             link("lien", outside);
             ids.push_back(add_trashed("x.jpg", "lien/sous/x.jpg", std::string("lien/sous")));
             return [&, ids] { return ignore(restore_trashed_media(root, db, ids)); };
         },
         "Chemin invalide.", nullptr},
        {"restore a trashed file that lies below a link",
         [&](auto& ids) {
             ids.push_back(
                 add_row(".mirelda/corbeille/77/garder2.jpg", std::nullopt, false, "À trier/garder2.jpg"));
             // The link leads to "sous", where "garder2.jpg" lies, so the row's path does reach a
             // real file and a restore that followed it would take that file away.
             link(".mirelda/corbeille/77", outside / "sous");
             return [&, ids] { return ignore(restore_trashed_media(root, db, ids)); };
         },
         "Chemin invalide.", nullptr},
        {"delete for ever a file that lies below a link",
         [&](auto& ids) {
             // Deleting for ever must not get stuck on such an item: the row goes and the
             // operation succeeds, while "garder.jpg" outside stays.
             link("lien", outside);
             ids.push_back(add_row("lien/garder.jpg", std::nullopt, false, "À trier/garder.jpg"));
             return [&, ids] { return ignore(delete_trashed_media(root, db, ids)); };
         },
         nullptr, [](auto&) { return std::vector<std::string>{}; }},
        {"delete for ever an item whose trash folder is a link",
         [&](auto& ids) {
             ids.push_back(
                 add_row(".mirelda/corbeille/77/garder2.jpg", std::nullopt, false, "À trier/garder2.jpg"));
             link(".mirelda/corbeille/77", outside / "sous");
             return [&, ids] { return ignore(delete_trashed_media(root, db, ids)); };
         },
         nullptr, [](auto&) { return std::vector<std::string>{}; }},
        {"delete for ever with the thumbnails folder a link",
         [&](auto& ids) {
             ids.push_back(add_trashed("x.jpg", "À trier/x.jpg"));
             link(".mirelda/thumbs", outside);
             // Named like the item's thumbnail, this file would be deleted if the removal went
             // through the link. It is written before the listing of the folder outside is taken,
             // so its loss would show.
             test::write_file(outside / fmt::format("{}.jpg", ids[0]), "pas une vignette");
             return [&, ids] { return ignore(delete_trashed_media(root, db, ids)); };
         },
         nullptr, [](auto&) { return std::vector<std::string>{}; }},
        {"purge a file that lies below a link",
         [&](auto& ids) {
             link("lien", outside);
             ids.push_back(add_row("lien/garder.jpg", std::nullopt, false, "À trier/garder.jpg"));
             return [&] { return ignore(purge_old_trash(root, db)); };
         },
         nullptr, [](auto&) { return std::vector<std::string>{}; }},
        {"delete a folder holding a link: the link goes, not what it leads to",
         [&](auto& ids) {
             ids.push_back(add_in("Vacances", "a.jpg"));
             link("Vacances/lien", outside);
             return [&] { return empty_and_remove_folders(root, db, {"Vacances"}, "trash"); };
         },
         nullptr,
         [](auto& ids) {
             // For id 1 the row reads
             // "1|a.jpg|.mirelda/corbeille/1/a.jpg|Vacances|0|T|Vacances/a.jpg": the file now lies
             // in the trash, and the row keeps its folder and the path it came from.
             return std::vector<std::string>{
                 fmt::format("{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg|Vacances|0|T|Vacances/a.jpg", ids[0])};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table was built before this call, but its lambdas reach `root`, `db` and `outside`
        // through the fixture and so use the values of the present round.
        fresh_library();
        std::vector<std::int64_t> ids;
        auto act = c.arrange(ids);
        const auto outside_before = listing(outside);
        const auto rows_before = rows();
        Result<void> r = act();
        if (c.error) {
            EXPECT_EQ(r.ok() ? "success" : error_text(r.error()), c.error);
        } else {
            EXPECT_TRUE(r.ok()) << error_text(r.error());
        }
        EXPECT_EQ(listing(outside), outside_before);
        // Ids are known only once `arrange` has run, so the expected rows are worked out here from
        // `ids`. A case without `rows_after` demands that the catalogue is unchanged, which after
        // a refusal rules out a half-done command.
        EXPECT_EQ(rows(), c.rows_after ? c.rows_after(ids) : rows_before);
    }
}

}  // namespace
}  // namespace mirelda
