// The program killed at a named point and started again, on a library of a
// few small photos in a folder of the test's own: the runs, the rows, and
// what every restart must find (`expect_library_whole`).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/hash.h"
#include "catalog/library_photos.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "support/process.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda::test {

namespace kill_fs = std::filesystem;

// Path → content hash of every file below `dir` (none when it is absent).
inline std::map<std::string, std::string> hashed_files(const kill_fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!kill_fs::exists(dir, ec)) return out;
    for (const auto& entry : kill_fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            out[kill_fs::relative(entry.path(), dir).string()] = hash_file_content(entry.path()).value();
        }
    }
    return out;
}

// The media files of the library: every file outside .mirelda, and those of
// the trash folders, as library-relative paths.
inline std::multiset<std::string> library_files(const kill_fs::path& root) {
    std::multiset<std::string> files;
    for (auto it = kill_fs::recursive_directory_iterator(root); it != kill_fs::recursive_directory_iterator();
         ++it) {
        if (it->path().filename() == ".mirelda") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.insert(kill_fs::relative(it->path(), root).string());
    }
    std::error_code ec;
    for (const auto& item : kill_fs::directory_iterator(trash_dir(root), ec)) {
        for (const auto& file : kill_fs::directory_iterator(item.path()))
            files.insert(kill_fs::relative(file.path(), root).string());
    }
    return files;
}

// The contents of the library's media files, each hash as often as it is there.
inline std::multiset<std::string> library_contents(const kill_fs::path& root) {
    std::multiset<std::string> contents;
    for (const std::string& rel : library_files(root)) contents.insert(hash_file_content(root / rel).value());
    return contents;
}

// The files below `dir` that a writer left unfinished: ".part" copies,
// the import's "part-" copies and the temporary names of files written then
// renamed (".tmp-").  Those of the process `ended` (the last one, ended as it
// ended while writing thumbnails) are the next start's to sweep.
inline std::vector<std::string> unfinished_files(const kill_fs::path& dir, pid_t ended = -1) {
    std::vector<std::string> left;
    std::error_code ec;
    if (!kill_fs::exists(dir, ec)) return left;
    const std::string own = fmt::format("tmp-{}-", ended);
    const std::string own_copy = fmt::format("part-{}-", ended);
    for (const auto& entry : kill_fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (ended > 0 && (name.find(own) != std::string::npos || name.starts_with(own_copy))) continue;
        if (name.ends_with(".part") || name.starts_with("part-") || name.find(".tmp-") != std::string::npos)
            left.push_back(entry.path().string());
    }
    return left;
}

// Public: the tables of cases check the library through free functions.
class KillTest : public ::testing::Test {
  public:
    static constexpr int kPhotos = 4;

    void SetUp() override {
        base = fresh_dir("kill");
        source = base / "photos";
        for (int i = 0; i < kPhotos; ++i) {
            write_photo(source / fmt::format("photo-{}.jpg", static_cast<char>('a' + i)), 11 + i, 96, 64);
        }
        sources = hashed_files(source);
        root = base / "lib" / "Mirelda";
        settings = base / "settings" / "v3.json";
        write_settings("off");
        env = {
            {"MIRELDA_LIBRARY", root.string()},        {"MIRRELDA_GLOBAL_CONFIG", settings.string()},
            {"LOCALAPPDATA", (base / "lad").string()}, {"HOME", (base / "home").string()},
            {"USERPROFILE", (base / "home").string()},
        };
    }

    // The settings file with this faces mode ("off": the face thread has no
    // part in the file operations).
    void write_settings(const std::string& faces) {
        write_file(settings,
                   fmt::format(R"({{"libraryPath":"{}","thumbPx":180,"faces":"{}"}})", root.string(), faces));
    }

    // A command with the test's folders in place of $SOURCE, $BACKUP and $EXPORT.
    std::string with_folders(std::string command) const {
        for (const auto& [token, path] : {std::pair<std::string, kill_fs::path>{"$SOURCE", source},
                                          {"$BACKUP", base / "out" / "sauvegarde"},
                                          {"$EXPORT", base / "out" / "export"}}) {
            for (std::size_t at = command.find(token); at != std::string::npos; at = command.find(token))
                command.replace(at, token.size(), path.string());
        }
        return command;
    }

    // One start of the program with these commands (one per line), killed at
    // `kill_at` when not empty, seeding the library from `source` with `seed`.
    ProcessResult run(const std::vector<std::string>& commands, const std::string& kill_at = "",
                      bool seed = false) {
        const kill_fs::path script = base / fmt::format("script-{}", runs++);
        std::string text;
        for (const std::string& c : commands) text += with_folders(c) + "\n";
        write_file(script, text);
        std::map<std::string, std::string> e = env;
        if (!kill_at.empty()) e["MIRELDA_KILL_AT"] = kill_at;
        if (seed) e["MIRELDA_SEED"] = seed_source.empty() ? source.string() : seed_source.string();
        ProcessResult result = run_process({MIRELDA_BIN, "--headless-script", script.string()}, e);
        last_pid = result.pid;
        return result;
    }

    void seed_library() {
        ProcessResult seeded = run({}, "", true);
        ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
        ASSERT_EQ(rows("SELECT count(*) FROM media"), std::vector<std::string>{std::to_string(kPhotos)});
        kill_fs::create_directories(root / "Vacances");
    }

    std::vector<std::string> rows(const std::string& sql) {
        db::Connection catalog = std::move(db::open_catalog(db::catalog_path(root))).release_value();
        return sql_rows(catalog, sql);
    }

    static std::string import_command() { return R"(import_folder {"path":"$SOURCE"})"; }

    // What every restart after a kill must find.
    void expect_library_whole() {
        EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(rows("PRAGMA foreign_key_check"), std::vector<std::string>{});
        EXPECT_EQ(rows("SELECT op || ' ' || from_rel FROM file_intent"), std::vector<std::string>{});
        std::multiset<std::string> named;
        for (const std::string& rel : rows("SELECT rel_path FROM media")) {
            EXPECT_TRUE(kill_fs::is_regular_file(root / rel)) << rel;
            named.insert(rel);
        }
        // A copy waiting in the duplicates review is named by its record.
        for (const std::string& rel : rows("SELECT rel_path FROM duplicate_item WHERE resolved = 0")) {
            if (kill_fs::exists(root / rel)) named.insert(rel);
        }
        EXPECT_EQ(library_files(root), named);
        for (const auto& file : library_files(root))
            EXPECT_EQ(kill_fs::path(file).extension(), ".jpg") << file;
        // No row names what is not there: faces, their persons, the review's keepers.
        EXPECT_EQ(rows("SELECT 'face ' || id FROM face WHERE media_id NOT IN (SELECT id FROM media) OR "
                       "(person_id IS NOT NULL AND person_id NOT IN (SELECT id FROM face_person))"),
                  std::vector<std::string>{});
        EXPECT_EQ(
            rows("SELECT 'copy ' || rel_path FROM duplicate_item WHERE keeper_id NOT IN (SELECT id FROM "
                 "media)"),
            std::vector<std::string>{});
        // No thumbnail or preview is left for an item that is gone: a new item
        // given its id would show it.
        const std::vector<std::string> ids = rows("SELECT id FROM media");
        const std::set<std::string> known(ids.begin(), ids.end());
        for (const kill_fs::path& dir : {thumbs_dir(root), previews_dir(root)}) {
            for (const auto& entry : kill_fs::directory_iterator(dir)) {
                if (entry.path().extension() != ".jpg") continue;  // a temporary, checked below
                const std::string stem = entry.path().stem().string();
                EXPECT_TRUE(known.contains(stem.substr(0, stem.find('-')))) << entry.path();
            }
        }
        std::vector<std::string> left;
        const std::string own_copy = fmt::format("part-{}-", last_pid);
        for (const auto& entry : kill_fs::directory_iterator(import_tmp_dir(root))) {
            if (!entry.path().filename().string().starts_with(own_copy))
                left.push_back(entry.path().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(unfinished_files(root, last_pid), std::vector<std::string>{});
        EXPECT_EQ(unfinished_files(settings.parent_path(), last_pid), std::vector<std::string>{});
        EXPECT_EQ(hashed_files(source), sources);
    }

    kill_fs::path base, source, root, settings;
    kill_fs::path seed_source;  // the seeding's folder when it is not `source`
    std::map<std::string, std::string> sources;
    std::map<std::string, std::string> env;
    int runs = 0;
    pid_t last_pid = -1;  // the last run's process
};

}  // namespace mirelda::test
