/*
 * Runs the copy code on real files and checks what is left on disk after success, cancellation or
 * failure. The path under test reads the source block by block into a file named after the
 * destination plus ".part", then renames it onto the destination once a read returns nothing. The
 * cancel test, asked before a read, and the sink, called before a write, double as probes that
 * look at the disk while a copy is running. The last test keeps three copies in their part files
 * through PendingCopies, then places them, discards them or destroys the object.
 */
#include "core/files/copy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/small_disk.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

// Appends to the whole name instead of replacing the extension: "a.jpg" gives "a.jpg.part". The
// tests look for leftovers under this name, so it must match the one the copy code uses.
fs::path part_of(const fs::path& p) {
    return fs::path(p.string() + ".part");
}

// Builds the expected text through the same formatting as a real error, so the comparisons do not
// depend on the system's wording for an errno.
std::string errno_text(int err) {
    return error_text(AppError::io_errno(err));
}

TEST(CopyFileViaPart, CopiesWholeFilesAndLeavesNoPart) {
    struct Case {
        const char* what;
        std::size_t length;
        // With 2 * kCopyBlockSize + 17 bytes the reads return a full block, a full block, 17 bytes
        // and then 0, hence 4. A file of exactly one block still needs a second read to find its
        // end, hence 2.
        int reads;  // the cancel test is asked once before every read, the last one reading 0 bytes
    };
    const Case cases[] = {
        {"small", 5, 2},
        {"exactly one block", kCopyBlockSize, 2},
        {"several blocks", 2 * kCopyBlockSize + 17, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("copy");
        std::string bytes = test::pattern_bytes(c.length, 3);
        test::write_file(dir / "src" / "a.jpg", bytes);
        // Neither "deep" nor "er" has been created, so the copy has to make the missing parent
        // folders itself.
        fs::path dest = dir / "deep" / "er" / "a.jpg";
        int asked = 0;
        auto r = copy_file_via_part(dir / "src" / "a.jpg", dest, [&] {
            ++asked;
            return false;
        });
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        EXPECT_EQ(test::read_file(dest), bytes);
        EXPECT_EQ(test::read_file(dir / "src" / "a.jpg"), bytes);
        EXPECT_FALSE(fs::exists(part_of(dest)));
        // Pins how often a caller can cancel: a larger count would mean extra reads, a smaller one
        // a read that could not be cancelled.
        EXPECT_EQ(asked, c.reads);
    }
}

TEST(CopyFileViaPart, WithoutCancelTest) {
    fs::path dir = test::fresh_dir("copy");
    test::write_file(dir / "a.mp4", "video");
    ASSERT_TRUE(copy_file_via_part(dir / "a.mp4", dir / "b.mp4").ok());
    EXPECT_EQ(test::read_file(dir / "b.mp4"), "video");
}

// Looks at the disk from inside the cancel test, the one moment when the old target and the
// unfinished part file exist side by side.
TEST(CopyFileViaPart, ExistingTargetIsReplacedOnlyWhenComplete) {
    fs::path dir = test::fresh_dir("copy");
    std::string bytes = test::pattern_bytes(3 * kCopyBlockSize, 1);
    test::write_file(dir / "a.jpg", bytes);
    fs::path dest = dir / "out" / "a.jpg";
    test::write_file(dest, "ancienne version");
    int asked = 0;
    std::string seen_midway;
    std::uintmax_t part_size_midway = 0;
    auto r = copy_file_via_part(dir / "a.jpg", dest, [&] {
        // The third question comes after two blocks were read and written and before the third
        // read, so the part file must already show 2 * kCopyBlockSize bytes. This also requires
        // that written blocks are not held back in a buffer.
        if (++asked == 3) {
            seen_midway = test::read_file(dest);
            part_size_midway = fs::file_size(part_of(dest));
        }
        return false;
    });
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_EQ(seen_midway, "ancienne version");
    EXPECT_EQ(part_size_midway, 2 * kCopyBlockSize);
    EXPECT_EQ(test::read_file(dest), bytes);
    EXPECT_FALSE(fs::exists(part_of(dest)));
}

// Stops a four-block copy after two blocks, once with nothing at the destination and once with an
// older file there. Both must end as they began, apart from folders made on the way.
TEST(CopyFileViaPart, CancelHalfWayRemovesThePartAndKeepsTheTarget) {
    struct Case {
        const char* what;
        bool target_exists;
    };
    for (const auto& c : {Case{"no target", false}, Case{"older target", true}}) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("copy");
        std::string bytes = test::pattern_bytes(4 * kCopyBlockSize, 2);
        test::write_file(dir / "a.jpg", bytes);
        fs::path dest = dir / "out" / "a.jpg";
        if (c.target_exists) test::write_file(dest, "ancienne version");
        int asked = 0;
        bool part_seen = false;
        auto r = copy_file_via_part(dir / "a.jpg", dest, [&] {
            // Remembers whether the part file was ever there. Without it, the later check that the
            // part is gone would also pass if the copy had never created one.
            part_seen = part_seen || fs::exists(part_of(dest));
            return ++asked == 3;
        });
        ASSERT_FALSE(r.ok());
        // Cancelling is reported as a message, not as an I/O error, so callers can tell it from a
        // disk failure.
        EXPECT_TRUE(r.error().is_message());
        EXPECT_EQ(error_text(r.error()), "Annulé.");
        EXPECT_TRUE(part_seen);
        EXPECT_FALSE(fs::exists(part_of(dest)));
        if (c.target_exists) {
            EXPECT_EQ(test::read_file(dest), "ancienne version");
        } else {
            EXPECT_FALSE(fs::exists(dest));
        }
        EXPECT_EQ(test::read_file(dir / "a.jpg"), bytes);
    }
}

// The parent of the destination is a regular file, so the folder cannot be made and the copy fails
// before anything can be placed.
TEST(CopyFileViaPart, TargetFolderThatIsAFileFailsAndLeavesTheSource) {
    fs::path dir = test::fresh_dir("copy");
    std::string bytes = test::pattern_bytes(kCopyBlockSize + 9, 4);
    test::write_file(dir / "a.jpg", bytes);
    test::write_file(dir / "out", "un fichier, pas un dossier");
    auto r = copy_file_via_part(dir / "a.jpg", dir / "out" / "a.jpg");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_EQ(test::read_file(dir / "a.jpg"), bytes);
    EXPECT_EQ(test::read_file(dir / "out"), "un fichier, pas un dossier");
    EXPECT_FALSE(fs::exists(dir / "out.part"));
    // Counts the entries left in the directory, which must be the two the test wrote, a.jpg and
    // out. A stray temporary file under some other name would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(CopyFileViaPart, FailedRenameAfterACompleteCopyRemovesThePart) {
    // A folder in the destination's place: the copy completes, the rename fails.
    fs::path dir = test::fresh_dir("copy");
    std::string bytes = test::pattern_bytes(2 * kCopyBlockSize, 5);
    test::write_file(dir / "a.jpg", bytes);
    // Writing a file below "a.jpg" makes that name a non-empty folder, which a file cannot be
    // renamed onto.
    test::write_file(dir / "out" / "a.jpg" / "dedans.txt", "x");
    int asked = 0;
    auto r = copy_file_via_part(dir / "a.jpg", dir / "out" / "a.jpg", [&] {
        ++asked;
        return false;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    // Two full blocks and the final empty read make three questions. This proves that the data was
    // copied to the end and that the failure came from the rename.
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(fs::exists(dir / "out" / "a.jpg.part"));
    EXPECT_EQ(test::read_file(dir / "out" / "a.jpg" / "dedans.txt"), "x");
    EXPECT_EQ(test::read_file(dir / "a.jpg"), bytes);
}

// The part file of an earlier copy must go even though this copy fails for want of a source and
// writes no data of its own.
TEST(CopyFileViaPart, MissingSourceIsAnIoErrorAndRemovesAStalePart) {
    fs::path dir = test::fresh_dir("copy");
    test::write_file(dir / "out" / "a.jpg.part", "reste d'une copie interrompue");
    auto r = copy_file_via_part(dir / "absent.jpg", dir / "out" / "a.jpg");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_io());
    EXPECT_EQ(error_text(r.error()), std::string(std::strerror(ENOENT)) + " (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "out" / "a.jpg.part"));
    EXPECT_FALSE(fs::exists(dir / "out" / "a.jpg"));
}

// A sink can only compute something over the copied data, such as a checksum, if it gets the same
// bytes in the same order. The lengths include an empty file, for which it must not be called at
// all.
TEST(CopyFileViaPart, TheSinkSeesEveryBlockInOrderBeforeItIsWritten) {
    const std::size_t lengths[] = {0, 5, kCopyBlockSize, 2 * kCopyBlockSize + 17};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        fs::path dir = test::fresh_dir("copy");
        std::string bytes = test::pattern_bytes(length, 6);
        test::write_file(dir / "a.jpg", bytes);
        fs::path dest = dir / "out" / "a.jpg";
        std::string seen;
        std::size_t blocks = 0;
        bool written_before = false;
        CopyOptions options;
        options.sink = [&](const unsigned char* data, std::size_t n) {
            EXPECT_LE(n, kCopyBlockSize);
            // The part file holds exactly the blocks before this one.
            written_before = written_before || fs::file_size(part_of(dest)) != seen.size();
            seen.append(reinterpret_cast<const char*>(data), n);
            ++blocks;
        };
        ASSERT_TRUE(copy_file_via_part(dir / "a.jpg", dest, options).ok());
        EXPECT_EQ(seen, bytes);
        // Rounds up to whole blocks: 0 bytes give 0 calls, 5 bytes give 1, exactly one block gives
        // 1, and two blocks plus 17 bytes give 3. The read that finds the end of the file is not
        // passed on.
        EXPECT_EQ(blocks, (length + kCopyBlockSize - 1) / kCopyBlockSize);
        EXPECT_FALSE(written_before);
        EXPECT_EQ(test::read_file(dest), bytes);
        EXPECT_FALSE(fs::exists(part_of(dest)));
    }
}

// Checks that the caller's write_failure text replaces the system's error for a write, and that a
// read failure keeps its own cause even when that text is set.
TEST(CopyFileViaPart, AFailedWriteGivesTheCallersTextAndAFailedReadTheSystems) {
    // A full disk: a file system of the test's own with every byte taken.
    test::SmallDisk disk(1 << 20);
    // Without the mounted file system there is no full disk to write to, so the test is skipped
    // with the reason instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    struct Case {
        const char* what;
        bool own_text;
        bool read_fails;
        std::string expected;
    };
    const Case cases[] = {
        {"write, the system's error", false, false, errno_text(ENOSPC)},
        {"write, the caller's text", true, false, "Impossible d'écrire."},
        {"read, the system's error whatever the caller's text", true, true, errno_text(EISDIR)},
    };
    // The destination folders are made before the disk is filled, because creating them afterwards
    // could fail for lack of space and hide the error under test.
    for (const auto& c : cases) fs::create_directories(disk.path() / c.what);
    disk.fill();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("copy");
        fs::path source = dir / "a.jpg";
        if (c.read_fails) {
            // On Linux a directory can be opened for reading, but read then fails with EISDIR.
            // That gives a read error after a successful open.
            fs::create_directories(source);  // opens, but cannot be read
        } else {
            test::write_file(source, test::pattern_bytes(kCopyBlockSize + 5, 7));
        }
        fs::path dest = disk.path() / c.what / "a.jpg";
        CopyOptions options;
        if (c.own_text) options.write_failure = AppError::message("Impossible d'écrire.");
        auto r = copy_file_via_part(source, dest, options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error_text(r.error()), c.expected);
        // Uses symlink_status so that a link left under the part name would count as existing even
        // if it pointed at nothing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(part_of(dest))));
        EXPECT_FALSE(fs::exists(dest));
    }
}

// Puts something at the part file's name beforehand. Opening that name for writing would follow a
// link and change or create a file in another folder, so the old entry has to be replaced by a
// fresh file.
TEST(CopyFileViaPart, WhateverHasThePartFilesNameIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& part, const fs::path& outside)> make;
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [](const fs::path& part, const fs::path& outside) {
             fs::create_symlink(outside / "precieux.txt", part);
         }},
        {"a link to nothing yet",
         [](const fs::path& part, const fs::path& outside) {
             // The link's target does not exist. Writing through the link would create "nouveau"
             // in the outside folder, which the listing below would show.
             fs::create_symlink(outside / "nouveau", part);
         }},
        {"a part file left by a copy that stopped",
         [](const fs::path& part, const fs::path&) { test::write_file(part, "reste d'une copie"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("copy");
        const fs::path outside = test::fresh_dir("dehors");
        test::write_file(outside / "precieux.txt", "à ne pas toucher");
        const std::string bytes = "les octets de la photo";
        test::write_file(dir / "p.jpg", bytes);
        const fs::path dest = dir / "sauvegarde" / "p.jpg";
        fs::create_directories(dest.parent_path());
        c.make(part_of(dest), outside);

        auto r = copy_file_via_part(dir / "p.jpg", dest);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
        // One comparison covers both dangers: the existing outside file keeps its content, and no
        // new file has appeared beside it.
        EXPECT_EQ(test::listing(outside), std::vector<std::string>{"precieux.txt=à ne pas toucher"});
        // Reading the destination would succeed through a link too. Checking the entry itself
        // shows that a real file was renamed into place, not the link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest)));
        EXPECT_EQ(test::read_file(dest), bytes);
        EXPECT_FALSE(fs::exists(fs::symlink_status(part_of(dest))));
    }
}

// folders_below limits which parents a copy may create: those under the named folder, but not that
// folder or the ones above it.
TEST(CopyFileViaPart, FoldersAreMadeOnlyBelowTheFolderNamed) {
    fs::path dir = test::fresh_dir("copy");
    test::write_file(dir / "p.jpg", "photo");
    const fs::path base = dir / "disque" / "Sauvegarde";
    fs::create_directories(base);
    CopyOptions options;
    options.folders_below = base;
    ASSERT_TRUE(copy_file_via_part(dir / "p.jpg", base / "Album" / "Été" / "p.jpg", options).ok());
    EXPECT_EQ(test::read_file(base / "Album" / "Été" / "p.jpg"), "photo");

    // The folder gone (its drive unplugged): neither it nor its parents come back.
    fs::remove_all(dir / "disque");
    // The first destination lies directly in the missing folder, the second needs a subfolder as
    // well. Both must give ENOENT, and the check on "disque" shows that not even the topmost lost
    // folder was made again.
    for (const fs::path& dest : {base / "p.jpg", base / "Album" / "p.jpg"}) {
        SCOPED_TRACE(dest.string());
        auto r = copy_file_via_part(dir / "p.jpg", dest, options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().os_code(), ENOENT) << error_text(r.error());
        EXPECT_FALSE(fs::exists(dir / "disque"));
    }
}

// Copies waiting in their part files: none is at its name before all are
// placed; then each is renamed in turn, or given up with its part file.
TEST(PendingCopies, CopiesComeIntoPlaceTogetherOrNotAtAll) {
    // The four ways a set of pending copies can end. Dropped calls neither place nor discard and
    // leaves the clean-up to the destructor.
    enum class End { Placed, Discarded, Dropped, RenameFails };
    struct Case {
        const char* what;
        End end;
    };
    const Case cases[] = {
        {"placed", End::Placed},
        {"discarded", End::Discarded},
        {"dropped with the object", End::Dropped},
        {"the second rename fails", End::RenameFails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = test::fresh_dir("copy");
        std::vector<fs::path> dests;
        for (int i = 0; i < 3; ++i) {
            // Each source has its own length and pattern, so a mix-up between copies would show in
            // the content and in the byte total.
            test::write_file(dir / "src" / fmt::format("{}.jpg", i),
                             test::pattern_bytes(kCopyBlockSize + i, i));
            // The remainder puts copies 0 and 2 in "album 0" and copy 1 in "album 1", so the set
            // spans two folders and two copies share one.
            dests.push_back(dir / "out" / fmt::format("album {}", i % 2) / fmt::format("{}.jpg", i));
            test::write_file(dests.back(), "ancienne version");
        }
        if (c.end == End::RenameFails) {
            // The file must go first, since the next line needs a folder of the same name. A
            // non-empty folder there makes the second of the three renames fail.
            fs::remove(dests[1]);
            test::write_file(dests[1] / "dedans.txt", "x");
        }
        std::vector<fs::path> placed;
        Result<void> end = ok();
        {
            // The block around this object ends its life before the checks further down, which is
            // what the Dropped case relies on.
            PendingCopies copies;
            for (int i = 0; i < 3; ++i) {
                CopyOptions options;
                ASSERT_TRUE(copies.add(dir / "src" / fmt::format("{}.jpg", i), dests[i], options).ok());
            }
            EXPECT_EQ(copies.count(), 3u);
            // The lengths are one block plus 0, 1 and 2 bytes, which adds up to three blocks and 3
            // bytes.
            EXPECT_EQ(copies.bytes(), 3 * kCopyBlockSize + 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(fs::exists(part_of(dests[i])));
                // In the failing case the second destination is a folder and has no old content to
                // read.
                if (c.end != End::RenameFails || i != 1) {
                    EXPECT_EQ(test::read_file(dests[i]), "ancienne version");
                }
            }
            if (c.end == End::Placed || c.end == End::RenameFails) {
                end = copies.place([&](const fs::path& dest) { placed.push_back(dest); });
            } else if (c.end == End::Discarded) {
                copies.discard();
            }
            // After place, even a failed one, and after discard nothing is pending any more. In
            // the Dropped case the three copies are still held here.
            EXPECT_EQ(copies.empty(), c.end != End::Dropped);
        }
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(fs::symlink_status(part_of(dests[i])))) << i;
        const std::string new_bytes[] = {test::pattern_bytes(kCopyBlockSize, 0),
                                         test::pattern_bytes(kCopyBlockSize + 1, 1),
                                         test::pattern_bytes(kCopyBlockSize + 2, 2)};
        switch (c.end) {
            case End::Placed:
                ASSERT_TRUE(end.ok()) << error_text(end.error());
                EXPECT_EQ(placed, dests);
                for (int i = 0; i < 3; ++i) EXPECT_EQ(test::read_file(dests[i]), new_bytes[i]);
                break;
            case End::Discarded:
            case End::Dropped:
                for (int i = 0; i < 3; ++i) EXPECT_EQ(test::read_file(dests[i]), "ancienne version");
                break;
            case End::RenameFails:
                ASSERT_FALSE(end.ok());
                EXPECT_TRUE(end.error().is_io());
                // The callback reports a destination once its rename has succeeded. The first copy
                // therefore stays in place and is reported, the second fails, and the third is
                // given up without a rename, so its old file survives.
                EXPECT_EQ(placed, std::vector<fs::path>{dests[0]});
                EXPECT_EQ(test::read_file(dests[0]), new_bytes[0]);
                EXPECT_EQ(test::read_file(dests[1] / "dedans.txt"), "x");
                EXPECT_EQ(test::read_file(dests[2]), "ancienne version");
                break;
        }
    }
}

}  // namespace
}  // namespace mirelda
