/*
 * Checks where a library keeps its folders and files, and how paths are turned into catalogue text
 * and back. The layout is created on disk, while the derived paths are compared as values under a
 * root that need not exist. safe_join and library_rel_path work in opposite directions, and both
 * refuse a path that climbs with "..". The last tests cover the choice of names that are not yet
 * taken and the resolving of paths to absolute ones.
 */
#include "core/files/layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process_id.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The order matters to the failure test below: a folder that cannot be made leaves the earlier
// ones in place and the later ones missing.
const std::vector<fs::path> layout_folders(const fs::path& root) {
    return {root,
            root / "À trier",
            root / ".mirelda",
            root / ".mirelda" / "thumbs",
            root / ".mirelda" / "previews",
            root / ".mirelda" / "faces",
            root / ".mirelda" / "corbeille",
            root / ".mirelda" / "import-tmp"};
}

TEST(LibraryLayout, CreatesEveryFolderAndIsIdempotent) {
    // The parent "deep" does not exist either, so missing folders above the root have to be made
    // too.
    fs::path root = test::fresh_dir("layout") / "deep" / "Bibliothèque";
    ASSERT_TRUE(ensure_library_layout(root).ok());
    for (const fs::path& dir : layout_folders(root)) EXPECT_TRUE(fs::is_directory(dir)) << dir;
    // Nothing else is made: the catalogue and the import records come later.
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    // Seven and not eight, because the iterator does not list the root itself.
    EXPECT_EQ(count, 7u);

    // A second run must accept the existing folders and leave their contents alone.
    test::write_file(root / "À trier" / "a.jpg", "x");
    ASSERT_TRUE(ensure_library_layout(root).ok());
    EXPECT_EQ(test::read_file(root / "À trier" / "a.jpg"), "x");
}

TEST(LibraryLayout, FileInTheWayIsAnIoErrorAfterTheEarlierFolders) {
    fs::path root = test::fresh_dir("layout") / "lib";
    // A plain file takes the name of the second folder below the root, so À trier is made before
    // the failure. The file itself must survive.
    test::write_file(root / ".mirelda", "not a folder");
    auto r = ensure_library_layout(root);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io()) << error_text(r.error());
    EXPECT_TRUE(fs::is_directory(root / "À trier"));
    EXPECT_TRUE(fs::is_regular_file(root / ".mirelda"));

    // A file where a later folder should be stops there too.
    fs::path other = test::fresh_dir("layout") / "lib";
    test::write_file(other / ".mirelda" / "faces", "");
    auto r2 = ensure_library_layout(other);
    ASSERT_FALSE(r2.ok());
    EXPECT_TRUE(r2.error().is_io());
    EXPECT_TRUE(fs::is_directory(other / ".mirelda" / "previews"));
    EXPECT_FALSE(fs::exists(other / ".mirelda" / "corbeille"));
}

TEST(LibraryLayout, DerivedPaths) {
    const fs::path root = "/srv/Lib";
    EXPECT_EQ(inbox_dir(root), fs::path("/srv/Lib/À trier"));
    EXPECT_EQ(thumbs_dir(root), fs::path("/srv/Lib/.mirelda/thumbs"));
    EXPECT_EQ(thumb_path(root, 7), fs::path("/srv/Lib/.mirelda/thumbs/7.jpg"));
    EXPECT_EQ(previews_dir(root), fs::path("/srv/Lib/.mirelda/previews"));
    EXPECT_EQ(preview_path(root, 42), fs::path("/srv/Lib/.mirelda/previews/42-full.jpg"));
    EXPECT_EQ(faces_dir(root), fs::path("/srv/Lib/.mirelda/faces"));
    EXPECT_EQ(trash_dir(root), fs::path("/srv/Lib/.mirelda/corbeille"));
    EXPECT_EQ(import_tmp_dir(root), fs::path("/srv/Lib/.mirelda/import-tmp"));
    EXPECT_EQ(last_import_path(root), fs::path("/srv/Lib/.mirelda/last-import.json"));
    EXPECT_EQ(deletable_originals_path(root), fs::path("/srv/Lib/.mirelda/deletable-originals.json"));
}

TEST(SafeJoin, SplitsAtSlashOnly) {
    const fs::path root = "/srv/Lib";
    struct Case {
        std::string rel;
        std::string expected;  // "!" for "Chemin invalide."
    };
    // Empty and "." parts are dropped, so "//À trier/./a.jpg/" comes out without them. A ".." part
    // is refused even where the result would stay inside the root, as in "a/../b", but "..." is an
    // ordinary name. The strings with a zero byte need their explicit length, or they would end at
    // that byte.
    const Case cases[] = {
        {"À trier/a.jpg", "/srv/Lib/À trier/a.jpg"},
        {"//À trier/./a.jpg/", "/srv/Lib/À trier/a.jpg"},
        {"", "/srv/Lib"},
        {"/././/", "/srv/Lib"},
        {"a/.../b", "/srv/Lib/a/.../b"},
        // A backslash is a file-name character on Linux: one name, kept whole.
        {"À trier\\a.jpg", "/srv/Lib/À trier\\a.jpg"},
        {"x/a\\b.jpg", "/srv/Lib/x/a\\b.jpg"},
        {"..\\x", "/srv/Lib/..\\x"},
        {"a/../b", "!"},
        {"..", "!"},
        {"/..", "!"},
        {"a/b/..", "!"},
        {std::string("..\0x", 4), "!"},
        {std::string("a\0b", 3), "!"},
    };
    for (const auto& c : cases) {
        auto r = safe_join(root, c.rel);
        if (c.expected == "!") {
            ASSERT_FALSE(r.ok()) << c.rel;
            EXPECT_TRUE(r.error().is_message());
            EXPECT_EQ(error_text(r.error()), "Chemin invalide.");
        } else {
            ASSERT_TRUE(r.ok()) << c.rel;
            // native() compares the exact text. Comparing two path objects goes part by part and
            // would hide a doubled slash.
            EXPECT_EQ(r.value().native(), c.expected) << c.rel;
        }
    }
}

TEST(SafeJoin, BackslashNameRoundTripsOnDisk) {
    fs::path root = test::fresh_dir("lib");
    test::write_file(root / "Vacances" / "a\\b.jpg", "photo");
    auto rel = library_rel_path(root, root / "Vacances" / "a\\b.jpg");
    ASSERT_TRUE(rel.has_value());
    EXPECT_EQ(*rel, "Vacances/a\\b.jpg");
    auto back = safe_join(root, *rel);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(test::read_file(back.value()), "photo");
}

TEST(LibraryRelPath, BelowTheRootOnly) {
    const fs::path root = "/srv/Lib";
    EXPECT_EQ(library_rel_path(root, root / "À trier" / "a.jpg"), "À trier/a.jpg");
    // Both sides are split into parts, so a trailing slash, a doubled slash or a "." makes no
    // difference.
    EXPECT_EQ(library_rel_path("/srv/Lib/", "/srv//Lib/./Vacances/Italie/plage.jpg"),
              "Vacances/Italie/plage.jpg");
    EXPECT_EQ(library_rel_path(root, "/srv/Lib/.mirelda/corbeille/42/p.jpg"), ".mirelda/corbeille/42/p.jpg");
    EXPECT_EQ(library_rel_path(root, root), std::nullopt);
    EXPECT_EQ(library_rel_path(root, "/srv/Lib/"), std::nullopt);
    EXPECT_EQ(library_rel_path(root, "/srv/Other/a.jpg"), std::nullopt);
    // /srv/Library begins with the same characters as the root, so comparing plain text would
    // wrongly accept it.
    EXPECT_EQ(library_rel_path(root, "/srv/Library/a.jpg"), std::nullopt);
    EXPECT_EQ(library_rel_path(root, "/srv/lib/a.jpg"), std::nullopt);  // names compared with case
    // The text begins with the root, but its two ".." lead out to /srv/x.jpg.
    EXPECT_EQ(library_rel_path(root, "/srv/Lib/a/../../x.jpg"), std::nullopt);
    EXPECT_EQ(library_rel_path(root, "relative/a.jpg"), std::nullopt);
    // A name that is not UTF-8 gets U+FFFD in its text.
    EXPECT_EQ(library_rel_path(root, "/srv/Lib/a\xFF.jpg"), "a\xEF\xBF\xBD.jpg");
}

TEST(RelPathText, NeverFails) {
    const fs::path root = "/srv/Lib";
    EXPECT_EQ(rel_path_text(root, root / "Vacances" / "a.jpg"), "Vacances/a.jpg");
    // Where library_rel_path gives no value for the root itself, this gives an empty text.
    EXPECT_EQ(rel_path_text(root, root), "");
    // Outside the root: every component of the path itself, its root included.
    EXPECT_EQ(rel_path_text(root, "/other/a.jpg"), "//other/a.jpg");
    EXPECT_EQ(rel_path_text(root, "rel/a.jpg"), "rel/a.jpg");
    EXPECT_EQ(component_text("/"), "/");
    EXPECT_EQ(component_text(".."), "..");
    // The lone byte 0xC3 starts a two-byte character that never ends, so U+FFFD replaces it.
    EXPECT_EQ(component_text("é\xC3"), "é\xEF\xBF\xBD");
}

TEST(PartFilePath, BesideTheTarget) {
    struct Case {
        fs::path target;
        fs::path expected;
    };
    // The suffix goes after the whole name and does not replace the extension, so a.jpg and a.png
    // get different part files. A target without a usable file name, such as "/" or one ending in
    // "..", uses "fichier" instead.
    const Case cases[] = {
        {"/srv/Lib/À trier/a.jpg", "/srv/Lib/À trier/a.jpg.part"},
        {"x\\photo.jpg", "x\\photo.jpg.part"},
        {"x/photo.jpg", "x/photo.jpg.part"},
        {"photo", "photo.part"},
        {"/srv/dir/", "/srv/dir.part"},
        {"/", "/fichier.part"},
        {"/srv/..", "/srv/../fichier.part"},
    };
    for (const auto& c : cases) EXPECT_EQ(part_file_path(c.target), c.expected) << c.target;
}

TEST(UniqueFilePath, Series) {
    fs::path dir = test::fresh_dir("unique");
    for (const char* name : {"a.jpg", "a-2.jpg", "archive.tar.gz", ".profile", "a.", "notes", "b-2.jpg"})
        test::write_file(dir / name, "");
    fs::create_directory(dir / "Dossier");
    // fs::exists follows links and would call this name free, so the link itself has to be looked
    // at.
    fs::create_symlink(dir / "nowhere", dir / "lien.jpg");  // a link leading nowhere is taken

    struct Case {
        std::string name;
        std::string expected;
    };
    // Numbers start at 2 and go before the last extension. With a.jpg and a-2.jpg taken, the next
    // free name is a-3.jpg. An empty name and ".." both lead to folders that exist, so they count
    // as taken and the series starts from "photo".
    const Case cases[] = {
        {"a.jpg", "a-3.jpg"},
        {"b.jpg", "b.jpg"},  // free, even though b-2.jpg exists
        {"archive.tar.gz", "archive.tar-2.gz"},
        {".profile", ".profile-2"},
        {"a.", "a-2"},
        {"notes", "notes-2"},
        {"Dossier", "Dossier-2"},
        {"lien.jpg", "lien-2.jpg"},
        {"", "photo-2"},
        {"..", "photo-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique_file_path(dir, c.name), dir / c.expected) << c.name;
    // Nothing was created.
    EXPECT_FALSE(fs::exists(dir / "a-3.jpg"));
}

TEST(UniqueFilePath, AfterTheLastNumberComesTheProcessId) {
    fs::path dir = test::fresh_dir("unique");
    test::write_file(dir / "p.jpg", "");
    // Fills every number but the last, so that exactly one numbered name is left.
    for (int n = 2; n <= 9998; ++n) test::write_file(dir / fmt::format("p-{}.jpg", n), "");
    EXPECT_EQ(unique_file_path(dir, "p.jpg"), dir / "p-9999.jpg");

    test::write_file(dir / "p-9999.jpg", "");
    const std::string pid = std::to_string(platform::current_process_id());
    // The name built from the process id has no extension.
    EXPECT_EQ(unique_file_path(dir, "p.jpg"), dir / ("p-" + pid));

    // Even the last resort never gives a name that is taken.
    test::write_file(dir / ("p-" + pid), "");
    fs::path next = unique_file_path(dir, "p.jpg");
    // symlink_status does not follow links, so a dangling link would count as taken here too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(next)));
    EXPECT_EQ(next.parent_path(), dir);
}

TEST(AbsolutePath, JoinsAndResolves) {
    fs::path cwd = fs::current_path();
    // The path does not exist, so it is only joined to the current folder and nothing is resolved.
    EXPECT_EQ(absolute_path("nulle-part/x.jpg"), cwd / "nulle-part/x.jpg");
    EXPECT_EQ(absolute_path("/nulle/part"), fs::path("/nulle/part"));

    fs::path dir = test::fresh_dir("abs");
    fs::create_directories(dir / "a" / "b");
    fs::create_directory_symlink(dir / "a" / "b", dir / "lien");
    // Made canonical because the test folder may itself be reached through a link.
    fs::path real = fs::canonical(dir / "a" / "b");
    // For paths that exist, ".." and links are resolved, so both spellings give the same real
    // folder.
    EXPECT_EQ(absolute_path(dir / "a" / "b" / ".." / "b"), real);
    EXPECT_EQ(absolute_path(dir / "lien"), real);
}

}  // namespace
}  // namespace mirelda
