// Shares on a library of the test's own: the share folder and its sweep, the
// files handed over and their order, the title, every failure text, and the
// whole road to a stand-in file manager on a session bus of the test's own.
#include "backup/share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/library_fixture.h"
#include "platform/env.h"
#include "support/desktop_bus.h"

namespace mirelda::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Keeps the order of the files, since the order is part of what is being checked.
std::vector<std::string> names_of(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(f.filename().string());
    return out;
}

TEST(Share, FilesToShareAreTheRegularFilesInByteOrder) {
    const fs::path folder = fresh_dir("partage");
    for (const char* name : {"a.jpg", "B.jpg", "IMG_9.jpg", "IMG_10.jpg", "c.jpg.part", ".part", "d.PART"})
        write_file(folder / name, name);
    fs::create_directory(folder / "x");
    fs::create_symlink(folder / "a.jpg", folder / "lien.jpg");
    fs::create_symlink(folder / "absent", folder / "mort.jpg");
    Result<std::vector<fs::path>> files = share_folder_files(folder);
    ASSERT_TRUE(files.ok());
    // In byte order '.' comes before capitals and capitals before small letters, and IMG_10 goes
    // before IMG_9 because '1' is less than '9'. c.jpg.part is left out as an unfinished copy,
    // while .part, which is all name and no extension, and d.PART, in capitals, are kept. The link
    // to a file counts as a file; the folder x and the link that leads nowhere do not.
    EXPECT_EQ(names_of(files.value()), (std::vector<std::string>{".part", "B.jpg", "IMG_10.jpg", "IMG_9.jpg",
                                                                 "a.jpg", "d.PART", "lien.jpg"}));
    // A folder that cannot be read is an error and must not pass for an empty list.
    EXPECT_FALSE(share_folder_files(folder / "absent").ok());
}

TEST(Share, TitlesCountTheFiles) {
    EXPECT_EQ(share_title(1), "Partager une photo");
    EXPECT_EQ(share_title(3), "Partager 3 fichiers");
    // Large counts are written without a separator between the thousands.
    EXPECT_EQ(share_title(12345), "Partager 12345 fichiers");
}

TEST(Share, TheSweepRemovesSubFoldersOlderThanSixHours) {
    const fs::path shares = fresh_dir("Mirelda-partage");
    // Taken once and used both to date the entries and to sweep. A second reading of the clock
    // would add the time spent writing the files to each age and could push an entry over the
    // limit.
    const auto now = Clock::now();
    struct Row {
        const char* name;
        std::chrono::milliseconds age;  // before now; negative: in the future
        bool folder;
        bool stays;
    };
    using std::chrono::hours;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // The limit is passed in whole seconds: six hours and 900 ms still counts as 21600 s and
    // stays, six hours and one second is 21601 s and goes. A time in the future gives a negative
    // age and stays. A plain file stays however old it is, as the sweep is for sub-folders.
    const Row rows[] = {
        {"vieux", hours(6) + seconds(1), true, false},
        {"tres-vieux", hours(48), true, false},
        {"presque", hours(6) + milliseconds(900), true, true},
        {"recent", seconds(10), true, true},
        {"futur", -hours(1), true, true},
        {"fichier", hours(48), false, true},
    };
    const fs::path outside = fresh_dir("dehors");
    write_file(outside / "garde.txt", "gardé");
    fs::create_directory_symlink(outside, shares / "lien");
    fs::create_directories(shares / "tres-vieux");
    // This link sits inside a folder that will be removed. The removal must delete the link itself
    // and not go through it, or garde.txt would be lost.
    fs::create_directory_symlink(outside, shares / "tres-vieux" / "lien");
    for (const Row& r : rows) {
        const fs::path p = shares / r.name;
        if (r.folder) {
            write_file(p / "photo.jpg", "x");
        } else {
            write_file(p, "x");
        }
        const auto at = std::chrono::time_point_cast<Clock::duration>(now - r.age);
        // The date is set last because creating an entry in a folder renews that folder's own
        // modification time. Set before photo.jpg was written, it would make the old folders look
        // new. File times run on file_clock, hence the conversion.
        fs::last_write_time(p, std::chrono::file_clock::from_sys(at));
    }

    sweep_share_folder(shares, now);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fs::exists(shares / r.name), r.stays);
    }
    EXPECT_TRUE(fs::is_symlink(shares / "lien"));
    EXPECT_EQ(read_file(outside / "garde.txt"), "gardé");
    sweep_share_folder(shares / "absent", now);  // nothing to sweep: nothing happens
}

class ShareTest : public AppLibraryTest {
  public:
    void SetUp() override {
        AppLibraryTest::SetUp();
        fs::remove_all(share_folder());  // each case counts its own sub-folders
    }
    // The desk of a desktop of the test's own.
    ShareDesk desk_on(DesktopLoop& loop) {
        // The three parts are used in turn: a check that there is a window, a way to run work on
        // the main loop, and an opener for when no file manager answers. The desk refers to the
        // loop and to this fixture, so it must not outlive them. The address is stored before done
        // is called, so a share that has its answer finds it in opened.
        return ShareDesk{[] { return ok(); },
                         [&loop](std::function<void()> work) -> Result<void> {
                             loop.post(std::move(work));
                             return ok();
                         },
                         [this](const std::string& uri, platform::FolderOpenDone done) {
                             std::lock_guard lock(m);
                             opened.push_back(uri);
                             done(ok());
                         }};
    }
    // The share's sub-folders, each with its files.
    static std::vector<std::vector<std::string>> share_folders() {
        std::vector<std::vector<std::string>> out;
        const fs::path shares = platform::temp_dir() / "Mirelda-partage";
        // directory_iterator throws on a missing path, so no share folder is reported as no
        // sub-folders. The iterator's order is unspecified: compare several entries only when they
        // are alike.
        if (!fs::exists(shares)) return out;
        for (const auto& entry : fs::directory_iterator(shares)) out.push_back(listing(entry.path()));
        return out;
    }

    std::mutex m;
    std::vector<std::string> opened;
};

// The headless and browser modes have no window: nothing is copied for a
// share that nothing could show, and the export's task never starts.
TEST_F(ShareTest, WithoutAWindowTheShareFailsBeforeCopyingAnything) {
    const std::int64_t a = add("À trier/a.jpg", std::nullopt, true, "a");
    Result<std::uint32_t> shared = share_media_files(handle, {a}, false, window_layer_desk(handle));
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(error_text(shared.error()), "Fenêtre introuvable : ce mode n'a pas de fenêtre");
    // SetUp removed the folder, so its absence shows that the refusal came before even the
    // sub-folder was made.
    EXPECT_FALSE(fs::exists(share_folder()));
    EXPECT_EQ(task_events(), std::vector<std::string>{});
}

TEST_F(ShareTest, NothingToShareLeavesAnEmptySubFolder) {
    DesktopLoop loop;
    // An empty request and an id without a row both make the export succeed with nothing written.
    // It is the share that turns this into an error, once its sub-folder exists, so two empty ones
    // remain at the end.
    for (const std::vector<std::int64_t>& ids :
         {std::vector<std::int64_t>{}, std::vector<std::int64_t>{777}}) {
        Result<std::uint32_t> shared = share_media_files(handle, ids, true, desk_on(loop));
        ASSERT_FALSE(shared.ok());
        EXPECT_EQ(error_text(shared.error()), "Aucun fichier à partager.");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a sub-folder per millisecond
    }
    EXPECT_EQ(share_folders(), (std::vector<std::vector<std::string>>{{}, {}}));
}

TEST_F(ShareTest, TheFileManagerShowsTheSharedFiles) {
    PrivateSessionBus bus;
    if (!bus.started()) GTEST_SKIP() << bus.refusal();
    DesktopLoop loop;
    StandInFileManager manager(loop, false);
    ASSERT_TRUE(manager.serving()) << manager.refusal();
    const std::int64_t b = add("Album/B.jpg", "Album", false, "b");
    const std::int64_t a = add("À trier/a.jpg", std::nullopt, true, "a");

    Result<std::uint32_t> shared = share_media_files(handle, {a, b}, false, desk_on(loop));
    ASSERT_TRUE(shared.ok()) << error_text(shared.error());
    EXPECT_EQ(shared.value(), 2u);
    // Both files travel in a single call. They were asked for as a, then B, but arrive as B, then
    // a: the order comes from the names in the share folder, not from the ids.
    ASSERT_EQ(manager.calls().size(), 1u);
    const std::vector<std::string> uris = manager.calls()[0];
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_NE(uris[0].find("/B.jpg"), std::string::npos) << uris[0];
    EXPECT_NE(uris[1].find("/a.jpg"), std::string::npos) << uris[1];
    // The opener is the fallback and must stay unused once the file manager has answered.
    EXPECT_TRUE(opened.empty());
}

TEST_F(ShareTest, WithoutABusTheFolderIsOpened) {
    // The address points to a socket in a fresh folder where nothing listens, so connecting fails
    // at once and no real session bus is touched.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (fresh_dir("nobus") / "socket").string()).c_str(), 1);
    DesktopLoop loop;
    const std::int64_t a = add("À trier/a.jpg", std::nullopt, true, "a");
    Result<std::uint32_t> shared = share_media_files(handle, {a}, false, desk_on(loop));
    ASSERT_TRUE(shared.ok()) << error_text(shared.error());
    EXPECT_EQ(shared.value(), 1u);
    // Falling back still counts as a success with the number of files shared. What is opened is
    // the share's sub-folder, once, and not each file.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("/Mirelda-partage/"), std::string::npos) << opened[0];
    // The share folder lies in the private temporary folder, never in /tmp itself.
    EXPECT_EQ((fs::status(platform::temp_dir()).permissions() & fs::perms::all), fs::perms::owner_all);
}

TEST_F(ShareTest, AMainThreadThatRefusesOrDropsTheRequest) {
    const std::int64_t a = add("À trier/a.jpg", std::nullopt, true, "a");
    // The opener is left empty in this desk and the next, as the request must not get that far.
    // Here the loop's own error text has to appear in the message.
    ShareDesk refusing{[] { return ok(); },
                       [](std::function<void()>) -> Result<void> { return AppError::io_other("loop ended"); },
                       {}};
    Result<std::uint32_t> shared = share_media_files(handle, {a}, false, refusing);
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(error_text(shared.error()), "Partage impossible : loop ended");

    // The loop reports success but destroys the work without running it. Letting go of the work
    // has to wake the waiting share with an error, or the call would hang; with no cause to quote,
    // the message ends there.
    ShareDesk dropping{[] { return ok(); },
                       [](std::function<void()> work) -> Result<void> {
                           work = nullptr;  // accepted, then let go unrun
                           return ok();
                       },
                       {}};
    shared = share_media_files(handle, {a}, false, dropping);
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(error_text(shared.error()), "Partage impossible.");

    DesktopLoop loop;
    ShareDesk failing = desk_on(loop);
    failing.open_folder = [](const std::string&, platform::FolderOpenDone done) {
        done(AppError::io_other("aucun programme"));
    };
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (fresh_dir("nobus") / "socket").string()).c_str(), 1);
    shared = share_media_files(handle, {a}, false, failing);
    ASSERT_FALSE(shared.ok());
    // rfind with position 0 matches at the very start and nowhere else, so this is a test of the
    // prefix. With neither a bus nor an opener that works, the message must also carry the
    // opener's own reason, checked next.
    EXPECT_EQ(error_text(shared.error()).rfind("Gestionnaire de fichiers indisponible : ", 0), 0u);
    EXPECT_NE(error_text(shared.error()).find("aucun programme"), std::string::npos);
}

}  // namespace
}  // namespace mirelda::test
