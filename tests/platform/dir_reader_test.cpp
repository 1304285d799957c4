/*
 * Builds small folder trees on disk and checks what a DirReader lists and which folders it agrees
 * to open. Readings go through listing_of into a sorted map, so the expected listings do not
 * depend on the order in which the file system returns entries. The two ways in differ on links:
 * DirReader::open follows a link given as its path, while open_folder, called on a reader already
 * open, refuses one. Refusals are compared by errno value.
 */
#include "platform/dir_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

// Every entry of the listing with its type, "." and ".." never among them.
std::map<std::string, DirEntryType> listing_of(DirReader& dir) {
    std::map<std::string, DirEntryType> entries;
    while (true) {
        auto entry = dir.next();
        EXPECT_TRUE(entry.ok()) << error_text(entry.error());
        // The error is tested first, so value() is read only on success. An empty value marks the
        // end, and a failed read also stops the loop, since EXPECT_TRUE alone lets it go on.
        if (!entry.ok() || !entry.value()) break;
        // emplace gives false for a name already in the map, so an entry listed twice fails here
        // instead of being merged unseen.
        EXPECT_TRUE(entries.emplace(std::string(entry.value()->name), entry.value()->type).second);
    }
    return entries;
}

TEST(DirReader, ListsNamesWithTheirTypesAndOpensFoldersWithoutFollowingLinks) {
    const fs::path dir = test::fresh_dir("dir-reader");
    fs::create_directories(dir / "Vacances" / "Italie");
    test::write_file(dir / "photo.jpg", "x");
    test::write_file(dir / "Vacances" / "plage.jpg", "x");
    fs::create_directory_symlink(dir / "Vacances", dir / "lien");
    fs::create_symlink(dir / "photo.jpg", dir / "lien.jpg");
    // A FIFO is neither file, folder nor link, which gives the listing an entry of type Other.
    ASSERT_EQ(::mkfifo((dir / "tube").c_str(), 0600), 0);
    test::write_file(dir / "caf\xE9", "x");  // not UTF-8: given as it is

    auto top = DirReader::open(dir);
    ASSERT_TRUE(top.ok()) << error_text(top.error());
    EXPECT_EQ(listing_of(top.value()), (std::map<std::string, DirEntryType>{
                                           {"Vacances", DirEntryType::Folder},
                                           {"caf\xE9", DirEntryType::File},
                                           {"lien", DirEntryType::Link},
                                           {"lien.jpg", DirEntryType::Link},
                                           {"photo.jpg", DirEntryType::File},
                                           {"tube", DirEntryType::Other},
                                       }));
    // At the end it stays there.
    auto more = top->next();
    ASSERT_TRUE(more.ok());
    EXPECT_FALSE(more.value().has_value());

    // The reader has been read to its end by now and must still open folders by name.
    auto below = top->open_folder("Vacances");
    ASSERT_TRUE(below.ok()) << error_text(below.error());
    EXPECT_EQ(listing_of(below.value()),
              (std::map<std::string, DirEntryType>{{"Italie", DirEntryType::Folder},
                                                   {"plage.jpg", DirEntryType::File}}));
    EXPECT_TRUE(below->open_folder("Italie").ok());

    struct Refused {
        const char* name;
        int error;
    };
    for (const Refused& r :
         {Refused{"lien", ELOOP}, Refused{"photo.jpg", ENOTDIR}, Refused{"absent", ENOENT}}) {
        SCOPED_TRACE(r.name);
        auto opened = top->open_folder(r.name);
        ASSERT_FALSE(opened.ok());
        // A link is refused as ELOOP or, by some systems, ENOTDIR.
        const int error = test::error_number(opened);
        EXPECT_TRUE(error == r.error || (r.error == ELOOP && error == ENOTDIR)) << error;
    }
}

TEST(DirReader, OpeningFollowsTheLinksOfTheGivenPathAndRefusesAFile) {
    const fs::path dir = test::fresh_dir("dir-reader");
    fs::create_directories(dir / "bibliotheque" / "Dossier");
    fs::create_directory_symlink(dir / "bibliotheque", dir / "raccourci");
    test::write_file(dir / "fichier", "x");

    auto through_link = DirReader::open(dir / "raccourci");
    ASSERT_TRUE(through_link.ok()) << error_text(through_link.error());
    // The listing holds what the link's target contains.
    EXPECT_EQ(listing_of(through_link.value()),
              (std::map<std::string, DirEntryType>{{"Dossier", DirEntryType::Folder}}));
    auto file = DirReader::open(dir / "fichier");
    ASSERT_FALSE(file.ok());
    // The path exists but is a file, hence ENOTDIR and not the ENOENT of an absent name.
    EXPECT_EQ(test::error_number(file), ENOTDIR);
    auto missing = DirReader::open(dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(test::error_number(missing), ENOENT);
}

}  // namespace
}  // namespace mirelda::platform
