// Each operation on many items killed at several of its points in turn
// (the Nth time a point is reached: at the first item, in the middle, at
// the last), each time from the same library kept before it; then the
// program is started again, the next import runs, and a repair scan after
// it.  After each: nothing lost or copied twice, no row without its file,
// no file without its row, nothing half written, the catalogue sound, and
// what the operation kept (the library's contents, the backup, the export)
// whole.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <iostream>
#include <regex>

#include "app/kill_fixture.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

using test::KillTest;
constexpr int kPhotos = KillTest::kPhotos;

const char* const kScan = "repair_library";
// The scan's task shown, then the task list empty again.
const char* const kScanStarted = R"(wait-event task-progress "id":"library")";
const char* const kScanEnded = R"(wait-event task-progress {"tasks":[]})";

class KillPhases;

struct Phase {
    const char* name;
    bool seeded;                               // the library holds the photos before the operation
    std::vector<std::string> prepare;          // commands run to the end once, before the kept state
    std::function<void(KillPhases&)> arrange;  // then files changed by hand (none when empty)
    std::vector<std::string> killed;           // the operation, killed at each point in turn
    std::vector<std::string> points;           // "<point>#<occurrence>"
    bool killed_run_seeds = false;             // the killed start is the first one, seeding the library
    std::vector<std::string> after;            // run after the restart's import, before the checks
    // What the operation keeps, checked after every restart.
    std::function<void(KillPhases&)> expect;
    // What the kill itself left, checked before the restart (nothing when empty).
    std::function<void(KillPhases&)> left_by_kill;
};

std::string name_of(const ::testing::TestParamInfo<Phase>& info) {
    return info.param.name;
}

void PrintTo(const Phase& phase, std::ostream* out) {
    *out << phase.name;
}

fs::path backup_folder(const fs::path& base) {
    return base / "out" / "sauvegarde";
}

fs::path export_folder(const fs::path& base) {
    return base / "out" / "export";
}

class KillPhases : public KillTest, public ::testing::WithParamInterface<Phase> {
  public:
    // The library, the settings and the output folders as they were before the operation.
    void keep() {
        kept = base / "kept";
        fs::remove_all(kept);
        fs::create_directories(kept);
        for (const char* dir : {"lib", "settings", "out"}) {
            if (fs::exists(base / dir)) fs::copy(base / dir, kept / dir, fs::copy_options::recursive);
        }
        contents_before = test::library_contents(root);
    }

    void restore_kept() {
        for (const char* dir : {"lib", "settings", "out"}) {
            fs::remove_all(base / dir);
            if (fs::exists(kept / dir)) fs::copy(kept / dir, base / dir, fs::copy_options::recursive);
        }
    }

    // The library's files outside its data folder, path → hash (what a backup holds).
    std::map<std::string, std::string> library_outside_data() {
        std::map<std::string, std::string> files = test::hashed_files(root);
        std::erase_if(files, [](const auto& f) { return f.first.starts_with(".mirelda"); });
        return files;
    }

    fs::path kept;
    std::multiset<std::string> contents_before;
    std::string removed_by_hand;  // the content of a library file deleted by hand
};

// The operation moved files about; none came or went.
void contents_kept(KillPhases& t) {
    EXPECT_EQ(test::library_contents(t.root), t.contents_before);
}

// The scan's case: the photo whose file was deleted by hand comes back
// when the next import meets its row already forgotten; nothing else came,
// went, or is there twice.
void contents_kept_but_the_forgotten_one(KillPhases& t) {
    std::multiset<std::string> after = test::library_contents(t.root);
    for (const std::string& hash : t.contents_before) {
        auto at = after.find(hash);
        ASSERT_NE(at, after.end()) << hash;
        after.erase(at);
    }
    EXPECT_TRUE(after.empty() || after == std::multiset<std::string>{t.removed_by_hand});
    EXPECT_EQ(t.rows("SELECT count(*) - count(DISTINCT content_hash) FROM media"),
              std::vector<std::string>{"0"});
}

// Each photo of the source once, after the import that follows the restart.
void sources_imported_once(KillPhases& t) {
    std::multiset<std::string> wanted;
    for (const auto& [path, hash] : t.sources) wanted.insert(hash);
    EXPECT_EQ(test::library_contents(t.root), wanted);
    EXPECT_EQ(t.rows("SELECT count(*), count(DISTINCT content_hash) FROM media"),
              std::vector<std::string>{fmt::format("{}|{}", kPhotos, kPhotos)});
}

TEST_P(KillPhases, EveryKillLeavesTheLibraryWhole) {
    const Phase& phase = GetParam();
    fs::create_directories(backup_folder(base));
    fs::create_directories(export_folder(base));
    if (phase.seeded) {
        seed_library();
        if (HasFatalFailure()) return;
    }
    for (const std::string& command : phase.prepare) {
        test::ProcessResult prepared = run({command});
        ASSERT_EQ(prepared.exit_code, 0) << command << "\n" << prepared.err;
        ASSERT_EQ(prepared.out.find("reply " + command.substr(0, command.find(' ')) + " error"),
                  std::string::npos)
            << prepared.out;
    }
    if (phase.arrange) phase.arrange(*this);
    if (phase.seeded) keep();

    int survived = 0;
    for (const std::string& point : phase.points) {
        SCOPED_TRACE(point);
        if (phase.seeded) {
            restore_kept();
        } else {
            fs::remove_all(base / "lib");
        }
        test::ProcessResult killed = run(phase.killed, point, phase.killed_run_seeds);
        ASSERT_EQ(killed.signal, SIGKILL) << "never reached " << point << "\n" << killed.out << killed.err;
        if (phase.left_by_kill) phase.left_by_kill(*this);

        // The restart, the next import and a repair scan, then what follows the operation.
        std::vector<std::string> restart = {import_command(), kScan, kScanStarted, kScanEnded};
        restart.insert(restart.end(), phase.after.begin(), phase.after.end());
        test::ProcessResult restarted = run(restart);
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        expect_library_whole();
        if (phase.expect) phase.expect(*this);
        if (HasFailure()) return;
        ++survived;
    }
    std::cout << "[ kills    ] " << phase.name << ": " << survived << " kills survived\n";
}

// Every id of the library.
std::string all_ids() {
    std::string ids;
    for (int i = 1; i <= kPhotos; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
    return ids;
}

std::vector<std::string> occurrences(const char* point, std::initializer_list<int> which) {
    std::vector<std::string> out;
    for (int n : which) out.push_back(fmt::format("{}#{}", point, n));
    return out;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> out;
    for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
    return out;
}

const std::string kIds = all_ids();

// The points of an operation on the four items: each one's intent on the
// disk and its file moved, then its rows written; the rows committed after
// the 1st, 3rd and 4th item; the folders flushed before the intents go.
std::vector<std::string> item_points(const std::string& op) {
    return joined(
        {occurrences((op + ":recorded").c_str(), {1, 2, 3, 4}),
         occurrences((op + ":moved").c_str(), {1, 2, 3, 4}), occurrences((op + ":rows").c_str(), {2}),
         occurrences((op + ":committed").c_str(), {1, 2, 3}), occurrences((op + ":flushed").c_str(), {1})});
}

std::string export_command(bool compressed) {
    return fmt::format(R"(export_media {{"ids":[{}],"compressed":{},"dest":"$EXPORT"}})", kIds, compressed);
}

const char* const kBackupSettings = R"(set_backup {"path":"$BACKUP","mirror":true,"view":"library"})";

// The next backup made the backup folder the library's files, each whole.
void backup_mirrors_library(KillPhases& t) {
    EXPECT_EQ(test::hashed_files(backup_folder(t.base)), t.library_outside_data());
}

// A backup killed in the middle of its first run: every file at its name
// is whole, the others at most under their part names.
void backup_whole_or_missing(KillPhases& t) {
    const std::map<std::string, std::string> library = t.library_outside_data();
    for (const auto& [path, hash] : test::hashed_files(backup_folder(t.base))) {
        if (path.ends_with(".part")) {
            EXPECT_TRUE(library.contains(path.substr(0, path.size() - 5))) << path;
            continue;
        }
        const auto there = library.find(path);
        ASSERT_NE(there, library.end()) << path;
        EXPECT_EQ(hash, there->second) << path;
    }
}

// The export run again after the restart: every item is there whole at
// least once, and no part file is left.
void export_whole(KillPhases& t) {
    const fs::path folder = export_folder(t.base);
    EXPECT_EQ(test::unfinished_files(folder), std::vector<std::string>{});
    // "photo-a.jpg" and a second export's "photo-a-2.jpg" are one item.
    const std::regex again("-[0-9]+(\\.jpg)$");
    std::set<std::string> names;
    for (const auto& [path, hash] : test::hashed_files(folder))
        names.insert(std::regex_replace(path, again, "$1"));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kPhotos)) << fmt::format("{}", fmt::join(names, " "));
}

// A photo copied into a folder by hand (to adopt), a row whose file was
// deleted by hand (to forget), two thumbnails gone (to make again).
void arrange_scan(KillPhases& t) {
    test::write_photo(t.root / "Vacances" / "nouvelle.jpg", 77, 96, 64);
    const fs::path removed = t.root / t.rows("SELECT rel_path FROM media WHERE id = 2").at(0);
    t.removed_by_hand = hash_file_content(removed).value();
    fs::remove(removed);
    fs::remove(thumb_path(t.root, 3));
    fs::remove(thumb_path(t.root, 4));
}

const std::string kMoveAll =
    fmt::format(R"(move_to_folder {{"ids":[{}],"folder":"Vacances","view":"library"}})", kIds);
const std::string kTrashAll = fmt::format(R"(trash_media {{"ids":[{}],"view":"library"}})", kIds);

INSTANTIATE_TEST_SUITE_P(
    Operations, KillPhases,
    ::testing::Values(
        // Only the import's first temporary write: the later ones are thumbnails made after the
        // script's last command, which a slow machine may end before.
        Phase{.name = "import",
              .seeded = false,
              .killed = {KillTest::import_command()},
              .points = joined({occurrences("copy:part", {1, 3}), occurrences("import:recorded", {1, 2, 4}),
                                occurrences("import:moved", {1, 3, 4}), occurrences("write:temp", {1})}),
              .expect = sources_imported_once},
        // The first start seeds the library from a folder.
        Phase{
            .name = "seeding",
            .seeded = false,
            .points = joined({occurrences("copy:part", {2, 4}), occurrences("import:recorded", {1, 3}),
                              occurrences("import:moved", {2, 4}), occurrences("write:temp", {1, 2, 3, 5})}),
            .killed_run_seeds = true,
            .expect = sources_imported_once},
        Phase{.name = "move",
              .seeded = true,
              .killed = {kMoveAll},
              .points = item_points("move"),
              .expect = contents_kept},
        Phase{.name = "trash",
              .seeded = true,
              .killed = {kTrashAll},
              .points = item_points("trash"),
              .expect = contents_kept},
        Phase{.name = "restore",
              .seeded = true,
              .prepare = {kTrashAll},
              .killed = {fmt::format(R"(restore_media {{"ids":[{}],"view":"trash"}})", kIds)},
              .points = item_points("restore"),
              .expect = contents_kept},
        Phase{.name = "folder_to_trash",
              .seeded = true,
              .prepare = {kMoveAll},
              .killed = {R"(delete_folders {"paths":["Vacances"],"destination":"trash","view":"library"})"},
              .points = item_points("trash"),
              .expect = contents_kept},
        Phase{.name = "folder_to_inbox",
              .seeded = true,
              .prepare = {kMoveAll},
              .killed = {R"(delete_folders {"paths":["Vacances"],"destination":"inbox","view":"library"})"},
              .points = item_points("move"),
              .expect = contents_kept},
        // The first backup, then a photo gone from the library (the mirror
        // has its copy to remove) and one moved (a copy to make, one to remove).
        Phase{.name = "backup",
              .seeded = true,
              .prepare = {kBackupSettings, "run_backup {}", R"(trash_media {"ids":[1],"view":"library"})",
                          R"(delete_forever {"ids":[1],"view":"trash"})",
                          R"(move_to_folder {"ids":[2],"folder":"Vacances","view":"library"})"},
              .killed = {"run_backup {}"},
              .points = joined({occurrences("copy:part", {1}), occurrences("backup:copied", {1}),
                                occurrences("backup:mirrored", {1, 2}), occurrences("write:temp", {2})}),
              .after = {"run_backup {}"},
              .expect = backup_mirrors_library},
        // The first backup of the photos, killed while its copies wait
        // under their part names and while they are renamed.
        Phase{.name = "backup_first",
              .seeded = true,
              .prepare = {kBackupSettings},
              .killed = {"run_backup {}"},
              .points = joined({occurrences("copy:part", {1, 3}), occurrences("backup:copied", {1, 3})}),
              .after = {"run_backup {}"},
              .expect = backup_mirrors_library,
              .left_by_kill = backup_whole_or_missing},
        Phase{.name = "export_plain",
              .seeded = true,
              .killed = {export_command(false)},
              .points = occurrences("copy:part", {1, 2, 4}),
              .after = {export_command(false)},
              .expect = export_whole},
        Phase{.name = "export_compressed",
              .seeded = true,
              .killed = {export_command(true)},
              .points = occurrences("export:part", {1, 3, 4}),
              .after = {export_command(true)},
              .expect = export_whole},
        Phase{.name = "scan",
              .seeded = true,
              .arrange = arrange_scan,
              .killed = {kScan, kScanStarted, kScanEnded},
              .points = joined({occurrences("scan:adopted", {1, 3, 4}), occurrences("scan:forgotten", {1}),
                                occurrences("scan:thumb", {1, 2}), occurrences("write:temp", {2, 3})}),
              .expect = contents_kept_but_the_forgotten_one}),
    name_of);

}  // namespace
}  // namespace mirelda
