// The judgement of a library folder's path: the top of the disk and the
// system's own folders refused however they are written, everything else
// stored as the absolute path it names; and of a backup folder's, which
// keeps clear of the home folder too.
#include "core/files/library_place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// The two refusals that most rows expect. The tests compare whole messages, so a change of wording
// in the code under test has to be made here too.
const std::string kRoot = "Choisissez un dossier, pas la racine du disque.";
const std::string kSystem = "Choisissez un dossier à vous, pas un dossier du système.";

// Runs in a folder of its own with a few links, as the current folder.
class LibraryPlace : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path is made canonical so that paths built from here_ hold no link of their own.
        // Results in which links were followed, such as the one for "lien/../Photos", can then be
        // compared with them directly.
        here_ = fs::canonical(test::fresh_dir("ici"));
        fs::create_directories(here_ / "vrai" / "Photos");
        fs::create_directory_symlink("/etc", here_ / "vers-etc");
        fs::create_directory_symlink("/", here_ / "vers-racine");
        fs::create_directory_symlink("/usr/share", here_ / "vers-share");
        fs::create_directory_symlink(here_ / "vrai", here_ / "lien");
        // Kept before the change of folder and put back by TearDown: the current folder belongs to
        // the whole process, and later tests would otherwise start here.
        previous_ = fs::current_path();
        fs::current_path(here_);
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path here_;
    fs::path previous_;
};

TEST_F(LibraryPlace, RefusedPlaces) {
    // Enough ".." to climb from the current folder to the top of the disk.
    std::string climb;
    // relative_path drops the leading "/", so the loop adds one "../" for each folder on the way
    // down: for /tmp/x/ici it gives "../../../". The row with one more ".." stays at the top,
    // since the parent of "/" is "/" itself.
    const fs::path below_top = here_.relative_path();
    for (auto it = below_top.begin(); it != below_top.end(); ++it) climb += "../";
    struct Case {
        std::string path;
        // The member is a reference, and the last row's literal makes a temporary string for it.
        // Brace initialisation keeps that temporary alive as long as the array.
        const std::string& error;
    };
    // A place is judged by where it leads, even when its last folders do not exist yet. In
    // "lien/../vers-etc", lien leads to here_/vrai, ".." from there is here_, and vers-etc then
    // leads to /etc.
    const Case cases[] = {
        {"/", kRoot},
        {"//", kRoot},
        {"/.", kRoot},
        {"/./", kRoot},
        {"/tmp/..", kRoot},
        {"/tmp/../", kRoot},
        {"///tmp/.././.", kRoot},
        {"C:", kRoot},
        {climb, kRoot},
        {climb + "..", kRoot},
        {"vers-racine", kRoot},
        {(here_ / "vers-racine" / ".").string(), kRoot},
        {"/etc", kSystem},
        {"/etc/", kSystem},
        {"//etc//", kSystem},
        {"/etc/mirelda", kSystem},
        {"/usr", kSystem},
        {"/usr/share/x", kSystem},
        {"/bin/x", kSystem},
        {"/sbin", kSystem},
        {"/lib/x", kSystem},
        {"/lib64/x", kSystem},
        {"/boot/x", kSystem},
        {"/dev/shm/x", kSystem},
        {"/proc/x", kSystem},
        {"/sys/x", kSystem},
        {"/run", kSystem},
        {"/run/user/0/x", kSystem},
        {"/tmp/../etc", kSystem},
        {"vers-etc", kSystem},
        {"vers-etc/pas-encore/la", kSystem},
        {"vers-share/x", kSystem},
        {"vers-racine/etc", kSystem},
        {"lien/../vers-etc", kSystem},
        {climb + "usr/local/x", kSystem},
        {"", "Choisissez un dossier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        auto r = library_place(c.path);
        // The value is read only when the assertion fails, which is just when the result holds
        // one.
        ASSERT_FALSE(r.ok()) << r.value();
        EXPECT_EQ(error_text(r.error()), c.error);
    }
}

TEST_F(LibraryPlace, AcceptedPlacesAreStoredAbsolute) {
    struct Case {
        std::string path;
        fs::path stored;
    };
    // System folders are matched by whole path parts: "/etcetera/x" and "/usrlocal" only begin
    // with the same letters and pass. "C:" alone is refused as a root, while "C:a" is an ordinary
    // name below the current folder. In the row with "lien/Photos/../Mirelda" the parent of the
    // real Photos is here_/vrai, so the link's name is gone from the stored path.
    const Case cases[] = {
        {"/home/u/Images/Mirelda", "/home/u/Images/Mirelda"},
        {"/home/u/Images/Mirelda/", "/home/u/Images/Mirelda"},
        {"//home//u/./Images/", "/home/u/Images"},
        {"/etcetera/x", "/etcetera/x"},
        {"/usrlocal", "/usrlocal"},
        {"/tmp/x", "/tmp/x"},
        {"/var/lib/photos", "/var/lib/photos"},
        {"/media/cle/Photos", "/media/cle/Photos"},
        {"Photos", here_ / "Photos"},
        {"./Photos/./Mirelda/", here_ / "Photos" / "Mirelda"},
        {"pas/encore/la", here_ / "pas" / "encore" / "la"},
        {"a/../b", here_ / "b"},
        // A link is kept as named; ".." after it goes where the system goes.
        {"lien/Photos", here_ / "lien" / "Photos"},
        {"lien/../Photos", here_ / "Photos"},
        {(here_ / "lien" / "Photos" / ".." / "Mirelda").string(), here_ / "vrai" / "Mirelda"},
        {"C:a", here_ / "C:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        auto r = library_place(c.path);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        // Paths compare part by part, and a trailing "/" counts as an empty last part. The rows
        // that end in "/" therefore also check that it is dropped.
        EXPECT_EQ(r.value(), c.stored);
    }
    // Nothing was created.
    EXPECT_FALSE(fs::exists(here_ / "Photos"));
    EXPECT_FALSE(fs::exists(here_ / "pas"));
}

TEST_F(LibraryPlace, BackupPlacesKeepClearOfTheSystemAndOfTheHomeFolderItself) {
    const std::string kHome = "Choisissez un dossier réservé à la sauvegarde, pas votre dossier personnel.";
    const fs::path home = platform::home_dir();
    // The cases below are built from this path. A relative one would be looked up from here_ and
    // would name other places than the home folder.
    ASSERT_TRUE(home.is_absolute());
    // The folder has to exist for "Documents/.." to climb through a real folder back to the home
    // folder.
    fs::create_directories(home / "Documents");
    fs::create_directory_symlink(home, here_ / "maison");
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    };
    // The home folder is refused however it is reached, and so is its parent, which contains it;
    // folders below it are accepted. Below /run only /run/media is open, again by whole parts:
    // "/run/mediatheque" stays refused.
    const Case cases[] = {
        {"/", kRoot},
        {"C:", kRoot},
        {"vers-racine", kRoot},
        {"/etc", kSystem},
        {"vers-etc/x", kSystem},
        {"/usr/share/x", kSystem},
        {"/run", kSystem},
        {"/run/user/0/x", kSystem},
        {"/run/mediatheque", kSystem},
        {home.string(), kHome},
        {home.string() + "/", kHome},
        {home.string() + "/.", kHome},
        {(home / "Documents" / "..").string(), kHome},
        {"maison", kHome},
        {home.parent_path().string(), kHome},
        {(home / "Sauvegarde-photos").string(), ""},
        {(home / "Documents" / "Sauvegarde").string(), ""},
        {"maison/Sauvegarde-photos", ""},
        {"/media/moi/CLE/Sauvegarde", ""},
        {"/media/CLE", ""},
        {"/mnt/usb", ""},
        {"/run/media/moi/CLE/Sauvegarde", ""},
        {"/run/media/moi/CLE", ""},
        {"Sauvegarde", ""},
        {"", "Choisissez un dossier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        Result<void> r = backup_place(c.path);
        // An acceptance becomes the empty string, so one comparison covers both outcomes, and a
        // wrong one shows the message that came or was missed.
        EXPECT_EQ(r.ok() ? std::string() : error_text(r.error()), c.error);
    }
    // The library keeps refusing every place below /run.
    EXPECT_FALSE(library_place("/run/media/moi/CLE").ok());
}

}  // namespace
}  // namespace mirelda
