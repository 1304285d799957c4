// Switching the library as the interface asks for it: the folder checked and
// made, stored in the settings (memory and file), its catalogue in place of
// the old one, the reply a whole start-up record, the scan started; and a
// switch that fails leaves the library that works in the settings and in use.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_library_fixture.h"
#include "catalog/library_photos.h"
#include "catalog/scan.h"
#include "core/config.h"
#include "core/library_switch.h"
#include "core/time_text.h"
#include "faces/face_models.h"
#include "platform/env.h"
#include "support/small_disk.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using Reply = test::HeadlessApp::Reply;

class LibrarySwitch : public test::CommandLibraryTest {
  protected:
    Reply switch_to(const std::string& path) {
        return app->invoke("set_library_path", nlohmann::json{{"path", path}}.dump());
    }
    std::string library_in_memory() { return app_state(handle).settings.copy().libraryPath; }
    std::string library_in_file() {
        auto loaded = load_config();
        if (!loaded.ok() || !loaded.value()) return "(no settings file)";
        return loaded.value()->libraryPath;
    }
    // The library view's counts as the app sees them now.
    std::string counts() {
        auto r = app->invoke("snapshot", R"({"view":"library"})");
        auto j = nlohmann::json::parse(r.text, nullptr, false);
        return j.is_object() ? j["counts"].dump() : r.text;
    }
    // Waits for the library scan the last switch started to end: one more
    // task list with the task "library" followed by one without it.
    void wait_for_scan() {
        ++scans_;
        const auto ended = [this] {
            const auto events = app->events_named("task-progress");
            std::size_t n = 0;
            for (std::size_t i = 1; i < events.size(); ++i) {
                const bool before = events[i - 1].payload.find(R"("id":"library")") != std::string::npos;
                const bool after = events[i].payload.find(R"("id":"library")") != std::string::npos;
                if (before && !after) ++n;
            }
            return n;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ended() < scans_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(ended(), scans_);
    }

  private:
    std::size_t scans_ = 0;
};

// A folder several levels deep that does not exist yet, typed with spaces
// around it: made whole, stored without the spaces, laid out as a library;
// the scan then adopts the photo already there.
TEST_F(LibrarySwitch, ANewFolderBecomesTheLibraryAndItsPhotosAreAdopted) {
    add_inbox("ancienne.jpg");
    const fs::path target = test::fresh_dir("ailleurs") / "a" / "b" / "Mirelda";
    const fs::path loose = target.parent_path() / "photos";
    auto r = switch_to("  " + target.string() + " \t");
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    const std::string expected_snapshot =
        R"({"media":[],"folders":[],"counts":{"library":0,"inbox":0,"trash":0},"view":"library",)"
        R"("people":[{"id":0,"name":"Sans correspondance","count":0,"hidden":false,"cover":null}],)"
        R"("facesMode":"on","facesDone":0,"facesTotal":0,"facesRunning":false,"askEmptyFolder":true,)"
        R"("backupPath":"","backupMirror":false,"backupAt":""})";
    EXPECT_EQ(r.text, R"({"libraryPath":")" + target.string() +
                          R"(","thumbPx":180,"version":"0.3.0","snapshot":)" + expected_snapshot +
                          R"(,"lastImport":null,"updateNotice":null,"openView":"","facesMode":"on",)"
                          R"("recogniser":")" +
                          std::string(built_in_recogniser().name) + R"("})");
    EXPECT_EQ(library_in_memory(), target.string());
    EXPECT_EQ(library_in_file(), target.string());
    for (const char* made : {"À trier", ".mirelda/thumbs", ".mirelda/corbeille", ".mirelda/catalog.sqlite"}) {
        EXPECT_TRUE(fs::exists(target / made)) << made;
    }
    // The old library is left as it was.
    EXPECT_EQ(files_below("À trier/"),
              std::vector<std::string>{"À trier/ancienne.jpg=contenu de À trier/ancienne.jpg"});

    // A folder of loose photos: an empty library at first, the scan adopts them.
    test::write_photo(loose / "Vacances" / "plage.jpg", 3);
    r = switch_to(loose.string() + "/");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(r.text.find(R"("libraryPath":")" + loose.string() + R"(")"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find(R"("counts":{"library":0,"inbox":0,"trash":0})"), std::string::npos) << r.text;
    wait_for_scan();
    EXPECT_EQ(library_in_file(), loose.string());  // stored without the trailing separator
    EXPECT_EQ(counts(), R"({"inbox":0,"library":1,"trash":0})");
}

// A library whose faces another recogniser made opens without them, as after
// "Tout recommencer", its photos waiting for this program's recogniser.
TEST_F(LibrarySwitch, TheFacesOfAnotherRecogniserAreClearedAtTheSwitch) {
    const std::int64_t a = add_in("Voyages", "a.jpg");
    sql(fmt::format(
        "UPDATE media SET face_done = 1; INSERT INTO face_person (id, name) VALUES (1, 'Alice');"
        "INSERT INTO face (media_id, person_id, score, embedding) VALUES ({}, 1, 0.9, zeroblob(512));"
        "INSERT INTO face_recogniser (id, name) VALUES (1, 'autre-modele');",
        a));
    const fs::path first = root;
    ASSERT_TRUE(switch_to((test::fresh_dir("autre") / "Photos").string()).ok);
    wait_for_scan();
    auto r = switch_to(first.string());
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM face UNION ALL SELECT count(*) FROM face_person"),
              (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(test::sql_rows(db, "SELECT id, face_done FROM media"),
              std::vector<std::string>{fmt::format("{}|0", a)});
    EXPECT_EQ(test::sql_rows(db, "SELECT name FROM face_recogniser"),
              std::vector<std::string>{std::string(built_in_recogniser().name)});
}

// Back to a folder that holds a library: its own catalogue and media.
TEST_F(LibrarySwitch, AnExistingLibraryIsReusedWithItsCatalogue) {
    const std::int64_t a = add_in("Voyages", "a.jpg");
    const fs::path first = root;
    const fs::path other = test::fresh_dir("autre") / "Photos";
    ASSERT_TRUE(switch_to(other.string()).ok);
    wait_for_scan();
    EXPECT_EQ(counts(), R"({"inbox":0,"library":0,"trash":0})");
    auto r = switch_to(first.string());
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    EXPECT_NE(r.text.find(fmt::format(R"("media":[{{"id":{},"name":"a.jpg")", a)), std::string::npos)
        << r.text;
    EXPECT_EQ(library_in_file(), first.string());
}

// A switch made while the scan of the library left is running, in each of
// its phases: that scan stops, adds nothing to the catalogue now open and
// forgets none of its rows, and the library now open is scanned in its place.
TEST_F(LibrarySwitch, AScanOfTheLibraryLeftStopsAndTheOpenOneIsScanned) {
    add_in("Voyages", "a.jpg");
    add_trashed("t.jpg", "Voyages/t.jpg", "Voyages", now_text());
    const fs::path first = root;
    const struct {
        ScanPhase phase;
        bool repair;
    } cases[] = {{ScanPhase::Adopt, false}, {ScanPhase::Forget, false}, {ScanPhase::Thumbs, true}};
    for (const auto& c : cases) {
        const std::string name = fmt::format("nouvelle-{}.jpg", static_cast<int>(c.phase));
        SCOPED_TRACE(name);
        const std::vector<std::string> before = rows();
        test::write_photo(first / "Voyages" / name, 9 + static_cast<unsigned>(c.phase));
        const fs::path other = test::fresh_dir("vrac") / "Photos";
        for (unsigned i = 0; i < 4; ++i) test::write_photo(other / "Vrac" / fmt::format("w{}.jpg", i), i + 1);
        ASSERT_TRUE(set_library_path_work(handle, other.string(), {}).ok());
        bool switched = false;
        scan_library(handle, c.repair, [&](ScanPhase phase, std::uint64_t) {
            if (phase != c.phase || switched) return;
            switched = true;
            ASSERT_TRUE(set_library_path_work(handle, first.string(), {}).ok());
        });
        ASSERT_TRUE(switched);
        const std::vector<std::string> after = rows();
        ASSERT_EQ(after.size(), before.size() + 1) << fmt::format("{}", fmt::join(after, "\n"));
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + before.size()), before);
        EXPECT_NE(after.back().find("|" + name + "|Voyages/" + name + "|Voyages|"), std::string::npos)
            << after.back();
    }
}

// Refusals change nothing: no folder made, the settings and the catalogue as they were.
TEST_F(LibrarySwitch, RefusedPathsChangeNothing) {
    add_inbox("a.jpg");
    ASSERT_TRUE(save_config(AppConfig{root.string()}).ok());
    const fs::path place = test::fresh_dir("refus");
    test::write_file(place / "fichier.jpg", "x");
    const fs::path cwd = fs::current_path();
    fs::current_path(place);
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {(place / "fichier.jpg").string(), "Cet emplacement n'est pas un dossier."},
        {"fichier.jpg", "Cet emplacement n'est pas un dossier."},
        {"", "Choisissez un dossier."},
        {"  \t ", "Choisissez un dossier."},
        {"/", "Choisissez un dossier, pas la racine du disque."},
        {"//", "Choisissez un dossier, pas la racine du disque."},
        {" / ", "Choisissez un dossier, pas la racine du disque."},
        {"C:", "Choisissez un dossier, pas la racine du disque."},
        {"C:\\", "Choisissez un dossier, pas la racine du disque."},
        {"C:/", "Choisissez un dossier, pas la racine du disque."},
        {"c:\\\\\\", "Choisissez un dossier, pas la racine du disque."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        auto r = switch_to(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.error);
        EXPECT_EQ(library_in_memory(), root.string());
        EXPECT_EQ(test::listing(place), std::vector<std::string>{"fichier.jpg=x"});
    }
    fs::current_path(cwd);
    EXPECT_EQ(library_in_file(), root.string());
    EXPECT_EQ(counts(), R"({"inbox":1,"library":1,"trash":0})");
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());  // no scan started
}

// The place is judged once ".", "..", doubled separators and links are
// resolved: a folder of the system is refused however it is written, before
// anything is created or stored.  (The top of the disk, written every way, is
// the table of library_place: a switch there that went through would lay out
// and scan the whole disk.)
TEST_F(LibrarySwitch, SystemFoldersAreRefusedHoweverWritten) {
    ASSERT_TRUE(save_config(AppConfig{root.string()}).ok());
    const fs::path place = test::fresh_dir("refus");
    fs::create_directory_symlink("/etc", place / "vers-etc");
    const std::string kSystem = "Choisissez un dossier à vous, pas un dossier du système.";
    // Names of this test's own, so that a switch that went through leaves
    // nothing but these folders, removed below.
    const std::vector<fs::path> made = {"/etc/mirelda-essai", "/usr/share/mirelda-essai",
                                        "/run/user/0/mirelda-essai", "/proc/mirelda-essai"};
    const std::string cases[] = {
        "/etc/mirelda-essai/",
        "//usr/share/./mirelda-essai",
        "/run/user/0/mirelda-essai",
        "/tmp/../etc/mirelda-essai",
        (place / "vers-etc" / "mirelda-essai").string(),
        (place / "vers-etc" / ".." / "proc" / "mirelda-essai").string(),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE("'" + path + "'");
        auto r = switch_to(path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kSystem);
        EXPECT_EQ(library_in_memory(), root.string());
    }
    for (const fs::path& p : made) {
        EXPECT_FALSE(fs::exists(p)) << p;
        std::error_code ec;
        fs::remove_all(p, ec);
    }
    EXPECT_EQ(library_in_file(), root.string());
    EXPECT_TRUE(app_state(handle).tasks.copy().empty());  // no scan started
}

// A relative path is stored as the absolute path it names when it is set, so
// that a start from another folder opens the same library.
TEST_F(LibrarySwitch, ARelativePathIsStoredAbsolute) {
    const fs::path place = fs::canonical(test::fresh_dir("relatif"));
    const fs::path cwd = fs::current_path();
    fs::current_path(place);
    auto r = switch_to("  Photos/./Mirelda//");
    fs::current_path(cwd);
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    const fs::path expected = place / "Photos" / "Mirelda";
    EXPECT_EQ(library_in_memory(), expected.string());
    EXPECT_EQ(library_in_file(), expected.string());
    EXPECT_NE(r.text.find(R"("libraryPath":")" + expected.string() + R"(")"), std::string::npos) << r.text;
    EXPECT_TRUE(fs::is_regular_file(expected / ".mirelda" / "catalog.sqlite"));
}

// A switch that fails after the folder was made keeps the library that works:
// in memory, in the settings file and as the open catalogue; once the cause
// is gone the same switch goes through.
TEST_F(LibrarySwitch, AFailedSwitchLeavesTheOldLibraryInTheSettings) {
    add_inbox("a.jpg");
    // The settings file names the current library, as after a start.
    AppConfig current{root.string()};
    ASSERT_TRUE(save_config(current).ok());
    const std::string settings_text = test::read_file(config_path());
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> provoke;
        std::function<void(const fs::path& target)> mend;
    };
    const Case cases[] = {
        {"the data folder's place holds a file",
         [](const fs::path& t) { test::write_file(t / ".mirelda", "x"); },
         [](const fs::path& t) { fs::remove(t / ".mirelda"); }},
        {"the catalogue cannot be opened",
         [](const fs::path& t) { fs::create_directories(t / ".mirelda" / "catalog.sqlite" / "x"); },
         [](const fs::path& t) { fs::remove_all(t / ".mirelda" / "catalog.sqlite"); }},
        {"the settings file cannot be written",
         [](const fs::path&) {
             fs::remove(config_path());
             fs::create_directories(config_path() / "x");
         },
         [&](const fs::path&) {
             fs::remove_all(config_path());
             test::write_file(config_path(), settings_text);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = test::fresh_dir("cible") / "Mirelda";
        fs::create_directories(target);
        c.provoke(target);
        auto r = switch_to(target.string());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(library_in_memory(), root.string());
        c.mend(target);
        EXPECT_EQ(test::read_file(config_path()), settings_text);
        EXPECT_EQ(counts(), R"({"inbox":1,"library":1,"trash":0})");  // the old catalogue in use
        EXPECT_TRUE(app_state(handle).tasks.copy().empty());

        r = switch_to(target.string());
        ASSERT_TRUE(r.ok) << r.text;
        wait_for_scan();
        EXPECT_EQ(library_in_file(), target.string());
        EXPECT_EQ(counts(), R"({"inbox":0,"library":0,"trash":0})");
        ASSERT_TRUE(switch_to(root.string()).ok);
        wait_for_scan();
        ASSERT_TRUE(save_config(current).ok());
    }
}

// A library on a full disk opens as at a start, even when its old trash
// cannot be purged for want of room, and its start-up record says that the
// disk is full, once.
TEST_F(LibrarySwitch, ALibraryOnAFullDiskOpensWithTheDisksNotice) {
    test::SmallDisk disk(4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    const fs::path first = root;
    library_at(disk.path() / "Mirelda");
    add_inbox("a.jpg");
    // Trashed long ago, its file gone already: its purge makes no room.
    const std::int64_t old = add_trashed("t.jpg", "À trier/t.jpg", std::nullopt, "2020-01-01T00:00:00");
    fs::remove_all(root / fmt::format(".mirelda/corbeille/{}", old));
    db.close();
    disk.fill();

    auto r = switch_to(root.string());
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    EXPECT_NE(r.text.find(R"("updateNotice":"Le disque est plein : Mirelda ne peut plus rien y enregistrer. )"
                          R"(Videz la corbeille ou libérez de la place sur ce disque.")"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find(R"("counts":{"library":1,"inbox":1,"trash":1})"), std::string::npos) << r.text;
    EXPECT_EQ(library_in_memory(), root.string());
    r = app->invoke("bootstrap", "{}");
    EXPECT_NE(r.text.find(R"("updateNotice":null)"), std::string::npos) << r.text;
    // Back to the first library, so that no connection outlives the small disk.
    ASSERT_TRUE(switch_to(first.string()).ok);
    wait_for_scan();
}

// The update notice goes with the first start-up record, whichever command builds it.
TEST_F(LibrarySwitch, TheUpdateNoticeComesWithTheSwitchAndThenNoMore) {
    const fs::path notice = platform::temp_dir() / "mirrelda-update-notice.txt";
    test::write_file(notice, "1602\n");
    auto r = switch_to((test::fresh_dir("autre") / "Mirelda").string());
    ASSERT_TRUE(r.ok) << r.text;
    wait_for_scan();
    EXPECT_NE(
        r.text.find(R"("updateNotice":"Mise à jour annulée : l’autorisation d’administrateur n’a pas été )"
                    R"(donnée. Mirelda reste sur cette version.")"),
        std::string::npos)
        << r.text;
    EXPECT_FALSE(fs::exists(notice));
    r = app->invoke("bootstrap", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(r.text.find(R"("updateNotice":null)"), std::string::npos) << r.text;
}

TEST(DiskRoot, OnlyTheTopOfADiskIsRefused) {
    for (const char* root : {"", "/", "//", "\\", "/\\/", "C:", "C:\\", "C:/", "c:\\\\\\", "z:", "Z://"}) {
        EXPECT_TRUE(is_disk_root(root)) << root;
    }
    for (const char* folder : {"/home", "/media/cle/", "C:\\a", "C:a", "1:", "é:", "CC:", "Photos", "./"}) {
        EXPECT_FALSE(is_disk_root(folder)) << folder;
    }
}

}  // namespace
}  // namespace mirelda
