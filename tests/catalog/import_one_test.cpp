/*
 * Tests the import of a single file against a real library folder and catalogue, along with the
 * temporary copy and the removal of an import that a better photo replaces. A successful import
 * goes from the source to a temporary file and then to the inbox with a row in the catalogue,
 * unless its content or its visual hash shows a duplicate. The tests therefore look at the inbox,
 * the rows and the temporary folder together, since a refusal at one step must undo the steps
 * before it. Several also check that the source keeps its bytes.
 */
#include "catalog/import_one.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "catalog/hash.h"
#include "catalog/import_fixtures.h"
#include "core/db/media_rows.h"
#include "support/small_disk.h"
#include "support/sql_rows.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using Kind = ImportOutcome::Kind;

// Each test gets its own library, with the sources in a folder beside it rather than inside it.
class ImportOne : public ::testing::Test {
  protected:
    void SetUp() override {
        lib = test::fresh_library("import-one");
        src = lib.root.parent_path() / "src";
    }

    // Passes no hash function, so photos go through the real decoder. With allowed set, a
    // duplicate is also checked against the library file on disk; index holds the photos to
    // compare visually.
    Result<ImportOutcome> import(const fs::path& file, bool allowed = false, const VisualIndex& index = {}) {
        return import_one_file(lib.root, lib.db, file, file.filename().string(), allowed, index);
    }

    // Ordered by id, which follows the order of import. NULL shows as '-', so a photo without a
    // visual hash ends in "-|-".
    std::vector<std::string> rows() {
        return test::sql_rows(lib.db,
                              "SELECT name, rel_path, kind, bytes, unsorted, coalesce(folder, '-'), "
                              "coalesce(phash, '-'), coalesce(pixels, '-') FROM media ORDER BY id");
    }

    // names_in also gives an empty list for a missing folder, so this proves that no file is left,
    // not that the folder exists.
    void expect_no_leftovers() {
        EXPECT_EQ(test::names_in(import_tmp_dir(lib.root)), std::vector<std::string>{});
    }

    test::TestLibrary lib;
    fs::path src;
};

TEST_F(ImportOne, PhotoIsCopiedIntoTheInboxWithItsRow) {
    REQUIRE_TOOL(convert, "convert");
    fs::path photo = src / "a.jpg";
    ASSERT_TRUE(test::make_photo(*convert, photo, 1));
    const std::string before = test::read_file(photo);
    // Takes the name on disk without any row, so the import has to move on to a-2.jpg instead of
    // overwriting the file.
    test::write_file(inbox_dir(lib.root) / "a.jpg", "taken");

    auto outcome = import(photo);
    ASSERT_TRUE(outcome.ok()) << error_text(outcome.error());
    ASSERT_EQ(outcome.value().kind, Kind::Imported);
    ASSERT_TRUE(outcome.value().visual.has_value());
    // The default size of make_photo, 3072 pixels, which is also the last column of the row below.
    EXPECT_EQ(outcome.value().visual->pixels, 64u * 48u);
    EXPECT_EQ(test::read_file(inbox_dir(lib.root) / "a-2.jpg"), before);
    EXPECT_EQ(test::read_file(photo), before);
    EXPECT_EQ(rows(),
              std::vector<std::string>{fmt::format("a-2.jpg|À trier/a-2.jpg|photo|{}|1|-|{}|3072",
                                                   before.size(), phash_text(outcome.value().visual->hash))});
    auto row = load_media_row(lib.db, outcome.value().id).value();
    EXPECT_EQ(row->content_hash, hash_file_content(photo).value());
    expect_no_leftovers();

    // The same content again is a duplicate, verified only when deletion is allowed.
    EXPECT_EQ(import(photo).value().kind, Kind::Duplicate);
    // The library file still has the same bytes, so the duplicate counts as proven and the source
    // could be deleted.
    EXPECT_EQ(import(photo, true).value().kind, Kind::VerifiedDuplicate);
    // A library copy changed on disk no longer vouches for the source.
    test::write_file(inbox_dir(lib.root) / "a-2.jpg", "changed");
    // The row's hash still matches, so it remains a duplicate, but the file on disk no longer
    // proves it.
    EXPECT_EQ(import(photo, true).value().kind, Kind::Duplicate);
    // Nor does a trashed row.
    test::write_file(inbox_dir(lib.root) / "a-2.jpg", before);
    // The file's bytes were put back first, so the trashed row is the only reason left to refuse
    // the proof.
    ASSERT_TRUE(lib.db.execute_batch("UPDATE media SET trashed_at = '2024-01-01T00:00:00'").ok());
    EXPECT_EQ(import(photo, true).value().kind, Kind::Duplicate);
    // None of the repeated imports added a row.
    EXPECT_EQ(rows().size(), 1u);
    expect_no_leftovers();
}

// A file deleted by hand leaves its row until the next scan: its name is
// still that row's, or trashing the old item would take the new photo.
TEST_F(ImportOne, ANameARowStillHoldsIsNotFreeWithoutItsFile) {
    // Text under a .jpg name cannot be decoded but is still imported as a photo, so this test
    // needs no image tool. The two contents differ, or the second would be a duplicate.
    test::write_file(src / "first/a.jpg", "première photo");
    test::write_file(src / "second/a.jpg", "seconde photo");
    auto first = import(src / "first/a.jpg");
    ASSERT_TRUE(first.ok()) << error_text(first.error());
    // Only the file goes; the row still holds "À trier/a.jpg".
    fs::remove(inbox_dir(lib.root) / "a.jpg");
    auto second = import(src / "second/a.jpg");
    ASSERT_TRUE(second.ok()) << error_text(second.error());
    ASSERT_EQ(second.value().kind, Kind::Imported);
    EXPECT_EQ(load_media_row(lib.db, second.value().id).value()->rel_path, "À trier/a-2.jpg");
    EXPECT_EQ(test::read_file(inbox_dir(lib.root) / "a-2.jpg"), "seconde photo");
    // The free place on disk was not used, so the old row does not point at the new photo.
    EXPECT_FALSE(fs::exists(inbox_dir(lib.root) / "a.jpg"));
}

TEST_F(ImportOne, VisualDuplicateNeedsCloseHashAndAtLeastAsManyPixels) {
    REQUIRE_TOOL(convert, "convert");
    fs::path photo = src / "v.jpg";
    ASSERT_TRUE(test::make_photo(*convert, photo, 2));
    // The index entries below are built from the photo's own hash and size, so each case can sit
    // exactly on a limit.
    auto visual = visual_hash(photo);
    ASSERT_TRUE(visual);
    struct Case {
        std::uint64_t flipped;
        std::uint64_t pixels;
        bool duplicate;
    };
    // Five differing bits still match and six do not. With an identical hash but one pixel fewer
    // in the index, the new photo is the better one and is imported.
    const Case cases[] = {
        {0b11111, visual->pixels, true},
        {0b111111, visual->pixels, false},
        {0, visual->pixels - 1, false},
    };
    for (const auto& c : cases) {
        // No row has the id 99; the entry exists only in this index.
        VisualIndex index{{99, visual->hash ^ c.flipped, c.pixels}};
        auto outcome = import(photo, false, index);
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value().kind, c.duplicate ? Kind::VisualDuplicate : Kind::Imported);
        if (!c.duplicate) {
            // Without this the next case would find the same content in the catalogue and end as
            // an exact duplicate before the visual test.
            ASSERT_TRUE(lib.db.execute_batch("DELETE FROM media").ok());
        }
    }
    expect_no_leftovers();
}

TEST_F(ImportOne, VideoHasNoVisualHash) {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    fs::path video = src / "clip.mp4";
    ASSERT_TRUE(test::make_video(*ffmpeg, video));
    // An index entry that every hash would match must not matter to a video.
    VisualIndex index;
    for (int bit = 0; bit < 64; ++bit) index.push_back({1, std::uint64_t{1} << bit, 1u << 30});
    auto outcome = import(video, false, index);
    ASSERT_TRUE(outcome.ok()) << error_text(outcome.error());
    EXPECT_EQ(outcome.value().kind, Kind::Imported);
    // Both visual columns of the row below are therefore '-'.
    EXPECT_FALSE(outcome.value().visual);
    EXPECT_EQ(rows(), std::vector<std::string>{
                          fmt::format("clip.mp4|À trier/clip.mp4|video|{}|1|-|-|-", fs::file_size(video))});
}

TEST_F(ImportOne, FailuresLeaveNothingBehind) {
    test::write_file(src / "empty.jpg", "");
    test::write_file(src / "notes.txt", "text");
    test::write_file(src / "ok.jpg", "not decodable but a file");
    // The message uses the name passed in, not the name in the path, which is why the two differ
    // here.
    EXPECT_EQ(
        error_text(import_one_file(lib.root, lib.db, src / "empty.jpg", "vide_.jpg", false, {}).error()),
        "vide_.jpg est vide.");
    EXPECT_EQ(error_text(import(src / "notes.txt").error()), "Fichier ignoré.");
    EXPECT_TRUE(import(src / "missing.jpg").error().is_io());

    // A catalogue that refuses the row: the library copy goes again.
    ASSERT_TRUE(lib.db
                    .execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON media "
                                   "BEGIN SELECT RAISE(ABORT, 'refusé'); END")
                    .ok());
    auto refused = import(src / "ok.jpg");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is_sqlite());
    // The insert is refused when the photo is already in the library, so the import has to take
    // its own file back out.
    EXPECT_EQ(test::names_in(inbox_dir(lib.root)), std::vector<std::string>{});
    expect_no_leftovers();
    // Lets rows in again, so the next failure can only come from the copy.
    ASSERT_TRUE(lib.db.execute_batch("DROP TRIGGER refuse").ok());

    // A file where import-tmp should be: the copy cannot start.
    fs::remove_all(import_tmp_dir(lib.root));
    // A plain file in the folder's place means no temporary file can be created under it.
    test::write_file(import_tmp_dir(lib.root), "in the way");
    EXPECT_TRUE(import(src / "ok.jpg").error().is_io());
    EXPECT_EQ(test::names_in(inbox_dir(lib.root)), std::vector<std::string>{});
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(src / "ok.jpg"), "not decodable but a file");
}

TEST_F(ImportOne, AnInboxThatIsALinkTakesNothingIn) {
    // "À trier" replaced by a link to a folder outside the library.
    const fs::path outside = lib.root.parent_path() / "ailleurs";
    fs::create_directories(outside);
    fs::remove_all(inbox_dir(lib.root));
    // The target exists and can be written to, so the refusal has to come from noticing the link
    // and not from a failed write.
    fs::create_directory_symlink(outside, inbox_dir(lib.root));
    test::write_file(src / "a.jpg", "a photo's bytes");
    auto outcome = import(src / "a.jpg");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(error_text(outcome.error()), "Chemin invalide.");
    // Nothing followed the link: the folder outside the library stays empty.
    EXPECT_EQ(test::names_in(outside), std::vector<std::string>{});
    EXPECT_EQ(rows(), std::vector<std::string>{});
    expect_no_leftovers();
    EXPECT_EQ(test::read_file(src / "a.jpg"), "a photo's bytes");
}

TEST_F(ImportOne, DropInferiorImportRemovesFilesRowAndListEntries) {
    test::write_file(src / "s.jpg", "small photo bytes");
    auto outcome = import(src / "s.jpg");
    ASSERT_TRUE(outcome.ok());
    std::int64_t id = outcome.value().id;
    // Any bytes will do, since the removal finds thumbnail and preview by the path made from the
    // id.
    test::write_file(thumb_path(lib.root, id), "thumb");
    test::write_file(preview_path(lib.root, id), "preview");
    // 7 and 8 belong to other imports and must survive in their order.
    std::vector<std::int64_t> ids{7, id, 8};
    // s.jpg is listed twice to show that every occurrence is taken out, not just the first.
    std::vector<fs::path> deletable{src / "x.jpg", src / "s.jpg", src / "y.jpg", src / "s.jpg"};
    ImportedPhoto photo{src / "s.jpg", id, 0, 1};
    // Both lists are changed in place, together with the files and the row.
    ASSERT_TRUE(drop_inferior_import(lib.root, lib.db, photo, ids, deletable).ok());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(deletable, (std::vector<fs::path>{src / "x.jpg", src / "y.jpg"}));
    EXPECT_FALSE(fs::exists(inbox_dir(lib.root) / "s.jpg"));
    EXPECT_FALSE(fs::exists(thumb_path(lib.root, id)));
    EXPECT_FALSE(fs::exists(preview_path(lib.root, id)));
    EXPECT_EQ(rows(), std::vector<std::string>{});
    // The row is gone already: the lists are still cleaned.
    ids = {id};
    deletable = {src / "s.jpg"};
    // With row and files already gone the call still succeeds, so repeating it does no harm.
    ASSERT_TRUE(drop_inferior_import(lib.root, lib.db, photo, ids, deletable).ok());
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(deletable.empty());
    // Only the library copy is dropped; the source file is never removed here.
    EXPECT_TRUE(fs::exists(src / "s.jpg"));
}

TEST_F(ImportOne, ARowThatCannotBeDroppedKeepsItsFile) {
    test::write_file(src / "s.jpg", "small photo bytes");
    auto outcome = import(src / "s.jpg");
    ASSERT_TRUE(outcome.ok());
    const std::int64_t id = outcome.value().id;
    // The trigger makes the catalogue refuse the deletion, while the file itself could still be
    // removed.
    ASSERT_TRUE(
        lib.db
            .execute_batch("CREATE TRIGGER keep BEFORE DELETE ON media BEGIN SELECT RAISE(FAIL, 'non'); END")
            .ok());
    std::vector<std::int64_t> ids{id};
    std::vector<fs::path> deletable{src / "s.jpg"};
    // The file and the list entries may go only once the row's deletion has succeeded. In another
    // order a failure here would leave a row without its file.
    EXPECT_FALSE(
        drop_inferior_import(lib.root, lib.db, ImportedPhoto{src / "s.jpg", id, 0, 1}, ids, deletable).ok());
    // Row and file stay together, and the lists still name the photo.
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(test::read_file(inbox_dir(lib.root) / "s.jpg"), "small photo bytes");
    EXPECT_EQ(ids, std::vector<std::int64_t>{id});
    EXPECT_EQ(deletable.size(), 1u);
}

TEST_F(ImportOne, OnlyAUniquenessRuleOfTheCatalogueMakesARefusedRowADuplicate) {
    struct Case {
        const char* what;
        const char* sql;
        bool duplicate;
    };
    // Both files are photos, so an index allowing one row per kind refuses the second. The trigger
    // refuses only b.jpg, with a text that imitates SQLite's own.
    const Case cases[] = {
        // SQLite's own refusal, told by its result code.
        {"unique index", "CREATE UNIQUE INDEX one_per_kind ON media(kind)", true},
        // Any other refusal is an error, whatever its text says.
        {"text naming UNIQUE",
         "CREATE TRIGGER refuse BEFORE INSERT ON media WHEN NEW.name = 'b.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: media.name'); END",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty catalogue, free of the index or trigger of the case
        // before. src keeps the folder chosen in SetUp, and its files are written again.
        lib = test::fresh_library("import-one");
        test::write_file(src / "a.jpg", "first photo");
        test::write_file(src / "b.jpg", "second photo");
        ASSERT_TRUE(lib.db.execute_batch(c.sql).ok());
        // The first photo has to get in under both rules, so that only the second meets the
        // refusal.
        ASSERT_EQ(import(src / "a.jpg").value().kind, Kind::Imported);
        auto second = import(src / "b.jpg");
        if (c.duplicate) {
            ASSERT_TRUE(second.ok()) << error_text(second.error());
            EXPECT_EQ(second.value().kind, Kind::Duplicate);
        } else {
            ASSERT_FALSE(second.ok());
            EXPECT_TRUE(second.error().is_sqlite());
            // The text is passed on unchanged and still does not make a duplicate: the decision
            // rests on the result code, not on the words.
            EXPECT_EQ(error_text(second.error()), "UNIQUE constraint failed: media.name");
        }
        // Duplicate or error, the copy made for b.jpg is taken away and only the first photo
        // remains.
        EXPECT_EQ(test::names_in(inbox_dir(lib.root)), std::vector<std::string>{"a.jpg"});
        EXPECT_EQ(rows().size(), 1u);
        expect_no_leftovers();
    }
}

TEST_F(ImportOne, TheCopyIsWholeUnderItsTemporaryNameAndGoesWithItsOwner) {
    // Two full blocks and three bytes more, so a copy made block by block also has to handle a
    // short last one.
    const std::string bytes = test::pattern_bytes(2 * kCopyBlockSize + 3, 8);
    test::write_file(src / "a.jpg", bytes);
    fs::path temp;
    {
        // The result owns the temporary file, so the checks on it stay inside this block; leaving
        // the block removes it.
        auto copied = copy_for_import(lib.root, src / "a.jpg", "a.jpg");
        ASSERT_TRUE(copied.ok()) << error_text(copied.error());
        temp = copied.value().temp;
        EXPECT_EQ(temp.parent_path(), import_tmp_dir(lib.root));
        // The process id in the name keeps two processes importing into one library from choosing
        // the same file.
        EXPECT_TRUE(temp.filename().string().starts_with(fmt::format("part-{}-", getpid())));
        EXPECT_EQ(test::read_file(temp), bytes);
        // The copy reports the same hash as reading the source separately, so it can be compared
        // with the catalogue directly.
        EXPECT_EQ(copied.value().hash, hash_file_content(src / "a.jpg").value());
        EXPECT_EQ(copied.value().bytes, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(test::names_in(import_tmp_dir(lib.root)),
                  std::vector<std::string>{temp.filename().string()});
    }
    expect_no_leftovers();
    // A cancelled copy leaves nothing either.
    auto cancelled = copy_for_import(lib.root, src / "a.jpg", "a.jpg", [] { return true; });
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(error_text(cancelled.error()), "Annulé.");
    expect_no_leftovers();
    EXPECT_EQ(test::read_file(src / "a.jpg"), bytes);
}

TEST_F(ImportOne, ADiskWithNoRoomGivesItsOwnTextAndLeavesNothing) {
    test::write_file(src / "b.jpg", test::pattern_bytes(kCopyBlockSize + 9, 9));
    // The copies are written in the library's import folder: on a disk of
    // its own with every byte taken.
    test::SmallDisk disk(1 << 20, import_tmp_dir(lib.root));
    // Mounting may be refused on this machine; the test is then skipped with the reason, not
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    disk.fill();
    auto refused = import(src / "b.jpg");
    ASSERT_FALSE(refused.ok());
    // A full disk is reported as a ready message, unlike the plain io error for a missing source
    // or an unusable folder.
    EXPECT_TRUE(refused.error().is_message());
    EXPECT_EQ(error_text(refused.error()), "Impossible d'écrire la copie dans la bibliothèque.");
    // Comes before the check below, which wants the folder wholly empty, including whatever fill()
    // put there.
    disk.make_room();
    expect_no_leftovers();
    EXPECT_EQ(test::names_in(inbox_dir(lib.root)), std::vector<std::string>{});
    EXPECT_EQ(rows(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirelda
