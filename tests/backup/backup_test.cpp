// Backup runs on a library of the test's own: the copy and the skip of
// unchanged files, the mirror (which keeps to the backup's own file system
// and never empties a backup for a library without files), the refusals, a
// cancel in the middle of a file, a second run while one goes on, a backup
// disk that fills up or is unplugged, and links in the backup's way.
#include "backup/backup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "backup/backup_list.h"
#include "backup/backup_sync.h"
#include "core/library_fixture.h"
#include "core/state.h"
#include "core/tasks.h"
#include "platform/env.h"
#include "support/small_disk.h"

namespace mirelda::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the runs below. The base class supplies `handle` and the library folder `root`; this
// class adds an empty backup folder with the mirror off. A test fills both trees, runs the backup,
// then compares trees as sorted lists, inode numbers, and the time of the last backup kept in the
// settings.
class BackupTest : public AppLibraryTest {
  public:
    // The base goes first: `use_backup` writes into the settings reached through `handle`, which
    // the base class provides.
    void SetUp() override {
        AppLibraryTest::SetUp();
        backup = fresh_dir("sauvegarde");
        use_backup(backup, false);
    }
    // Writes straight into the settings, past the checks of `set_backup_settings`, so a test can
    // also store a folder that those checks would refuse. The lock ends with this function, which
    // matters because a run takes the same lock.
    void use_backup(const fs::path& folder, bool mirror) {
        auto settings = app_state(handle).settings.lock();
        settings->backupPath = folder.string();
        settings->backupMirror = mirror;
    }
    // Empty until a run has succeeded. The tests of failed runs compare it with its earlier value
    // to show that a failure records no backup time.
    std::string backup_at() { return app_state(handle).settings.copy().backupAt; }

    // Every file below `dir` with its inode number: a file copied again is a
    // new file renamed into place, so its number changes.
    static std::map<std::string, ino_t> inodes(const fs::path& dir) {
        std::map<std::string, ino_t> out;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
             ++it) {
            // Folders are walked into but get no entry. The iterator does not follow links to
            // folders by default, so nothing outside `dir` is counted through one.
            if (!it->is_regular_file()) continue;
            struct stat st {};
            ::stat(it->path().c_str(), &st);
            // A new copy gets its inode while the old file still exists, so the two numbers cannot
            // be equal. Keys are relative to `dir`, which lets a map taken before a run be
            // compared directly with one taken after it.
            out[it->path().lexically_relative(dir).string()] = st.st_ino;
        }
        return out;
    }
    // `extension()` is the last suffix alone, so "p.jpg.part" counts and "p.jpg" does not. An
    // empty result after a run means that no half-written copy was left at any depth.
    static std::vector<std::string> part_files(const fs::path& dir) {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().extension() == ".part") out.push_back(it->path().string());
        return out;
    }

    // The settings hold their own copy of this path as text. A test that points this field at
    // another folder must call `use_backup` again, or runs go on using the former one.
    fs::path backup;
};

TEST_F(BackupTest, ARunCopiesEveryFileButTheDataFolderAndASecondCopiesNothing) {
    write_file(root / "À trier/IMG_1.jpg", pattern_bytes(300'000, 1));
    write_file(root / "Vacances/Italie/plage.jpg", pattern_bytes(5'000, 2));
    write_file(root / "Vacances/.cache/note.txt", "un fichier caché");
    // The data folder is left out by its place at the top of the library, not by its name alone:
    // this one, a level down, is expected in the backup, while the one at the root is not.
    write_file(root / "Vacances/.mirelda/ceci.txt", "pas le dossier de données");
    write_file(root / ".mirelda/thumbs/1.jpg", "miniature");
    // Neither the empty folder nor the link in the next line shows up in the expected list:
    // folders come into being for the files in them, and a link to a folder is not followed, so
    // "Vacances" is copied once.
    fs::create_directories(root / "Vide");
    fs::create_directory_symlink(root / "Vacances", root / "Lien");

    Result<std::string> first = backup_library(handle);
    ASSERT_TRUE(first.ok()) << error_text(first.error());
    EXPECT_EQ(first.value(), backup_at());
    EXPECT_EQ(listing(backup),
              (std::vector<std::string>{
                  "Vacances/", "Vacances/.cache/", "Vacances/.cache/note.txt=un fichier caché",
                  "Vacances/.mirelda/", "Vacances/.mirelda/ceci.txt=pas le dossier de données",
                  "Vacances/Italie/", "Vacances/Italie/plage.jpg=" + pattern_bytes(5'000, 2), "À trier/",
                  "À trier/IMG_1.jpg=" + pattern_bytes(300'000, 1)}));
    // The copies carry the library files' times: the next run knows them again.
    EXPECT_EQ(fs::last_write_time(backup / "À trier/IMG_1.jpg"),
              fs::last_write_time(root / "À trier/IMG_1.jpg"));

    // Equal listings would not show whether a file had been rewritten with the same bytes. Equal
    // inode numbers do.
    const auto before = inodes(backup);
    Result<std::string> second = backup_library(handle);
    ASSERT_TRUE(second.ok()) << error_text(second.error());
    EXPECT_EQ(inodes(backup), before) << "the second run copied a file again";
}

TEST_F(BackupTest, AChangedFileIsCopiedAgainAndAnEqualOneWithAnotherTimeIsKept) {
    write_file(root / "a.jpg", "version un");
    write_file(root / "b.jpg", "toujours pareil");
    ASSERT_TRUE(backup_library(handle).ok());
    const auto before = inodes(backup);
    // The text grows from 10 to 25 bytes, so the size alone tells the two versions apart, however
    // close together the two writes fall.
    write_file(root / "a.jpg", "version deux, plus longue");
    // Same bytes, another time: compared by content and kept as it is.
    fs::last_write_time(root / "b.jpg", fs::last_write_time(root / "b.jpg") - std::chrono::hours(3));
    // Read after the library's time was moved back. The backup's file stays three hours ahead of
    // its source, and the check at the end shows that the run leaves that time alone too.
    const auto kept_time = fs::last_write_time(backup / "b.jpg");

    ASSERT_TRUE(backup_library(handle).ok());
    EXPECT_EQ(read_file(backup / "a.jpg"), "version deux, plus longue");
    EXPECT_NE(inodes(backup)["a.jpg"], before.at("a.jpg"));
    EXPECT_EQ(inodes(backup)["b.jpg"], before.at("b.jpg"));
    EXPECT_EQ(fs::last_write_time(backup / "b.jpg"), kept_time);
}

TEST_F(BackupTest, TheMirrorDeletesWhatTheLibraryLostAndNothingOutsideTheBackup) {
    write_file(root / "garde.jpg", "gardé");
    write_file(root / "Album/perdu.jpg", "perdu");
    ASSERT_TRUE(backup_library(handle).ok());
    const fs::path outside = fresh_dir("dehors");
    write_file(outside / "precieux.txt", "à ne pas toucher");
    // From here on the backup gets things the library does not have: a user's file, a leftover
    // part file, nested empty folders, and links to a folder and to a file. With the mirror on
    // they all have to go, the user's file included.
    write_file(backup / "a moi.txt", "le fichier de l'utilisateur");
    write_file(backup / "vieux.jpg.part", "reste d'une copie");
    fs::create_directories(backup / "Vide/Plus vide");
    fs::create_directory_symlink(outside, backup / "lien-dossier");
    fs::create_symlink(outside / "precieux.txt", backup / "lien-fichier");
    fs::remove(root / "Album/perdu.jpg");

    // Mirror off: nothing in the backup is deleted.
    ASSERT_TRUE(backup_library(handle).ok());
    EXPECT_TRUE(fs::exists(backup / "Album/perdu.jpg"));
    EXPECT_TRUE(fs::exists(backup / "a moi.txt"));

    use_backup(backup, true);
    Result<std::string> mirrored = backup_library(handle);
    ASSERT_TRUE(mirrored.ok()) << error_text(mirrored.error());
    // The folder "Album" is gone as well: its one file was lost in the library, so the mirror
    // removes the emptied folder after it.
    EXPECT_EQ(listing(backup), std::vector<std::string>{"garde.jpg=gardé"});
    // The links went, not what they led to.
    EXPECT_EQ(listing(outside), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
}

TEST_F(BackupTest, ALibraryWithoutFilesNeverEmptiesAMirroredBackup) {
    // The library's drive was missing at the start: an empty library was laid
    // out at its place, and the backup is the one copy left of the photos.
    for (int i = 0; i < 60; ++i)
        write_file(backup / fmt::format("Album {}", i % 3) / fmt::format("photo-{}.jpg", i),
                   fmt::format("photo {}", i));
    fs::create_directories(backup / "Vide");
    use_backup(backup, true);
    // Taken with the mirror already on, so the equality after the refusal covers all 60 photos, 20
    // in each of three albums, and the empty folder beside them.
    const auto before = listing(backup);
    Result<std::string> refused = backup_library(handle);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()),
              "La bibliothèque ne contient aucun fichier : la sauvegarde a été laissée telle quelle.");
    EXPECT_EQ(listing(backup), before);
    EXPECT_TRUE(backup_at().empty());
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());

    // Empty folders only: nothing of worth is lost, the mirror goes on.
    fs::remove_all(backup);
    // The library still has no files. What changed is the backup: with no file in it to lose, the
    // same call now succeeds and clears the folders, while the backup folder itself has to stay.
    fs::create_directories(backup / "Vide" / "Plus vide");
    Result<std::string> done = backup_library(handle);
    ASSERT_TRUE(done.ok()) << error_text(done.error());
    EXPECT_TRUE(fs::is_directory(backup));
    EXPECT_TRUE(listing(backup).empty());
    EXPECT_EQ(done.value(), backup_at());
}

// Each row stores a pair of folders and expects the run to stop before it starts a task or writes
// a time. Blank, missing and non-folder paths share one text; the overlap rows cover the library
// itself, a folder inside it, its parent, a link and a dot-dot spelling.
TEST_F(BackupTest, RefusedFoldersWriteNothingAndShowNoTask) {
    write_file(root / "a.jpg", "a");
    struct Row {
        std::string name;
        std::string backup_path;
        std::string library_path;
        std::string text;
    };
    const fs::path parent = root.parent_path();
    // The link lies beside the library, so its written path has no part in common below the parent
    // folder. It is refused because of where it leads, which takes a resolved path to see.
    fs::create_directory_symlink(root, parent / "lien");
    write_file(parent / "fichier", "x");
    const Row rows[] = {
        {"blank", "   ", root.string(), "Choisissez un dossier de sauvegarde."},
        {"missing", (parent / "absent").string(), root.string(), "Choisissez un dossier de sauvegarde."},
        {"a file", (parent / "fichier").string(), root.string(), "Choisissez un dossier de sauvegarde."},
        {"no library", backup.string(), (parent / "absent").string(), "La bibliothèque est introuvable."},
        {"the library", root.string(), root.string(), "Choisissez un dossier en dehors de la bibliothèque."},
        {"inside", (root / "À trier").string(), root.string(),
         "Choisissez un dossier en dehors de la bibliothèque."},
        {"its parent", parent.string(), root.string(), "Choisissez un dossier en dehors de la bibliothèque."},
        {"a link onto it", (parent / "lien").string(), root.string(),
         "Choisissez un dossier en dehors de la bibliothèque."},
        {"dot-dot", (root / "À trier" / "..").string(), root.string(),
         "Choisissez un dossier en dehors de la bibliothèque."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            // Both paths change under one lock, and the inner block releases it before the run,
            // which needs the settings itself and would otherwise wait on this thread.
            auto settings = app_state(handle).settings.lock();
            settings->backupPath = r.backup_path;
            settings->libraryPath = r.library_path;
        }
        Result<std::string> run = backup_library(handle);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(error_text(run.error()), r.text);
        EXPECT_TRUE(app_state(handle).tasks.copy().empty());
        EXPECT_TRUE(backup_at().empty());
    }
    // The row "no library" names this valid folder, so an empty listing shows that a missing
    // library is found before anything is written there.
    EXPECT_TRUE(listing(backup).empty());
}

// Calls the walk directly, because a full run on a missing library stops earlier with "La
// bibliothèque est introuvable." The walk's own error has to carry the path and the system's error
// number.
TEST_F(BackupTest, AFolderThatCannotBeListedEndsTheWalkWithTheWalkersText) {
    const fs::path gone = root.parent_path() / "absent";
    Result<std::vector<BackupEntry>> listed = list_backup_files(gone);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(error_text(listed.error()),
              "IO error for operation on " + gone.string() + ": No such file or directory (os error 2)");
}

// A cancel inside a copy stops it before its next block, and drops the
// copies waiting in its batch: no part file is left, and the backup's files
// stay as they were.
TEST_F(BackupTest, ACancelLeavesNoPartFileAndTheOldCopiesWhole) {
    struct File {
        std::string name;
        std::size_t before;
        std::size_t now;
    };
    // `cancel_at` counts calls of the callback. In the large file, call 4 comes before the fourth
    // of eight blocks, with three written. For the small files, each takes one call before its
    // block and one at its end, so call 5 comes before the block of the third file while two
    // finished copies wait in the batch.
    struct Case {
        const char* what;
        std::vector<File> files;
        int cancel_at;  // the test is asked before each block and at each file's end
        std::string copied_then;
    };
    const Case cases[] = {
        {"in the middle of a large file",
         {{"grand.bin", 4 * kCopyBlockSize, 8 * kCopyBlockSize}},
         4,
         "grand.bin"},
        {"while the last file of a batch is copied",
         {{"1.jpg", 1'000, 2'000}, {"2.jpg", 1'000, 2'000}, {"3.jpg", 1'000, 2'000}},
         5,
         ""},
    };
    // Runs on through both cases so that old and new bytes differ: the large file uses seeds 1 and
    // 2, the three small ones 3 to 5 before the change and 6 to 8 after it.
    unsigned seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backup = fresh_dir("sauvegarde");
        use_backup(backup, true);
        for (const File& f : c.files) write_file(root / f.name, pattern_bytes(f.before, ++seed));
        ASSERT_TRUE(backup_library(handle).ok());
        const std::string before_at = backup_at();
        const auto before = listing(backup);
        for (const File& f : c.files) write_file(root / f.name, pattern_bytes(f.now, ++seed));

        const std::vector<BackupEntry> entries = list_backup_files(root).value();
        // The order of the walk is not fixed by the file names, so the last file of the batch is
        // taken from the list itself. A case with one file can name it.
        const std::string copied_then =
            c.copied_then.empty() ? entries.back().relative.string() : c.copied_then;
        // The test skips `backup_library` to pass its own callback, so it must start and end the
        // task itself. Cancelling and `is_task_cancelled` both refer to the task by this id.
        start_task(handle, "backup", "Copie de sauvegarde", entries.size());
        int asked = 0;
        bool part_seen = false;
        // Notes whether the part file exists before it cancels, since the run removes that file on
        // its way out. The cancel goes through the same action as a user's, and the return value
        // then reports it to the copy within the same call.
        auto cancel = [&] {
            if (++asked == c.cancel_at) {
                part_seen = fs::exists(backup / (copied_then + ".part"));
                EXPECT_TRUE(task_control_action(handle, "backup", "cancel").ok());
            }
            return is_task_cancelled(handle, "backup");
        };
        Result<std::string> run = sync_backup_folder(handle, true, backup.string(), entries, entries.size(),
                                                     backup_total_bytes(entries), cancel);
        end_task(handle, "backup");
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(error_text(run.error()), "Annulé.");
        // Equality means that the callback was not asked again after it answered yes: the run
        // stopped at that point and copied no further block.
        EXPECT_EQ(asked, c.cancel_at);
        EXPECT_TRUE(part_seen) << "the cancel did not come in the middle of the copy";
        EXPECT_TRUE(part_files(backup).empty());
        EXPECT_EQ(listing(backup), before);
        EXPECT_EQ(backup_at(), before_at);
        // The next case lists the whole library again, so files left here would join its batch and
        // shift the count of calls.
        for (const File& f : c.files) fs::remove(root / f.name);
    }
}

// The copies of a run wait under their part names until a batch of them is
// written, then are flushed together and renamed into place: no copy is at
// its name while another of its batch is still being written.
TEST_F(BackupTest, TheCopiesOfABatchComeIntoPlaceOnlyOnceAllAreWritten) {
    write_file(root / "A/1.jpg", pattern_bytes(3 * kCopyBlockSize, 1));
    write_file(root / "A/2.jpg", pattern_bytes(100'000, 2));
    write_file(root / "B/3.jpg", pattern_bytes(2 * kCopyBlockSize + 5, 3));
    const std::vector<BackupEntry> entries = list_backup_files(root).value();
    start_task(handle, "backup", "Copie de sauvegarde", entries.size());
    std::size_t most_in_place = 0;
    std::size_t most_parts = 0;
    // Used as the cancel callback, this looks at the backup from inside the run, before each block
    // and at each file's end. It keeps the highest counts it has seen and passes on the real
    // cancel state, so it does not change the run.
    auto look = [&] {
        std::size_t in_place = 0;
        for (const BackupEntry& e : entries) in_place += fs::exists(backup / e.relative) ? 1 : 0;
        most_in_place = std::max(most_in_place, in_place);
        most_parts = std::max(most_parts, part_files(backup).size());
        return is_task_cancelled(handle, "backup");
    };
    Result<std::string> run = sync_backup_folder(handle, false, backup.string(), entries, entries.size(),
                                                 backup_total_bytes(entries), look);
    end_task(handle, "backup");
    ASSERT_TRUE(run.ok()) << error_text(run.error());
    EXPECT_EQ(most_in_place, 0u) << "a copy was renamed while its batch was written";
    // All three part files were there at once: the finished copies of A/1.jpg and A/2.jpg waited
    // until B/3.jpg was written too, whatever order the walk gave them.
    EXPECT_EQ(most_parts, 3u);
    EXPECT_TRUE(part_files(backup).empty());
    for (const BackupEntry& e : entries) EXPECT_EQ(read_file(backup / e.relative), read_file(e.source));
}

// A file that fails ends the run with its error, the copies before it in
// place and no part file left.
TEST_F(BackupTest, AFileThatFailsEndsTheRunWithTheCopiesBeforeItInPlace) {
    for (int i = 1; i <= 3; ++i) write_file(root / fmt::format("{}.jpg", i), pattern_bytes(1'000, i));
    // The list is made before the file is removed, so the run still expects it. Positions in the
    // list, not names, decide which copy came before the failure.
    const std::vector<BackupEntry> entries = list_backup_files(root).value();
    // The second file in the list is gone by its turn.
    fs::remove(entries[1].source);
    start_task(handle, "backup", "Copie de sauvegarde", entries.size());
    Result<std::string> run = sync_backup_folder(handle, false, backup.string(), entries, entries.size(),
                                                 backup_total_bytes(entries));
    end_task(handle, "backup");
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().os_code(), ENOENT) << error_text(run.error());
    // One entry, not two: the first copy was brought into place although the batch broke off, and
    // the third file was not tried after the failure.
    EXPECT_EQ(listing(backup),
              std::vector<std::string>{entries[0].relative.string() + "=" + read_file(entries[0].source)});
    EXPECT_TRUE(backup_at().empty());
}

// A pause waits with every file handled so far in its place.
TEST_F(BackupTest, APauseWaitsWithTheFilesHandledSoFarInPlace) {
    for (int i = 1; i <= 3; ++i) write_file(root / fmt::format("{}.jpg", i), pattern_bytes(1'000, i));
    const std::vector<BackupEntry> entries = list_backup_files(root).value();
    start_task(handle, "backup", "Copie de sauvegarde", entries.size());
    // The user pauses while the second file is copied.
    std::atomic<int> asked = 0;
    // Calls 1 and 2 belong to the first file, before its block and at its end, so call 3 falls
    // inside the second. The pause takes hold once that file is done, which is why two files are
    // expected in place, not one.
    auto pause = [&] {
        if (++asked == 3) set_task_paused(handle, "backup", true);
        return is_task_cancelled(handle, "backup");
    };
    // The run blocks while it is paused, so it needs a thread of its own. This thread looks at the
    // backup meanwhile and then lets the run go on.
    std::future<Result<std::string>> run = std::async(std::launch::async, [&] {
        return sync_backup_folder(handle, false, backup.string(), entries, entries.size(),
                                  backup_total_bytes(entries), pause);
    });
    ASSERT_TRUE(task_reached("backup", 2));
    std::vector<std::string> handled;
    for (int i = 0; i < 2; ++i)
        handled.push_back(entries[i].relative.string() + "=" + read_file(entries[i].source));
    // `listing` gives sorted entries, while the walk has its own order.
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(listing(backup), handled);
    // Must come before `run.get()`, which would otherwise wait for a run that is still paused.
    set_task_paused(handle, "backup", false);
    Result<std::string> done = run.get();
    end_task(handle, "backup");
    ASSERT_TRUE(done.ok()) << error_text(done.error());
    EXPECT_EQ(listing(backup).size(), 3u);
}

TEST_F(BackupTest, ASecondRunWhileOneGoesOnIsRefused) {
    write_file(root / "a.jpg", "a");
    // Declared outside the block on purpose. The future of `std::async` waits for its thread when
    // destroyed; inside the block it would do so with the settings still locked, and the first run
    // could not finish.
    std::future<Result<std::string>> first;
    {
        // The first run waits for the settings after it has begun.
        auto held = app_state(handle).settings.lock();
        first = std::async(std::launch::async, [&] { return backup_library(handle); });
        // Waits up to 1000 times 5 ms, about five seconds, for the first run to mark itself as
        // running. Without this the second call could come first and be the one that is accepted.
        for (int i = 0; i < 1000 && !app_state(handle).backupRunning.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(app_state(handle).backupRunning.load());
        // Called while this very thread holds the settings. It can return because the running flag
        // is tested before the settings are locked; with the order reversed, this call would wait
        // for its own caller.
        Result<std::string> second = backup_library(handle);
        EXPECT_EQ(second.ok() ? std::string("(accepted)") : error_text(second.error()),
                  "Une sauvegarde est déjà en cours.");
    }
    Result<std::string> done = first.get();
    EXPECT_TRUE(done.ok()) << error_text(done.error());
    EXPECT_FALSE(app_state(handle).backupRunning.load());
    EXPECT_EQ(read_file(backup / "a.jpg"), "a");
}

TEST_F(BackupTest, ABackupDiskThatFillsUpEndsTheRunWithItsErrorAndKeepsEarlierCopies) {
    SmallDisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    use_backup(disk.path(), false);
    write_file(root / "petit.jpg", pattern_bytes(100'000, 5));
    ASSERT_TRUE(backup_library(handle).ok());
    const std::string first_at = backup_at();
    // Same length as before with other bytes, so the size does not give the change away. The disk
    // has 1 MiB: the old and the new 100,000 bytes fit side by side, the 3 MiB file does not fit
    // at all.
    write_file(root / "petit.jpg", pattern_bytes(100'000, 6));
    write_file(root / "énorme.bin", pattern_bytes(3 << 20, 7));

    Result<std::string> run = backup_library(handle);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().os_code(), ENOSPC) << error_text(run.error());
    EXPECT_TRUE(part_files(disk.path()).empty());
    // Copies that were whole stay whole (the old one, or the new one when it
    // came first); the run ended, its task too.
    const std::string small = read_file(disk.path() / "petit.jpg");
    EXPECT_TRUE(small == pattern_bytes(100'000, 5) || small == pattern_bytes(100'000, 6));
    EXPECT_FALSE(fs::exists(disk.path() / "énorme.bin"));
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());
    EXPECT_EQ(backup_at(), first_at);
}

TEST_F(BackupTest, ACopyNeverWritesThroughALinkInTheBackupFolder) {
    write_file(root / "Album/photo.jpg", "photo");
    const fs::path outside = fresh_dir("dehors");
    // The library's "Album" is a real folder, so the copy would have to pass through this link to
    // reach its target. The run ends with an error instead of replacing the link or following it.
    fs::create_directory_symlink(outside, backup / "Album");
    Result<std::string> run = backup_library(handle);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(error_text(run.error()), "Chemin de sauvegarde invalide.");
    EXPECT_TRUE(listing(outside).empty());
}

TEST_F(BackupTest, ALinkNamedLikeAPartFileIsNeverWrittenThrough) {
    const std::string bytes = "les octets de la photo";
    write_file(root / "Album/p.jpg", bytes);
    const fs::path outside = fresh_dir("dehors");
    write_file(outside / "precieux.txt", "à ne pas toucher");
    fs::create_directories(backup / "Album");
    // This is the name the copy of p.jpg uses while it is written. Opening it in the usual way
    // would follow the link and overwrite the file outside; unlike a linked folder, it does not
    // make the run fail.
    fs::create_symlink(outside / "precieux.txt", backup / "Album/p.jpg.part");

    Result<std::string> run = backup_library(handle);
    ASSERT_TRUE(run.ok()) << error_text(run.error());
    EXPECT_EQ(listing(outside), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
    // `symlink_status` looks at the name itself. A plain `is_regular_file` on the path would also
    // accept a link to a regular file, which is what a rename of the planted link would leave
    // here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup / "Album/p.jpg")));
    EXPECT_EQ(read_file(backup / "Album/p.jpg"), bytes);
    EXPECT_TRUE(part_files(backup).empty());
}

TEST_F(BackupTest, ABackupDriveUnpluggedDuringARunEndsItAndWritesNothingOnTheDiskBeneath) {
    write_file(root / "A/1.jpg", pattern_bytes(100'000, 1));
    write_file(root / "B/2.jpg", pattern_bytes(100'000, 2));
    write_file(root / "C/3.jpg", pattern_bytes(100'000, 3));
    const std::vector<BackupEntry> entries = list_backup_files(root).value();
    // The backup folder at the top of the drive (its mount point stays,
    // empty) or in a folder on it (gone with the drive).
    for (const char* below : {"", "Sauvegarde"}) {
        SCOPED_TRACE(std::string("backup folder: '") + below + "'");
        SmallDisk disk(4 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        const fs::path folder = disk.path() / below;
        fs::create_directories(folder);
        start_task(handle, "backup", "Copie de sauvegarde", entries.size());
        std::future<Result<std::string>> run = std::async(std::launch::async, [&] {
            return sync_backup_folder(handle, true, folder.string(), entries, entries.size(),
                                      backup_total_bytes(entries), pause_at_first_block("backup"));
        });
        // The first file has been handled and the run stands paused, so the drive goes away
        // between two files, with two still to copy.
        ASSERT_TRUE(task_reached("backup", 1));
        disk.unmount();
        set_task_paused(handle, "backup", false);
        Result<std::string> ended = run.get();
        end_task(handle, "backup");
        ASSERT_FALSE(ended.ok());
        EXPECT_EQ(error_text(ended.error()), "Dossier de sauvegarde introuvable.");
        // With the drive unmounted, the same path shows the folder beneath it. A run that created
        // its missing folders again, or went on by path alone, would leave files here.
        EXPECT_TRUE(listing(disk.path()).empty()) << "the run wrote on the disk beneath the drive";
        EXPECT_TRUE(backup_at().empty());
    }
}

TEST_F(BackupTest, TheMirrorKeepsOffFoldersOfAnotherFileSystem) {
    write_file(root / "garde.jpg", "gardé");
    struct Case {
        const char* what;
        std::function<std::string(const fs::path& at, const fs::path& outside)> mount;  // the refusal
    };
    // Held outside the cases so that a mount outlasts the function that makes it and lasts until
    // the run has been looked at.
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<BindMount> bound;
    const Case cases[] = {
        {"a drive mounted below it",
         [&](const fs::path& at, const fs::path&) {
             disk = std::make_unique<SmallDisk>(1 << 20, at);
             // Written after mounting, so the file is on the drive. If the mount was refused, the
             // path is still a plain folder, and the refusal text skips the test.
             if (disk->mounted()) write_file(at / "precieux.txt", "à ne pas toucher");
             return disk->refusal();
         }},
        {"a folder of the same disk bind-mounted below it",
         [&](const fs::path& at, const fs::path& outside) {
             // A bind mount of the same disk has the same device number as the folder around it,
             // so comparing device numbers cannot find this border. The first case is the one they
             // can tell.
             bound = std::make_unique<BindMount>(outside, at);
             return bound->refusal();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = fresh_dir("sauvegarde");
        const fs::path outside = fresh_dir("dehors");
        write_file(outside / "precieux.txt", "à ne pas toucher");
        write_file(folder / "perdu.jpg", "plus dans la bibliothèque");
        // The library has no "Monté", so the mirror would normally delete it. It has to exist
        // beforehand as the mount point.
        fs::create_directories(folder / "Monté");
        if (const std::string refusal = c.mount(folder / "Monté", outside); !refusal.empty())
            GTEST_SKIP() << refusal;
        use_backup(folder, true);
        Result<std::string> run = backup_library(handle);
        // Read while the mount is still there. The mounts are then dropped before the `ASSERT`,
        // which may leave the test, and before the next case.
        EXPECT_EQ(listing(folder / "Monté"), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
        disk.reset();
        bound.reset();
        ASSERT_TRUE(run.ok()) << error_text(run.error());
        EXPECT_EQ(read_file(folder / "garde.jpg"), "gardé");
        EXPECT_FALSE(fs::exists(folder / "perdu.jpg"));
        EXPECT_EQ(listing(outside), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
    }
}

TEST_F(BackupTest, AFolderWhoseMirrorWouldDeleteTheUsersOwnFilesIsRefused) {
    const fs::path home = platform::home_dir();
    ASSERT_TRUE(home.is_absolute());
    // `rfind` with position 0 tests for a prefix. The test is about to write into the home folder
    // and run a mirror on it, so it must stop here unless that folder lies below the test's own
    // root.
    ASSERT_EQ(home.string().rfind(test_root().string(), 0), 0u) << "the test's home is not its own";
    write_file(home / ".ssh/id_ed25519", "clé");
    write_file(home / "Documents/lettre.txt", "lettre");
    const std::string kHome = "Choisissez un dossier réservé à la sauvegarde, pas votre dossier personnel.";

    // A settings file of before may hold the home folder: each run looks again.
    write_file(root / "a.jpg", "a");
    use_backup(home, true);
    Result<std::string> run = backup_library(handle);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(error_text(run.error()), kHome);
    EXPECT_EQ(read_file(home / ".ssh/id_ed25519"), "clé");
    EXPECT_EQ(read_file(home / "Documents/lettre.txt"), "lettre");
    EXPECT_FALSE(fs::exists(home / "a.jpg"));
    EXPECT_TRUE(backup_at().empty());

    // Puts back a valid folder with the mirror off. The refused calls below all ask for the
    // mirror, so both values staying as they are shows that neither is stored.
    use_backup(backup, false);
    fs::create_directory_symlink(home, root.parent_path() / "maison");
    struct Row {
        std::string path;
        std::string text;
    };
    // The home folder is refused in any spelling, through a link, and when the chosen folder
    // contains it. "/" contains it too but has its own text, so the root is told apart before the
    // home folder.
    const Row rows[] = {
        {home.string(), kHome},
        {home.string() + "/", kHome},
        {(home / "Documents" / "..").string(), kHome},
        {(root.parent_path() / "maison").string(), kHome},
        {home.parent_path().string(), kHome},
        {"/etc", "Choisissez un dossier à vous, pas un dossier du système."},
        {"/", "Choisissez un dossier, pas la racine du disque."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        Result<void> refused = set_backup_settings(handle, r.path, true);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(error_text(refused.error()), r.text);
        EXPECT_EQ(app_state(handle).settings.copy().backupPath, backup.string());
        EXPECT_FALSE(app_state(handle).settings.copy().backupMirror);
    }
    // A folder of its own in the home folder is what the backup wants.
    fs::create_directories(home / "Sauvegarde-photos");
    ASSERT_TRUE(set_backup_settings(handle, (home / "Sauvegarde-photos").string(), true).ok());
    EXPECT_EQ(app_state(handle).settings.copy().backupPath, (home / "Sauvegarde-photos").string());
}

TEST_F(BackupTest, SettingTheFolderTrimsChecksAndKeepsABlankOne) {
    // The last character is an ideographic space, three bytes in UTF-8, so trimming must know
    // Unicode spaces and not just ASCII ones.
    auto saved = set_backup_settings(handle, "  " + backup.string() + " \u3000", true);
    ASSERT_TRUE(saved.ok()) << error_text(saved.error());
    EXPECT_EQ(app_state(handle).settings.copy().backupPath, backup.string());
    // A blank path keeps the stored folder, but the mirror setting that comes with it is still
    // saved: it goes from on to off here.
    ASSERT_TRUE(set_backup_settings(handle, "   ", false).ok());
    EXPECT_EQ(app_state(handle).settings.copy().backupPath, backup.string());
    EXPECT_FALSE(app_state(handle).settings.copy().backupMirror);
    write_file(root.parent_path() / "fichier", "x");
    for (const fs::path& bad : {root.parent_path() / "fichier", root.parent_path() / "absent"}) {
        Result<void> refused = set_backup_settings(handle, bad.string(), true);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(error_text(refused.error()), "Dossier de sauvegarde introuvable.");
        EXPECT_FALSE(app_state(handle).settings.copy().backupMirror);
    }
    // Saved with the settings.
    EXPECT_NE(read_file(config_path()).find(backup.string()), std::string::npos);
}

}  // namespace
}  // namespace mirelda::test
