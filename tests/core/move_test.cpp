/*
 * Checks how one file is moved, and how the commands built on that keep the catalogue and the disk
 * in agreement. The first tests drive move_file with replaced rename and remove steps, to imitate
 * a second volume or a failing disk. The later ones run whole commands on a small library, make
 * the catalogue refuse an update or a commit through SQL triggers, and compare complete listings
 * of rows and files. Those listings also reveal leftovers and files in the wrong place, which a
 * check of single paths would miss.
 */
#include "core/files/move.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "core/files/copy.h"
#include "core/files/folders.h"
#include "core/files/intents.h"
#include "core/files/trash.h"
#include "core/tasks.h"
#include "library_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

using test::listing;

// The text an I/O error is expected to have: for ENOENT on Linux, "No such file or directory (os
// error 2)". strerror supplies the words, so they are not fixed in the tests.
std::string errno_text(int e) {
    return fmt::format("{} (os error {})", std::strerror(e), e);
}

// A rename that fails as it does between two volumes.
std::error_code cross_device(const fs::path&, const fs::path&) {
    // This is the code that makes move_file copy the file and then delete the source. The step
    // fails without touching the disk, so the source is still there to be copied.
    return std::make_error_code(std::errc::cross_device_link);
}

// Lowers this process's file-size limit for the life of the object, so that a
// write past it fails with EFBIG (SIGXFSZ ignored meanwhile): a disk that
// fills up half-way through a copy.
class FileSizeLimit {
  public:
    // The signal is ignored before the limit goes down: its default action would end the whole
    // test process at the first write that is too long.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        // Only the soft limit is lowered. The hard one stays, so a process without special rights
        // can raise the soft limit again afterwards.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The reverse order of the constructor: the limit goes back up while the signal is still
    // ignored, so no write can meet the low limit with the default action in force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    // A copy would put the old limit back when it is destroyed, while the first object still
    // counts on the low one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(MoveFile, RenamesAndCopiesAcrossVolumes) {
    // Three whole blocks and 5 bytes more, so the copy has to go through several full blocks and a
    // short last one.
    const std::string big = test::pattern_bytes(3 * kCopyBlockSize + 5, 1);
    struct Case {
        const char* what;
        std::string content;
        const char* destination;
        bool cross_volume;
        // What the folder holds afterwards. The untouched "old.jpg=ancien" is left out of the
        // table and added below for the rows that do not replace that file.
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"same volume, new folder",
         "abc",
         "neuf/dossier/b.jpg",
         false,
         {"neuf/", "neuf/dossier/", "neuf/dossier/b.jpg=abc"}},
        {"same volume, replaces a file there", "abc", "old.jpg", false, {"old.jpg=abc"}},
        {"other volume, several blocks", big, "neuf/b.jpg", true, {"neuf/", "neuf/b.jpg=" + big}},
        {"other volume, empty file", "", "neuf/b.jpg", true, {"neuf/", "neuf/b.jpg="}},
        {"other volume, replaces a file there", "abc", "old.jpg", true, {"old.jpg=abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("move");
        test::write_file(dir / "a.jpg", c.content);
        test::write_file(dir / "old.jpg", "ancien");
        fs::path dest = dir / c.destination;
        int renames = 0;
        MoveFileSteps steps;
        // Stands in for the rename between source and destination: it counts its calls, then
        // either fails as between two volumes or really renames.
        steps.rename = [&](const fs::path& from, const fs::path& to) {
            ++renames;
            if (c.cross_volume) return cross_device(from, to);
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        };
        // The source goes only once its copy stands whole under its final name.
        bool checked_before_delete = false;
        steps.remove = [&](const fs::path& file) {
            EXPECT_EQ(file, dir / "a.jpg");
            EXPECT_EQ(test::read_file(dest), c.content);
            EXPECT_FALSE(fs::exists(part_file_path(dest)));
            EXPECT_TRUE(fs::exists(file));
            checked_before_delete = true;
            std::error_code ec;
            fs::remove(file, ec);
            return ec;
        };
        auto r = move_file(dir / "a.jpg", dest, steps);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        // The rename is tried once on both roads. The copy's change from its ".part" name to the
        // final one does not pass through this step, or the count would be 2 for another volume.
        EXPECT_EQ(renames, 1);
        // A successful rename leaves no source behind, so the remove step must run for the copies
        // only.
        EXPECT_EQ(checked_before_delete, c.cross_volume);
        std::vector<std::string> expected = c.after;
        // The destination is a const char*; without the std::string the comparison would be
        // between two addresses and not between the texts.
        if (std::string(c.destination) != "old.jpg") expected.push_back("old.jpg=ancien");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(dir), expected);
    }
}

TEST(MoveFile, SamePathTouchesNothing) {
    fs::path dir = test::fresh_dir("move");
    test::write_file(dir / "d" / "a.jpg", "abc");
    // A copy of the file onto itself would leave the same listing, but it would change this time.
    const auto before = fs::last_write_time(dir / "d" / "a.jpg");
    MoveFileSteps steps;
    steps.rename = [](const fs::path&, const fs::path&) -> std::error_code {
        ADD_FAILURE() << "no rename for the same path";
        return {};
    };
    // The same file spelled three ways: as it is, with a doubled "/" and with a "." part. A plain
    // comparison of the texts would recognise only the first.
    for (const fs::path& same :
         {dir / "d" / "a.jpg", fs::path((dir / "d").string() + "//a.jpg"), dir / "d/./a.jpg"}) {
        auto r = move_file(dir / "d" / "a.jpg", same, steps);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"d/", "d/a.jpg=abc"}));
    EXPECT_EQ(fs::last_write_time(dir / "d" / "a.jpg"), before);
}

// Every failure leaves the source as it was and no ".part" file.
TEST(MoveFile, FailuresKeepTheSourceAndLeaveNoPart) {
    const std::string bytes = test::pattern_bytes(4 * kCopyBlockSize, 2);
    struct Case {
        const char* what;
        bool cross_volume;
        // A plain function pointer is enough because the lambdas below capture nothing; the folder
        // is passed in, since each case gets a new one.
        void (*prepare)(const fs::path& dir);
        const char* destination;
        std::string error;
        std::vector<std::string> others;  // what the case left besides the source
    };
    // Both roads must give the same kind of error for the same obstacle: ENOTDIR when a file
    // stands where a folder is needed, EISDIR when a folder stands where the file should go. The
    // folder in the way has a file in it, so the listing also shows that its contents were left
    // alone.
    const Case cases[] = {
        {"a file where the destination's folder should be",
         false,
         [](const fs::path& dir) { test::write_file(dir / "dossier", "fichier"); },
         "dossier/b.jpg",
         errno_text(ENOTDIR),
         {"dossier=fichier"}},
        {"a file deeper up the destination's folders",
         true,
         [](const fs::path& dir) { test::write_file(dir / "dossier", "fichier"); },
         "dossier/sous/b.jpg",
         errno_text(ENOTDIR),
         {"dossier=fichier"}},
        {"a folder in the destination's place, other volume",
         true,
         [](const fs::path& dir) { test::write_file(dir / "b.jpg" / "dedans.txt", "x"); },
         "b.jpg",
         errno_text(EISDIR),
         {"b.jpg/", "b.jpg/dedans.txt=x"}},
        {"a folder in the destination's place, same volume",
         false,
         [](const fs::path& dir) { test::write_file(dir / "b.jpg" / "dedans.txt", "x"); },
         "b.jpg",
         errno_text(EISDIR),
         {"b.jpg/", "b.jpg/dedans.txt=x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("move");
        test::write_file(dir / "a.jpg", bytes);
        c.prepare(dir);
        MoveFileSteps steps;
        // Only the other-volume cases replace the step; the others keep the rename that
        // MoveFileSteps starts with and so meet the real error of the system.
        if (c.cross_volume) steps.rename = cross_device;
        steps.remove = [](const fs::path&) -> std::error_code {
            ADD_FAILURE() << "the source must not be deleted";
            return {};
        };
        auto r = move_file(dir / "a.jpg", dir / c.destination, steps);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is_io());
        EXPECT_EQ(error_text(r.error()), c.error);
        std::vector<std::string> expected = c.others;
        expected.push_back("a.jpg=" + bytes);
        std::sort(expected.begin(), expected.end());
        // The whole folder is compared, so a forgotten ".part" file would show up here as one
        // entry too many.
        EXPECT_EQ(listing(dir), expected);
    }
}

TEST(MoveFile, MissingSourceFailsOnEitherRoad) {
    for (bool cross : {false, true}) {
        SCOPED_TRACE(cross ? "other volume" : "same volume");
        fs::path dir = test::fresh_dir("move");
        MoveFileSteps steps;
        if (cross) steps.rename = cross_device;
        auto r = move_file(dir / "absent.jpg", dir / "out" / "b.jpg", steps);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_text(r.error()), errno_text(ENOENT));
        // The destination's folder is there although nothing could be moved: it is made before the
        // source is touched, and a failure does not take it away again.
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"out/"}));
    }
}

TEST(MoveFile, CopyFailingHalfWayKeepsTheSourceAndLeavesNoPart) {
    fs::path dir = test::fresh_dir("move");
    // Four blocks against a limit of one block and 1000 bytes: the copy fails in its second block,
    // well before the end of the file.
    const std::string bytes = test::pattern_bytes(4 * kCopyBlockSize, 3);
    test::write_file(dir / "a.jpg", bytes);
    test::write_file(dir / "out" / "b.jpg", "ancienne version");
    MoveFileSteps steps;
    steps.rename = cross_device;
    bool removed = false;
    steps.remove = [&](const fs::path&) {
        removed = true;
        return std::error_code{};
    };
    // The result is declared outside the block so that the limit is lifted before any check runs;
    // a failing check has output of its own to write.
    Result<void> r = ok();
    {
        // The first block fits, the second only in part: the disk is full half-way.
        FileSizeLimit limit(kCopyBlockSize + 1000);
        r = move_file(dir / "a.jpg", dir / "out" / "b.jpg", steps);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_EQ(error_text(r.error()), errno_text(EFBIG));
    EXPECT_FALSE(removed);
    // The earlier b.jpg is intact because the copy grows under its ".part" name and takes the
    // final name only when it is complete. The failed part file is gone as well.
    EXPECT_EQ(listing(dir),
              (std::vector<std::string>{"a.jpg=" + bytes, "out/", "out/b.jpg=ancienne version"}));
}

TEST(MoveFile, SourceThatCannotBeDeletedAfterACompleteCopyLeavesTheFileAtBothPlaces) {
    fs::path dir = test::fresh_dir("move");
    const std::string bytes = test::pattern_bytes(kCopyBlockSize + 3, 4);
    test::write_file(dir / "a.jpg", bytes);
    MoveFileSteps steps;
    steps.rename = cross_device;
    // The copy has succeeded by the time this step runs, so the error concerns the source alone.
    steps.remove = [](const fs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
    auto r = move_file(dir / "a.jpg", dir / "out" / "b.jpg", steps);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_EQ(error_text(r.error()), errno_text(EBUSY));
    // The finished copy is not taken back. A failed move_file can therefore leave a whole file at
    // the destination, and the error does not mean that nothing is there.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.jpg=" + bytes, "out/", "out/b.jpg=" + bytes}));
}

TEST(FileNameForMove, OnlyAPlainNameIsTaken) {
    struct Case {
        const char* row_name;
        const char* expected;
    };
    // A row's name is used only when it is a single path part; spaces and accents are no obstacle.
    // A name with folders in it, ".." or an empty one is replaced by the last part of the file's
    // present path, here "a.jpg", so the name cannot lead out of the destination folder.
    const Case cases[] = {{"plage.jpg", "plage.jpg"},
                          {"été 2024.jpg", "été 2024.jpg"},
                          {"../../x.jpg", "a.jpg"},
                          {"/etc/x.jpg", "a.jpg"},
                          {"..", "a.jpg"},
                          {"", "a.jpg"}};
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_for_move(c.row_name, fs::path("/lib/À trier/a.jpg")), c.expected) << c.row_name;
    }
}

// The shared library fixture under a suite name of its own.
class MoveMedia : public test::LibraryTest {};

TEST_F(MoveMedia, UpdateMediaLocationRewritesOneRow) {
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    // The row is marked as trashed first, to show that a new location also clears both trash
    // fields: the expected text for a ends in two empty columns.
    sql(fmt::format(
        "UPDATE media SET trashed_at = '2024-01-01T00:00:00', trash_rel = 'x/a.jpg' WHERE id = {}", a));
    ASSERT_TRUE(
        update_media_location(db, a, "a-2.jpg", "Vacances/a-2.jpg", std::string("Vacances"), false).ok());
    // An id that no row has is no error and changes nothing. The next call writes b's present
    // values again, which must leave it as it was.
    ASSERT_TRUE(update_media_location(db, b + 100, "z.jpg", "z/z.jpg", std::nullopt, true).ok());
    ASSERT_TRUE(update_media_location(db, b, "b.jpg", "À trier/b.jpg", std::nullopt, true).ok());
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|a-2.jpg|Vacances/a-2.jpg|Vacances|0||", a),
                                                fmt::format("{}|b.jpg|À trier/b.jpg||1||", b)}));
}

TEST_F(MoveMedia, MovesInboxItemsIntoAFolder) {
    fs::create_directories(root / "Vacances" / "Italie");
    // A file on disk that has no row. It still holds its name, so the inbox item of the same name
    // has to become plage-2.jpg.
    test::write_file(root / "Vacances" / "plage.jpg", "déjà là");
    std::int64_t plage = add_inbox("plage.jpg");
    std::int64_t mer = add_inbox("mer.jpg");
    std::int64_t noel = add_in("Noël", "sapin.jpg");
    std::int64_t already = add_in("Vacances", "ici.jpg");

    // The list mixes items to move with an unknown id and an item that is in the folder already.
    // Both are passed over and left out of the count, so five ids give 3. The spaces and the final
    // "/" around the folder's name are dropped.
    auto moved = move_media_to_folder(root, db, {plage, 999, already, mer, noel}, " Vacances/ ");
    ASSERT_TRUE(moved.ok()) << error_text(moved.error());
    EXPECT_EQ(moved.value(), 3u);
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|plage-2.jpg|Vacances/plage-2.jpg|Vacances|0||", plage),
                          fmt::format("{}|mer.jpg|Vacances/mer.jpg|Vacances|0||", mer),
                          fmt::format("{}|sapin.jpg|Vacances/sapin.jpg|Vacances|0||", noel),
                          fmt::format("{}|ici.jpg|Vacances/ici.jpg|Vacances|0||", already),
                      }));
    // Each file's content names the path it was first written to, so the listing proves which file
    // went where. "Noël/" remains although its only item has left: a move does not remove emptied
    // folders.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "Noël/",
                           "Vacances/",
                           "Vacances/Italie/",
                           "Vacances/ici.jpg=contenu de Vacances/ici.jpg",
                           "Vacances/mer.jpg=contenu de À trier/mer.jpg",
                           "Vacances/plage-2.jpg=contenu de À trier/plage.jpg",
                           "Vacances/plage.jpg=déjà là",
                           "Vacances/sapin.jpg=contenu de Noël/sapin.jpg",
                       }));
}

// A file deleted by hand keeps its row until the next scan: neither a move
// nor a restore gives its name to another file, which the old row's trash
// would otherwise take along.
TEST_F(MoveMedia, ANameARowStillHoldsGoesToNoOtherFile) {
    const std::int64_t gone = add_in("Vacances", "plage.jpg");
    const std::int64_t gone_too = add_in("Vacances", "mer.jpg");
    // From here on the names are free on disk and held only by the two rows.
    fs::remove(root / "Vacances/plage.jpg");
    fs::remove(root / "Vacances/mer.jpg");
    const std::int64_t moving = add_inbox("plage.jpg");
    const std::int64_t trashed = add_trashed("mer.jpg", "Vacances/mer.jpg", std::string("Vacances"));
    ASSERT_TRUE(move_media_to_folder(root, db, {moving}, "Vacances").ok());
    ASSERT_TRUE(restore_trashed_media(root, db, {trashed}).ok());
    // Free names are sought among the rows as well as on the disk: plage.jpg is held by the row of
    // the lost file, so the moved item takes plage-2.jpg, and the restored one becomes mer-2.jpg
    // in the same way.
    EXPECT_EQ(row(moving), fmt::format("{}|plage-2.jpg|Vacances/plage-2.jpg|Vacances|0||", moving));
    EXPECT_EQ(row(trashed), fmt::format("{}|mer-2.jpg|Vacances/mer-2.jpg|Vacances|0||", trashed));
    EXPECT_EQ(row(gone), fmt::format("{}|plage.jpg|Vacances/plage.jpg|Vacances|0||", gone));
    EXPECT_EQ(row(gone_too), fmt::format("{}|mer.jpg|Vacances/mer.jpg|Vacances|0||", gone_too));
    // The restored content speaks of the tmp folder because add_trashed writes the file there
    // before it knows the row's id.
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "Vacances/", "Vacances/mer-2.jpg=contenu de .mirelda/corbeille/tmp/mer.jpg",
                           "Vacances/plage-2.jpg=contenu de À trier/plage.jpg"}));
}

TEST_F(MoveMedia, SkipsTrashedItemsAndMovesIntoNestedFolders) {
    fs::create_directories(root / "Vacances" / "Italie");
    std::int64_t a = add_inbox("a.jpg");
    // Written straight into the trash folder and marked as trashed by the SQL below, so that the
    // row and its file agree before the command runs.
    std::int64_t trashed = add(".mirelda/corbeille/7/b.jpg", std::string("Vacances"), false);
    sql(fmt::format(
        "UPDATE media SET trashed_at = '2024-01-01T00:00:00', trash_rel = 'À trier/b.jpg' WHERE id = {}",
        trashed));
    // The spaces around each part of the folder's path are dropped, which makes this
    // Vacances/Italie. The trashed item comes first in the list and must not stop the one after
    // it.
    auto moved = move_media_to_folder(root, db, {trashed, a}, "Vacances / Italie");
    ASSERT_TRUE(moved.ok()) << error_text(moved.error());
    EXPECT_EQ(moved.value(), 1u);
    EXPECT_EQ(row(a), fmt::format("{}|a.jpg|Vacances/Italie/a.jpg|Vacances/Italie|0||", a));
    EXPECT_EQ(row(trashed),
              fmt::format("{}|b.jpg|.mirelda/corbeille/7/b.jpg|Vacances|0|T|À trier/b.jpg", trashed));
    EXPECT_TRUE(fs::exists(root / ".mirelda/corbeille/7/b.jpg"));
}

TEST_F(MoveMedia, RefusalsBeforeAnyItemMoveNothing) {
    test::write_file(root / "Fichier", "pas un dossier");
    std::int64_t a = add_inbox("a.jpg");
    struct Case {
        const char* folder;
        const char* error;
    };
    // The target folder has to exist as a folder; it is not created. "" and " / " both come down
    // to no name at all. "À trier" is refused although it exists, since the inbox is not a folder
    // to sort into.
    const Case cases[] = {
        {"Vacances", "Dossier introuvable."}, {"Fichier", "Dossier introuvable."},
        {"", "Indiquez un dossier."},         {" / ", "Indiquez un dossier."},
        {"À trier", "Ce nom est réservé."},   {"a\\b", "Le nom contient un caractère interdit."},
    };
    // Taken once before the loop: a refused call changes nothing, so the same two listings hold
    // for each case.
    const auto rows_before = rows();
    const auto files_before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto moved = move_media_to_folder(root, db, {a}, c.folder);
        ASSERT_FALSE(moved.ok());
        // The refusals are messages meant for the user and not I/O errors that happened to come
        // up.
        EXPECT_TRUE(moved.error().is_message());
        EXPECT_EQ(error_text(moved.error()), c.error);
        EXPECT_EQ(rows(), rows_before);
        EXPECT_EQ(files(), files_before);
    }
}

TEST_F(MoveMedia, MissingFileEndsTheCallAndEarlierItemsStayMoved) {
    fs::create_directories(root / "Vacances");
    std::int64_t a = add_inbox("a.jpg");
    std::int64_t b = add_inbox("b.jpg");
    std::int64_t c = add_inbox("c.jpg");
    fs::remove(root / "À trier" / "b.jpg");
    // The file of the second item is missing. The call ends there with a message naming it, so a
    // has moved, b keeps its row and c is not tried.
    auto moved = move_media_to_folder(root, db, {a, b, c}, "Vacances");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(error_text(moved.error()), "Fichier introuvable : b.jpg");
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a),
                          fmt::format("{}|b.jpg|À trier/b.jpg||1||", b),
                          fmt::format("{}|c.jpg|À trier/c.jpg||1||", c),
                      }));
    EXPECT_EQ(files(), (std::vector<std::string>{"Vacances/", "Vacances/a.jpg=contenu de À trier/a.jpg",
                                                 "À trier/c.jpg=contenu de À trier/c.jpg"}));
}

TEST_F(MoveMedia, DamagedRowsNeverLeadAFileOutOfTheFolder) {
    fs::create_directories(root / "Vacances");
    std::int64_t dots = add_inbox("a.jpg");
    std::int64_t escape = add_inbox("b.jpg");
    // The two kinds of damage are treated differently. A bad name can be replaced, as
    // file_name_for_move does, by the last part of the path. A path that leaves the library cannot
    // be repaired, so that item is refused.
    sql(fmt::format("UPDATE media SET name = '../../a.jpg' WHERE id = {}", dots));
    sql(fmt::format("UPDATE media SET rel_path = '../b.jpg' WHERE id = {}", escape));

    auto moved = move_media_to_folder(root, db, {dots}, "Vacances");
    ASSERT_TRUE(moved.ok()) << error_text(moved.error());
    EXPECT_EQ(row(dots), fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", dots));

    // Followed as written, '../b.jpg' would name a file beside the library's root. The command
    // stops before it moves anything, and the real b.jpg stays in the inbox.
    moved = move_media_to_folder(root, db, {escape}, "Vacances");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(error_text(moved.error()), "Chemin invalide.");
    EXPECT_EQ(files(), (std::vector<std::string>{"Vacances/", "Vacances/a.jpg=contenu de À trier/a.jpg",
                                                 "À trier/b.jpg=contenu de À trier/b.jpg"}));
}

// A move whose catalogue update fails (a full disk) puts the file back where
// it was, so that the row and the disk agree and a retry works: for every
// move followed by a row update.  The update of the second item, b.jpg, fails;
// {0}, {1}, {2} in the expected rows and files stand for the three ids.
class FailedUpdate : public test::LibraryTest {
  protected:
    // Fills in the ids, which are known only once the case has been arranged, and sorts afterwards
    // because they take part in the order. rows() comes by id while this sorts as text; the two
    // orders agree as long as the ids have the same number of digits. At least three ids are
    // needed.
    std::vector<std::string> expand(const std::vector<std::string>& texts,
                                    const std::vector<std::int64_t>& ids) {
        std::vector<std::string> out;
        for (const std::string& t : texts)
            out.push_back(fmt::format(fmt::runtime(t), ids[0], ids[1], ids[2]));
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A TEMP trigger belongs to this connection and is not stored in the catalogue's file. It looks at
// the old name, so only the update of b.jpg is refused. RAISE(ABORT) undoes that statement and
// returns the given text as the error.
constexpr const char* kFailOnB =
    "CREATE TEMP TRIGGER full_disk BEFORE UPDATE ON media WHEN old.name = 'b.jpg' "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";

TEST_F(FailedUpdate, TheFileGoesBackWhereItWas) {
    struct Case {
        const char* what;
        // Run after the library has been replaced, since the ids and the files belong to that
        // library. It has to return the items in the order a, b, c that the expected texts count
        // on.
        std::function<std::vector<std::int64_t>()> arrange;
        std::function<Result<void>(const std::vector<std::int64_t>& ids)> act;
        const char* trigger;
        std::vector<std::string> rows;
        std::vector<std::string> files;
    };
    // Drops the value a command returns on success, so that commands with different results fit
    // the one type of act.
    auto done = [](auto r) { return r.ok() ? ok() : Result<void>(r.error()); };
    auto inbox_items = [&] {
        fs::create_directories(root / "Vacances");
        return std::vector<std::int64_t>{add_inbox("a.jpg"), add_inbox("b.jpg"), add_inbox("c.jpg")};
    };
    auto folder_items = [&] {
        return std::vector<std::int64_t>{add_in("Vacances", "a.jpg"), add_in("Vacances", "b.jpg"),
                                         add_in("Vacances", "c.jpg")};
    };
    // The pattern of the item-by-item cases: a has been done and stays done, b is back where it
    // was, c has not been tried. Folders made on the way count too. In the trashing case the
    // listing has a trash folder for {0} but none for {1}, so the one made for b has to go when
    // its file goes back.
    const Case cases[] = {
        {"sorting into a folder",
         inbox_items,
         [&](auto& ids) { return done(move_media_to_folder(root, db, ids, "Vacances")); },
         kFailOnB,
         {"{0}|a.jpg|Vacances/a.jpg|Vacances|0||", "{1}|b.jpg|À trier/b.jpg||1||",
          "{2}|c.jpg|À trier/c.jpg||1||"},
         {"Vacances/", "Vacances/a.jpg=contenu de À trier/a.jpg", "À trier/b.jpg=contenu de À trier/b.jpg",
          "À trier/c.jpg=contenu de À trier/c.jpg"}},
        {"trashing",
         inbox_items,
         [&](auto& ids) { return done(move_to_trash(root, db, ids)); },
         kFailOnB,
         {"{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg||0|T|À trier/a.jpg", "{1}|b.jpg|À trier/b.jpg||1||",
          "{2}|c.jpg|À trier/c.jpg||1||"},
         {".mirelda/corbeille/{0}/", ".mirelda/corbeille/{0}/a.jpg=contenu de À trier/a.jpg", "Vacances/",
          "À trier/b.jpg=contenu de À trier/b.jpg", "À trier/c.jpg=contenu de À trier/c.jpg"}},
        {"restoring",
         [&] {
             // The trash is filled by hand. After the failure, a's trash folder has gone with its
             // restored file, while those of b and c are still there with theirs.
             return std::vector<std::int64_t>{add_trashed("a.jpg", "À trier/a.jpg"),
                                              add_trashed("b.jpg", "À trier/b.jpg"),
                                              add_trashed("c.jpg", "À trier/c.jpg")};
         },
         [&](auto& ids) { return done(restore_trashed_media(root, db, ids)); },
         kFailOnB,
         {"{0}|a.jpg|À trier/a.jpg||1||", "{1}|b.jpg|.mirelda/corbeille/{1}/b.jpg||0|T|À trier/b.jpg",
          "{2}|c.jpg|.mirelda/corbeille/{2}/c.jpg||0|T|À trier/c.jpg"},
         {".mirelda/corbeille/{1}/", ".mirelda/corbeille/{1}/b.jpg=contenu de .mirelda/corbeille/tmp/b.jpg",
          ".mirelda/corbeille/{2}/", ".mirelda/corbeille/{2}/c.jpg=contenu de .mirelda/corbeille/tmp/c.jpg",
          "À trier/a.jpg=contenu de .mirelda/corbeille/tmp/a.jpg"}},
        {"removing a folder, its media to the inbox",
         folder_items,
         [&](auto&) { return empty_and_remove_folders(root, db, {"Vacances"}, "inbox"); },
         kFailOnB,
         {"{0}|a.jpg|À trier/a.jpg||1||", "{1}|b.jpg|Vacances/b.jpg|Vacances|0||",
          "{2}|c.jpg|Vacances/c.jpg|Vacances|0||"},
         {"Vacances/", "Vacances/b.jpg=contenu de Vacances/b.jpg", "Vacances/c.jpg=contenu de Vacances/c.jpg",
          "À trier/a.jpg=contenu de Vacances/a.jpg"}},
        {"removing a folder, its media to the trash",
         folder_items,
         [&](auto&) { return empty_and_remove_folders(root, db, {"Vacances"}, "trash"); },
         kFailOnB,
         {"{0}|a.jpg|.mirelda/corbeille/{0}/a.jpg|Vacances|0|T|Vacances/a.jpg",
          "{1}|b.jpg|Vacances/b.jpg|Vacances|0||", "{2}|c.jpg|Vacances/c.jpg|Vacances|0||"},
         {".mirelda/corbeille/{0}/", ".mirelda/corbeille/{0}/a.jpg=contenu de Vacances/a.jpg", "Vacances/",
          "Vacances/b.jpg=contenu de Vacances/b.jpg", "Vacances/c.jpg=contenu de Vacances/c.jpg"}},
        {"renaming a folder whose rows cannot be rewritten",
         [&] {
             // A rename moves the folder as a whole and then rewrites the rows together. When b's
             // row fails, a's row must keep the old path as well, and the folder with Italie
             // inside goes back to its old name.
             return std::vector<std::int64_t>{add_in("Vacances", "a.jpg"), add_in("Vacances", "b.jpg"),
                                              add_in("Vacances/Italie", "c.jpg")};
         },
         [&](auto&) { return rename_library_folder(root, db, "Vacances", "Été"); },
         kFailOnB,
         {"{0}|a.jpg|Vacances/a.jpg|Vacances|0||", "{1}|b.jpg|Vacances/b.jpg|Vacances|0||",
          "{2}|c.jpg|Vacances/Italie/c.jpg|Vacances/Italie|0||"},
         {"Vacances/", "Vacances/Italie/", "Vacances/Italie/c.jpg=contenu de Vacances/Italie/c.jpg",
          "Vacances/a.jpg=contenu de Vacances/a.jpg", "Vacances/b.jpg=contenu de Vacances/b.jpg"}},
        {"renaming a folder whose trashed items cannot follow",
         [&] {
             // The trigger of this case fires only on an update that sets trash_rel, the place a
             // trashed item returns to. That failure must undo the entire rename, so a.jpg and the
             // folder keep the old name. The item in Autre lies outside the folder and has to stay
             // unchanged.
             return std::vector<std::int64_t>{add_in("Vacances", "a.jpg"),
                                              add_trashed("b.jpg", "Vacances/b.jpg", std::string("Vacances")),
                                              add_in("Autre", "c.jpg")};
         },
         [&](auto&) { return rename_library_folder(root, db, "Vacances", "Été"); },
         "CREATE TEMP TRIGGER full_disk BEFORE UPDATE OF trash_rel ON media "
         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
         {"{0}|a.jpg|Vacances/a.jpg|Vacances|0||",
          "{1}|b.jpg|.mirelda/corbeille/{1}/b.jpg|Vacances|0|T|Vacances/b.jpg",
          "{2}|c.jpg|Autre/c.jpg|Autre|0||"},
         {".mirelda/corbeille/{1}/", ".mirelda/corbeille/{1}/b.jpg=contenu de .mirelda/corbeille/tmp/b.jpg",
          "Autre/", "Autre/c.jpg=contenu de Autre/c.jpg", "Vacances/",
          "Vacances/a.jpg=contenu de Vacances/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_library();
        const std::vector<std::int64_t> ids = c.arrange();
        // The trigger is created only after the arranging, because add_trashed itself updates the
        // row of b.jpg and would be refused.
        sql(c.trigger);
        Result<void> r = c.act(ids);
        // A command that wrongly succeeds gives "success" here, so the comparison fails with a
        // readable text and no error is asked of a good result.
        EXPECT_EQ(r.ok() ? "success" : error_text(r.error()), "database or disk is full");
        EXPECT_EQ(rows(), expand(c.rows, ids));
        EXPECT_EQ(files(), expand(c.files, ids));
        // Once the disk has room again, the same command goes through.
        sql("DROP TRIGGER full_disk");
        // The ids are the same as before, so a, which may be done already, is given again; the
        // command has to accept that and finish b and c.
        Result<void> again = c.act(ids);
        EXPECT_TRUE(again.ok()) << error_text(again.error());
    }
}

// SQL function for a trigger: takes the place the file came from (a folder
// or a file where it lay) before the update fails, so the file cannot go back.
void take_place(sqlite3_context* context, int, sqlite3_value**) {
    // The path given as user data when the function was registered, here the test's own variable.
    const auto* place = static_cast<const fs::path*>(sqlite3_user_data(context));
    // The file has already been moved away when the update runs, so its old path is free and a
    // folder can be made there.
    fs::create_directories(*place);
    sqlite3_result_null(context);
}

TEST_F(FailedUpdate, WhenTheFileCannotGoBackBothFailuresAreToldAndNothingIsLost) {
    struct Case {
        const char* what;
        // Adds the item and runs the command in one go. This can happen with the trigger in place
        // because adding a row is an insert, and the trigger only watches updates.
        std::function<Result<void>()> act;
        const char* place_taken;  // below the root
        const char* error;
        std::vector<std::string> files;
    };
    // The way back does not replace what now stands in the old place: it fails with EEXIST, number
    // 17 on Linux. The message then has to carry the catalogue's error, the reason the return
    // failed and the path where the file or folder really is, since the row still names the old
    // one.
    const Case cases[] = {
        {"sorting into a folder",
         [&] {
             auto r = move_media_to_folder(root, db, {add_inbox("b.jpg")}, "Vacances");
             return r.ok() ? ok() : Result<void>(r.error());
         },
         "À trier/b.jpg",
         "Le catalogue n'a pas pu être mis à jour (database or disk is full), et le fichier n'a pas pu "
         "revenir "
         "à sa place (File exists (os error 17)) : il se trouve dans Vacances/b.jpg.",
         {"Vacances/", "Vacances/b.jpg=contenu de À trier/b.jpg", "À trier/b.jpg/"}},
        {"renaming a folder",
         [&] {
             add_in("Photos de Vacances", "b.jpg");
             return rename_library_folder(root, db, "Photos de Vacances", "Été");
         },
         "Photos de Vacances",
         "Le catalogue n'a pas pu être mis à jour (database or disk is full), et le dossier n'a pas pu "
         "revenir "
         "à sa place (File exists (os error 17)) : il se trouve dans Été.",
         {"Photos de Vacances/", "Vacances/", "Été/", "Été/b.jpg=contenu de Photos de Vacances/b.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_library();
        fs::create_directories(root / "Vacances");
        const fs::path place = root / c.place_taken;
        // A function is registered for one connection, and fresh_library opens a new one, so this
        // is repeated in each round. SQLite keeps only the pointer, so place has to live until the
        // command has run.
        ASSERT_EQ(sqlite3_create_function(db.raw(), "take_place", 0, SQLITE_UTF8,
                                          const_cast<fs::path*>(&place), take_place, nullptr, nullptr),
                  SQLITE_OK);
        // The statements of a trigger run in order: first the old place is taken, then the update
        // is refused. The refusal undoes changes in the catalogue but not the folder just made on
        // disk.
        sql("CREATE TEMP TRIGGER full_disk BEFORE UPDATE ON media WHEN old.name = 'b.jpg' "
            "BEGIN SELECT take_place(); SELECT RAISE(ABORT, 'database or disk is full'); END");
        Result<void> r = c.act();
        EXPECT_EQ(r.ok() ? "success" : error_text(r.error()), c.error);
        // The file exists once, whole, at the place the message names. The folder put in its old
        // place is left as it is.
        EXPECT_EQ(files(), c.files);
    }
}

// move_to_folder's work as the command runs it: the task for two or more ids.

// A command on many items plans every item's place before the first file
// moves: items of one name take names of their own, in their order, as when
// they went one after the other.
TEST_F(MoveMedia, ItemsOfOneNameMovedTogetherTakeNamesOfTheirOwn) {
    fs::create_directories(root / "Vacances");
    test::write_file(root / "Vacances/plage.jpg", "déjà là");
    const std::int64_t inbox = add_inbox("plage.jpg");
    const std::int64_t noel = add_in("Noël", "plage.jpg");
    const std::int64_t ete = add_in("Été", "plage.jpg");
    // noel is listed twice and counts once, hence 3. Names follow the order of the list and not of
    // the ids: plage.jpg is taken by the file on disk, so noel gets plage-2, inbox plage-3 and ete
    // plage-4.
    auto moved = move_media_to_folder(root, db, {noel, inbox, noel, ete}, "Vacances");
    ASSERT_TRUE(moved.ok()) << error_text(moved.error());
    EXPECT_EQ(moved.value(), 3u);
    // The rows come by id, so inbox stands first here although it was second in the list.
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|plage-3.jpg|Vacances/plage-3.jpg|Vacances|0||", inbox),
                          fmt::format("{}|plage-2.jpg|Vacances/plage-2.jpg|Vacances|0||", noel),
                          fmt::format("{}|plage-4.jpg|Vacances/plage-4.jpg|Vacances|0||", ete),
                      }));
    EXPECT_EQ(files_below("Vacances/"), (std::vector<std::string>{
                                            "Vacances/plage-2.jpg=contenu de Noël/plage.jpg",
                                            "Vacances/plage-3.jpg=contenu de À trier/plage.jpg",
                                            "Vacances/plage-4.jpg=contenu de Été/plage.jpg",
                                            "Vacances/plage.jpg=déjà là",
                                        }));
    // The command must leave no entry of its plan in file_intent once it has ended.
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM file_intent"), std::vector<std::string>{"0"});
}

// A name planned for an item and taken before its turn (a file put there
// while the command was paused) is passed over: the item takes the next free
// one, the file there stays.
TEST_F(MoveMedia, ANamePlannedAndTakenBeforeItsItemsTurnIsPassedOver) {
    fs::create_directories(root / "Vacances");
    const std::int64_t a = add_inbox("a.jpg");
    const std::int64_t b = add_inbox("b.jpg");
    // One batch serves the plan and both moves, so each later call finds the names planned for its
    // items. It is ended by hand below.
    IntentBatch batch(db);
    plan_move_media_to_folder(root, db, {a, b}, "Vacances", batch);
    // The items are moved by separate calls to make a gap between them, in which another file can
    // take the planned name.
    ASSERT_TRUE(move_media_to_folder(root, db, {a}, "Vacances", batch).ok());
    // b.jpg was free when the plan was made. This file has no row, so only a fresh look at the
    // disk just before the move can discover it; the item then becomes b-2.jpg.
    test::write_file(root / "Vacances/b.jpg", "posée entre-temps");
    ASSERT_TRUE(move_media_to_folder(root, db, {b}, "Vacances", batch).ok());
    // The batch has to be ended before the checks below, which expect the committed rows and an
    // empty file_intent.
    ASSERT_TRUE(batch.end().ok());
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a),
                                                fmt::format("{}|b-2.jpg|Vacances/b-2.jpg|Vacances|0||", b)}));
    EXPECT_EQ(files_below("Vacances/"), (std::vector<std::string>{"Vacances/a.jpg=contenu de À trier/a.jpg",
                                                                  "Vacances/b-2.jpg=contenu de À trier/b.jpg",
                                                                  "Vacances/b.jpg=posée entre-temps"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM file_intent"), std::vector<std::string>{"0"});
}

// The rows of several items that wait for one commit: when that commit
// fails, their files go back where the rows say, and the command fails with
// the commit's error; the items committed before stay moved.  (A foreign key
// checked at the commit makes it fail: the 2nd and 3rd items are committed
// together, after the 1st alone.)
TEST_F(MoveMedia, RowsWhoseCommitFailsHaveTheirFilesBack) {
    fs::create_directories(root / "Vacances");
    const std::int64_t a = add_inbox("a.jpg");
    const std::int64_t b = add_inbox("b.jpg");
    const std::int64_t c = add_inbox("c.jpg");
    const std::int64_t d = add_inbox("d.jpg");
    // SQLite checks foreign keys only on connections where this is switched on; without it the
    // commit would succeed and the test would prove nothing.
    sql("PRAGMA foreign_keys = ON");
    // A deferred key is checked at the commit and not at the statement. The update itself
    // therefore succeeds, and the failure comes when the files have already moved.
    sql("CREATE TABLE guard (media_id INTEGER REFERENCES media(id) DEFERRABLE INITIALLY DEFERRED)");
    // No media row has the id -1, so the update of b.jpg leaves a broken reference behind for the
    // commit to find.
    sql("CREATE TRIGGER refused AFTER UPDATE ON media WHEN old.name = 'b.jpg' "
        "BEGIN INSERT INTO guard VALUES (-1); END");
    auto moved = move_media_to_folder(root, db, {a, b, c, d}, "Vacances");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(error_text(moved.error()), "FOREIGN KEY constraint failed");
    // a was committed alone and stays in Vacances. c goes back together with b although nothing
    // was wrong with it, because both rows waited for the same commit. d stays in the inbox.
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|a.jpg|Vacances/a.jpg|Vacances|0||", a),
                                                fmt::format("{}|b.jpg|À trier/b.jpg||1||", b),
                                                fmt::format("{}|c.jpg|À trier/c.jpg||1||", c),
                                                fmt::format("{}|d.jpg|À trier/d.jpg||1||", d)}));
    // An empty prefix matches each path, so this lists all files and leaves out the folders.
    EXPECT_EQ(files_below(""),
              (std::vector<std::string>{
                  "Vacances/a.jpg=contenu de À trier/a.jpg", "À trier/b.jpg=contenu de À trier/b.jpg",
                  "À trier/c.jpg=contenu de À trier/c.jpg", "À trier/d.jpg=contenu de À trier/d.jpg"}));
    // The failed command must clear its plan as well: an entry left here would speak of moves that
    // have been undone.
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM file_intent"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace mirelda
