// The library scan and what interrupted runs leave: files in the trash
// folder that their rows do not name, rows whose file lies at the far end of
// an operation under way, the temporary files of dead writers; and the scan
// waiting for the catalogue without holding the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "catalog/import.h"
#include "catalog/library_photos.h"
#include "catalog/scan.h"
#include "catalog/temporaries.h"
#include "core/files/intents.h"
#include "core/files/trash.h"
#include "core/library_fixture.h"
#include "platform/process_id.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScanLeftovers : public test::AppLibraryTest {
  protected:
    void scan(bool repair = false) {
        testing::internal::CaptureStderr();
        scan_library(handle, repair);
        testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> rows() {
        return test::sql_rows(
            db,
            "SELECT id, rel_path, trashed_at IS NOT NULL, coalesce(trash_rel, '') FROM media "
            "ORDER BY id");
    }
};

TEST_F(ScanLeftovers, ARowWhoseFileLiesInTheTrashFolderOfItsIdIsTrashedNotForgotten) {
    test::write_photo(root / "À trier/a.jpg", 1);
    scan();
    ASSERT_EQ(rows(), std::vector<std::string>{"1|À trier/a.jpg|0|"});
    // A trashing cut short between the file's move and its row, in a library
    // that kept no record of it.
    fs::create_directories(trash_dir(root) / "1");
    fs::rename(root / "À trier/a.jpg", trash_dir(root) / "1/a.jpg");
    scan();
    EXPECT_EQ(rows(), std::vector<std::string>{"1|.mirelda/corbeille/1/a.jpg|1|À trier/a.jpg"});
    ASSERT_TRUE(restore_trashed_media(root, db, {1}).ok());
    EXPECT_EQ(rows(), std::vector<std::string>{"1|À trier/a.jpg|0|"});
    EXPECT_TRUE(fs::is_regular_file(root / "À trier/a.jpg"));
}

TEST_F(ScanLeftovers, AFileOfTheTrashWithoutARowBecomesATrashedItem) {
    test::write_photo(root / "Vacances/kept.jpg", 2);
    scan();
    // One file of new content, one of the same content as a live item.
    test::write_photo(trash_dir(root) / "77/b.jpg", 3);
    fs::create_directories(trash_dir(root) / "78");
    fs::copy_file(root / "Vacances/kept.jpg", trash_dir(root) / "78/kept.jpg");
    test::write_file(trash_dir(root) / "79/notes.txt", "pas une photo");
    scan();
    scan();  // a second scan finds them known
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|Vacances/kept.jpg|0|",
                                                "2|.mirelda/corbeille/77/b.jpg|1|À trier/b.jpg",
                                                "3|.mirelda/corbeille/78/kept.jpg|1|À trier/kept.jpg"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT content_hash LIKE '%:archive:%' FROM media ORDER BY id"),
              (std::vector<std::string>{"0", "0", "1"}));
    // Emptying the trash now removes them from the disk.
    ASSERT_TRUE(delete_trashed_media(root, db, {2, 3}).ok());
    EXPECT_FALSE(fs::exists(trash_dir(root) / "77/b.jpg"));
    EXPECT_FALSE(fs::exists(trash_dir(root) / "78/kept.jpg"));
    EXPECT_TRUE(fs::exists(root / "Vacances/kept.jpg"));
}

TEST_F(ScanLeftovers, AFileAtTheFarEndOfAnOperationUnderWayKeepsItsRowAndIsNotAdopted) {
    test::write_photo(root / "Vacances/c.jpg", 4);
    scan();
    // An extra copy on its way into the trash: moved, its rows not yet written.
    fs::create_directories(trash_dir(root) / "doublon-9");
    fs::rename(root / "Vacances/c.jpg", trash_dir(root) / "doublon-9/c.jpg");
    FileIntent intent{IntentOp::TrashCopy, 1, "Vacances/c.jpg", ".mirelda/corbeille/doublon-9/c.jpg"};
    ASSERT_TRUE(record_intent(db, intent).ok());
    scan();
    EXPECT_EQ(rows(), std::vector<std::string>{"1|Vacances/c.jpg|0|"});
}

TEST_F(ScanLeftovers, ARepairRemovesWhatDeadWritersLeftAndKeepsWhatThisProcessWrites) {
    const std::string mine = std::to_string(platform::current_process_id());
    const std::string dead = std::to_string(platform::current_process_id() + 1);
    const fs::path data = root / ".mirelda";
    const std::vector<fs::path> stale = {
        thumbs_dir(root) / ("5.jpg.tmp-" + dead + "-1-7"),
        previews_dir(root) / ("5-full.jpg.tmp-" + dead + "-2-7"),
        import_tmp_dir(root) / ("part-" + dead + "-3"),
        data / ("last-import.json.tmp-" + dead + "-4-7"),
        faces_dir(root) / ("f.jpg.tmp-" + dead + "-5-7"),
        faces_dir(root) / ("12.jpg.tmp-" + dead + "-6-7"),
    };
    const std::vector<fs::path> kept = {
        thumbs_dir(root) / ("6.jpg.tmp-" + mine + "-1-7"),
        faces_dir(root) / ("f.jpg.tmp-" + mine + "-5-7"),
        faces_dir(root) / "f3.jpg",
        import_tmp_dir(root) / ("part-" + mine + "-3"),
        data / "last-import.json",
    };
    for (const auto& p : stale) test::write_file(p, "à moitié");
    for (const auto& p : kept) test::write_file(p, "en cours");
    scan(true);
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;

    // Before an import, every copy of import-tmp goes, and the records' temporary files too.
    test::write_file(data / ("deletable-originals.json.tmp-" + dead + "-5-7"), "à moitié");
    clear_import_tmp(root);
    EXPECT_TRUE(fs::is_empty(import_tmp_dir(root)));
    EXPECT_FALSE(fs::exists(data / ("deletable-originals.json.tmp-" + dead + "-5-7")));
    EXPECT_TRUE(fs::exists(data / "last-import.json"));
}

TEST_F(ScanLeftovers, AScanWaitingForTheCatalogueLeavesTheSettingsFree) {
    AppState& state = app_state(handle);
    std::future<void> scanned;
    std::future<std::uint32_t> settings;
    {
        // Another operation holds the catalogue (a paused import holds it for long).
        auto held = state.catalog.lock();
        scanned = std::async(std::launch::async, [&] { scan(); });
        std::this_thread::sleep_for(100ms);
        settings = std::async(std::launch::async, [&] { return state.settings.copy().thumbPx; });
        EXPECT_EQ(settings.wait_for(2s), std::future_status::ready);
    }
    EXPECT_EQ(scanned.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace mirelda
