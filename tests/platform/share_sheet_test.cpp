// The desktop's share on a desktop of the test's own: a session bus of its
// own with a stand-in file manager that records ShowItems, GLib's main loop
// on a thread playing the main thread, and the fallback to the folder's
// default program, either a stand-in opener or GIO's own pointed at a
// recorder through the test's XDG folders.  No real program is ever opened.
#include "platform/share_sheet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "support/desktop_bus.h"
#include "support/test_env.h"

namespace mirelda::platform {
namespace {

namespace fs = std::filesystem;

// Folders the fallback was asked to open, answered with `result`.
struct OpenerRecord {
    std::mutex m;
    std::vector<std::string> opened;
};
FolderOpener recording_opener(std::shared_ptr<OpenerRecord> record, bool succeed) {
    return [record, succeed](const std::string& uri, FolderOpenDone done) {
        {
            std::lock_guard lock(record->m);
            record->opened.push_back(uri);
        }
        if (succeed) return done(ok());
        done(AppError::io_other("no program for folders"));
    };
}

// Three prepared files in a share folder of the test's own.
struct Prepared {
    fs::path folder;
    std::vector<fs::path> files;
};
Prepared prepare() {
    Prepared p{test::fresh_dir("partage") / "1700000000000", {}};
    for (const char* name : {"a.jpg", "b é.jpg", "c.mp4"}) {
        p.files.push_back(p.folder / name);
        test::write_file(p.files.back(), name);
    }
    return p;
}

// Shares on the loop and waits for the one outcome.
std::optional<ShareOutcome> share(test::DesktopLoop& loop, const Prepared& p, FolderOpener opener) {
    auto [sender, receiver] = make_share_reply();
    auto request = std::make_shared<ShareRequest>(
        ShareRequest{"Partager 3 fichiers", p.folder, storage_files_for_paths(p.files), std::move(sender)});
    loop.post([request, opener] { show_share_sheet(std::move(*request), opener); });
    request.reset();
    return receiver.wait();
}

std::vector<std::string> uris_of(const std::vector<fs::path>& files) {
    std::vector<std::string> out;
    for (const fs::path& f : files) out.push_back(test::file_uri(f));
    return out;
}

TEST(ShareSheet, StorageItemsAreTheReadableFilesInTheirOrder) {
    Prepared p = prepare();
    fs::remove(p.files[1]);
    fs::create_directory(p.folder / "dossier");
    std::vector<fs::path> asked = p.files;
    asked.push_back(p.folder / "dossier");
    EXPECT_EQ(storage_files_for_paths(asked), uris_of({p.files[0], p.files[2]}));
    EXPECT_TRUE(storage_files_for_paths({}).empty());
}

// A file manager that shows the files answers alone; one that refuses them
// leaves the share to the folder's program.
TEST(ShareSheet, TheFileManagerShowsTheFilesOrTheFolderIsOpened) {
    for (bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "the file manager refuses" : "the file manager shows them");
        test::PrivateSessionBus bus;
        if (!bus.started()) GTEST_SKIP() << bus.refusal();
        test::DesktopLoop loop;
        test::StandInFileManager manager(loop, refuses);
        ASSERT_TRUE(manager.serving()) << manager.refusal();
        auto record = std::make_shared<OpenerRecord>();
        Prepared p = prepare();

        std::optional<ShareOutcome> outcome = share(loop, p, recording_opener(record, true));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->shown) << outcome->text;
        const std::vector<std::vector<std::string>> shown =
            refuses ? std::vector<std::vector<std::string>>{}
                    : std::vector<std::vector<std::string>>{uris_of(p.files)};
        EXPECT_EQ(manager.calls(), shown);
        const std::vector<std::string> opened =
            refuses ? std::vector<std::string>{test::file_uri(p.folder)} : std::vector<std::string>{};
        EXPECT_EQ(record->opened, opened);
    }
}

TEST(ShareSheet, ABusWithoutAFileManagerFallsBackToTheFolder) {
    test::PrivateSessionBus bus;
    if (!bus.started()) GTEST_SKIP() << bus.refusal();
    test::DesktopLoop loop;
    auto record = std::make_shared<OpenerRecord>();
    Prepared p = prepare();

    std::optional<ShareOutcome> outcome = share(loop, p, recording_opener(record, false));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->shown);
    // Both failures are told: the bus's, then the opener's.
    EXPECT_NE(outcome->text.find("FileManager1"), std::string::npos) << outcome->text;
    EXPECT_NE(outcome->text.find("no program for folders"), std::string::npos) << outcome->text;
    EXPECT_EQ(record->opened, std::vector<std::string>{test::file_uri(p.folder)});
}

TEST(ShareSheet, WithoutABusTheFolderIsOpened) {
    const fs::path nowhere = test::fresh_dir("nobus") / "socket";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.string()).c_str(), 1);
    test::DesktopLoop loop;
    auto record = std::make_shared<OpenerRecord>();
    Prepared p = prepare();

    std::optional<ShareOutcome> outcome = share(loop, p, recording_opener(record, true));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->shown) << outcome->text;
    EXPECT_EQ(record->opened, std::vector<std::string>{test::file_uri(p.folder)});
}

// GIO's own opener, pointed by the test's XDG folders at a recorder that is
// the default program for folders.
TEST(ShareSheet, GiosOpenerStartsTheDefaultProgramForFolders) {
    const fs::path record = test::fresh_dir("rec") / "opened";
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path script = test::fresh_dir("bin") / "record";
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(data / "applications");
    test::write_file(data / "applications" / "mirelda-test-folders.desktop",
                     "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script.string() +
                         " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    fs::create_directories(config);
    test::write_file(config / "mimeapps.list",
                     "[Default Applications]\ninode/directory=mirelda-test-folders.desktop\n");
    setenv("DBUS_SESSION_BUS_ADDRESS",
           ("unix:path=" + (test::fresh_dir("nobus") / "socket").string()).c_str(), 1);
    test::DesktopLoop loop;
    Prepared p = prepare();

    std::optional<ShareOutcome> outcome = share(loop, p, default_folder_opener());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->shown) << outcome->text;
    std::string text;
    for (int i = 0; i < 500 && text.empty(); ++i) {
        text = fs::exists(record) ? test::read_file(record) : std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // GIO hands a local folder over as its path or as its URI.
    EXPECT_TRUE(text == test::file_uri(p.folder) + "\n" || text == p.folder.string() + "\n") << text;
}

TEST(ShareSheet, ARequestLetGoUnrunClosesTheChannelWithoutAnOutcome) {
    auto [sender, receiver] = make_share_reply();
    { ShareRequest dropped{"t", "/", {}, std::move(sender)}; }
    EXPECT_FALSE(receiver.wait().has_value());
}

TEST(ShareSheet, OnlyTheFirstOutcomeIsSent) {
    auto [sender, receiver] = make_share_reply();
    sender.send({true, ""});
    sender.send({false, "plus tard"});
    std::optional<ShareOutcome> outcome = receiver.wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->shown);
}

}  // namespace
}  // namespace mirelda::platform
