// The commands on a library whose disk is full, called as the interface calls
// them: each fails with its own text and leaves nothing half written (no
// part or temporary file, no row without its file, the settings file whole),
// the program goes on, and once there is room the same command succeeds.
// Most cases open the catalogue as at a start on the full disk (its index in
// memory, no write-ahead log to reuse), so that every catalogue write fails;
// others fill the disk from inside a row's change, as a disk that fills
// during the operation does.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalog/decode/decode.h"
#include "catalog/image_fixtures.h"
#include "catalog/import_records.h"
#include "catalog/library_photos.h"
#include "catalog/thumbs.h"
#include "commands/dispatcher.h"
#include "core/config.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/files/recovery.h"
#include "core/state.h"
#include "support/headless_app.h"
#include "support/small_disk.h"
#include "support/sql_rows.h"
#include "support/test_env.h"
#include "support/thumb_queue_idle.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;
using Reply = test::HeadlessApp::Reply;

const std::string kCatalogFull = "database or disk is full";
const std::string kNoSpace = fmt::format("{} (os error {})", std::strerror(ENOSPC), ENOSPC);
const std::string kCopyFailed = "Impossible d'écrire la copie dans la bibliothèque.";

// Files that a write leaves only when it stopped half way.
bool is_unfinished(const std::string& name) {
    return name.ends_with(".part") || name.find(".tmp-") != std::string::npos;
}

class FullDiskCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        config_file = disk.path() / "v3.json";
        if (const char* old = std::getenv("MIRRELDA_GLOBAL_CONFIG")) old_config_ = old;
        setenv("MIRRELDA_GLOBAL_CONFIG", config_file.c_str(), 1);
        settings.faces = "off";
        library_at(disk.path() / "Mirelda");
        ASSERT_TRUE(save_config(settings).ok());
    }
    // A new library at `place` in place of the current one.
    void library_at(const fs::path& place) {
        db.close();
        root = place;
        settings.libraryPath = root.string();
        ASSERT_TRUE(ensure_library_layout(root).ok());
        fs::create_directories(root / "Voyages");
        auto opened = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db = std::move(opened).release_value();
    }
    void TearDown() override {
        app.reset();
        db.close();
        if (old_config_) setenv("MIRRELDA_GLOBAL_CONFIG", old_config_->c_str(), 1);
    }

    // A photo of its own at `rel` with its row (trashed from `origin` when given).
    std::int64_t add(const std::string& rel, std::optional<std::string> folder,
                     std::optional<std::string> origin = std::nullopt) {
        NewMedia m;
        m.content_hash = fmt::format("hash-{}", ++hashes_);
        m.name = rel.substr(rel.rfind('/') + 1);
        m.rel_path = rel;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.unsorted = !folder && !origin;
        m.folder = folder;
        auto id = insert_media(db, m);
        EXPECT_TRUE(id.ok());
        std::string at = rel;
        if (origin) {
            at = fmt::format(".mirelda/corbeille/{}/{}", id.value(), m.name);
            EXPECT_TRUE(db.execute("UPDATE media SET rel_path = ?1, trashed_at = '2026-12-01T10:00:00', "
                                   "trash_rel = ?2 WHERE id = ?3",
                                   at, *origin, id.value())
                            .ok());
        }
        test::write_photo(root / at, static_cast<unsigned>(id.value()));
        return id.value();
    }

    // Starts the program's commands on the library, its catalogue opened
    // as at a start (on a full disk: for this connection alone).
    void start() {
        db.close();
        auto opened = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        auto shared = std::make_shared<db::Connection>(std::move(opened).release_value());
        app = std::make_unique<test::HeadlessApp>(dispatch_command, [this, shared](platform::AppHandle h) {
            h.manage(std::make_shared<AppState>(settings, std::move(*shared)));
        });
    }
    // Ends the program (its catalogue closes) and opens the catalogue again.
    void stop() {
        app.reset();
        auto opened = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db = std::move(opened).release_value();
    }
    Reply call(const std::string& name, const std::string& args) { return app->invoke(name, args); }

    // Fills the disk from inside the next change of a media row (`event`:
    // INSERT or UPDATE), as a disk that fills during an operation does.
    struct Filler {
        test::SmallDisk* disk = nullptr;
        bool filled = false;
    } filler;
    void fill_on(const std::string& event) {
        filler.disk = &disk;
        auto catalog = app_state(app->handle()).catalog.lock();
        ASSERT_EQ(sqlite3_create_function(
                      catalog->raw(), "filler", 0, SQLITE_UTF8, &filler,
                      [](sqlite3_context* context, int, sqlite3_value**) {
                          auto* f = static_cast<Filler*>(sqlite3_user_data(context));
                          if (!f->filled) f->disk->fill();
                          f->filled = true;
                          sqlite3_result_null(context);
                      },
                      nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(catalog
                        ->execute_batch(fmt::format(
                            "CREATE TEMP TRIGGER fill AFTER {} ON media BEGIN SELECT filler(); END", event))
                        .ok());
    }
    void stop_filling() {
        auto catalog = app_state(app->handle()).catalog.lock();
        ASSERT_TRUE(catalog->execute_batch("DROP TRIGGER fill").ok());
    }

    // Every file of the library but the catalogue as "rel=size", every folder as "rel/", sorted.
    std::vector<std::string> library() {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string rel = entry.path().lexically_relative(root).string();
            if (rel.starts_with(".mirelda/catalog.sqlite")) continue;
            out.push_back(entry.is_directory() ? rel + "/" : fmt::format("{}={}", rel, entry.file_size()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // What writes that stopped half way left below `where`.
    std::vector<std::string> unfinished(const fs::path& where) {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(where))
            if (is_unfinished(entry.path().filename().string())) out.push_back(entry.path().string());
        return out;
    }
    // Each row's id|rel_path|trashed, and whether each row's file is there.
    std::vector<std::string> rows() {
        std::vector<std::string> out =
            test::sql_rows(db, "SELECT id, rel_path, trashed_at IS NOT NULL FROM media ORDER BY id");
        for (const std::string& row : test::sql_rows(db, "SELECT rel_path FROM media")) {
            EXPECT_TRUE(fs::is_regular_file(root / row)) << "a row without its file: " << row;
        }
        return out;
    }

    test::SmallDisk disk{8 << 20};
    fs::path root, config_file;
    db::Connection db;
    AppConfig settings;
    std::unique_ptr<test::HeadlessApp> app;

  private:
    std::optional<std::string> old_config_;
    int hashes_ = 0;
};

struct PlaceCase {
    const char* command;
    const char* origin;  // where a trashed item came from; none for a live one
    const char* after;   // the row once the command went through, as rows() shows it
};

// Moving, trashing and restoring: the catalogue cannot record the change, so
// the file stays where it is; with room again the same command moves it.
TEST_F(FullDiskCommands, MovingTrashingAndRestoringWaitForRoom) {
    const std::vector<PlaceCase> cases = {
        {"move_to_folder", nullptr, "Voyages/a.jpg|0"},
        {"trash_media", nullptr, ".mirelda/corbeille/{}/a.jpg|1"},
        {"restore_media", "Voyages/a.jpg", "Voyages/a.jpg|0"},
        // Its folder was deleted since: the restore makes it again only for good.
        {"restore_media", "Perdu/Été/a.jpg", "Perdu/Été/a.jpg|0"},
    };
    int n = 0;
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.after);
        library_at(disk.path() / fmt::format("bibliotheque-{}", ++n));
        const std::int64_t id =
            c.origin ? add("a.jpg", std::nullopt, std::string(c.origin)) : add("À trier/a.jpg", {});
        const std::string args = fmt::format(R"({{"ids":[{}],"folder":"Voyages","view":"library"}})", id);
        const std::vector<std::string> files = library();
        disk.fill();
        start();

        Reply r = call(c.command, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kCatalogFull);
        EXPECT_EQ(library(), files);
        disk.make_room();
        r = call(c.command, args);
        EXPECT_TRUE(r.ok) << r.text;
        stop();
        EXPECT_EQ(rows(),
                  std::vector<std::string>{fmt::format("{}|{}", id, fmt::format(fmt::runtime(c.after), id))});
        EXPECT_EQ(unfinished(disk.path()), std::vector<std::string>{});
    }
}

// The disk fills between the move of a file (or folder) and the change of
// its rows: it goes back where its rows say it is.
TEST_F(FullDiskCommands, AMoveTheCatalogueCannotRecordIsUndone) {
    const std::int64_t live = add("À trier/a.jpg", {});
    const std::int64_t gone = add("b.jpg", std::nullopt, "À trier/b.jpg");
    const std::int64_t album = add("Album/c.jpg", "Album");
    const std::vector<std::string> files = library();
    start();
    // Room in the write-ahead log for the intents but not for the rows.
    fill_on("UPDATE");
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"move_to_folder", fmt::format(R"({{"ids":[{}],"folder":"Voyages","view":"library"}})", live)},
        {"trash_media", fmt::format(R"({{"ids":[{}],"view":"library"}})", live)},
        {"restore_media", fmt::format(R"({{"ids":[{}],"view":"trash"}})", gone)},
        {"rename_folder", R"({"path":"Album","newName":"Albums","view":"library"})"},
    };
    for (const auto& [command, args] : calls) {
        SCOPED_TRACE(command);
        filler.filled = false;
        Reply r = call(command, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kCatalogFull);
        EXPECT_TRUE(filler.filled);
        EXPECT_EQ(library(), files);
        disk.make_room();
    }
    stop_filling();
    for (const auto& [command, args] : calls) {
        if (command == "trash_media") continue;
        Reply r = call(command, args);
        EXPECT_TRUE(r.ok) << command << ": " << r.text;
    }
    stop();
    EXPECT_EQ(rows(), (std::vector<std::string>{fmt::format("{}|Voyages/a.jpg|0", live),
                                                fmt::format("{}|À trier/b.jpg|0", gone),
                                                fmt::format("{}|Albums/c.jpg|0", album)}));

    // A new photo of the same name and size in the inbox, then the next
    // opening: whatever the failed commands left in the catalogue's journal
    // touches neither photo.
    std::string same_size = test::read_file(root / "Voyages/a.jpg");
    same_size.back() ^= 1;
    const std::int64_t next = add("À trier/a.jpg", {});
    test::write_file(root / "À trier/a.jpg", same_size);
    auto recovered = finish_interrupted_operations(root, db);
    ASSERT_TRUE(recovered.ok()) << error_text(recovered.error());
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          fmt::format("{}|Voyages/a.jpg|0", live), fmt::format("{}|À trier/b.jpg|0", gone),
                          fmt::format("{}|Albums/c.jpg|0", album), fmt::format("{}|À trier/a.jpg|0", next)}));
    EXPECT_EQ(test::read_file(root / "À trier/a.jpg"), same_size);
    EXPECT_EQ(test::sql_rows(db, "SELECT count(*) FROM file_intent"), std::vector<std::string>{"0"});
}

// The import: every copy fails with its text, nothing is left in the
// library or its temporary folder; with room, the same import brings all.
TEST_F(FullDiskCommands, AnImportCopiesNothingThenEverything) {
    const fs::path source = test::fresh_dir("carte");
    for (unsigned i = 0; i < 3; ++i) test::write_photo(source / fmt::format("p{}.jpg", i), 10 + i);
    const std::string args = nlohmann::json{{"path", source.string()}}.dump();
    const std::vector<std::string> files = library();
    disk.fill();
    start();

    Reply r = call("import_folder", args);
    ASSERT_TRUE(r.ok) << r.text;
    ImportSummary failed{0, 0, 3, 3, kCopyFailed};
    EXPECT_EQ(r.text, import_summary_compact(failed));
    EXPECT_EQ(library(), files);
    disk.make_room();
    r = call("import_folder", args);
    ASSERT_TRUE(r.ok) << r.text;
    auto summary = parse_import_summary(r.text);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary.value().imported, 3u);
    EXPECT_EQ(summary.value().failed, 0u);
    // The new items' thumbnails are written after the reply.
    ASSERT_TRUE(test::thumb_queue_settles());
    stop();
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(unfinished(disk.path()), std::vector<std::string>{});
    EXPECT_TRUE(test::listing(import_tmp_dir(root)).empty());
}

// The disk fills as the first imported photo's row is written: that photo
// goes back out of the library, the next one finds no room for its copy;
// nothing of either is left, and with room the same import brings both.
TEST_F(FullDiskCommands, AnImportWhoseRowCannotBeWrittenLeavesNothing) {
    const fs::path source = test::fresh_dir("carte");
    for (unsigned i = 0; i < 2; ++i) test::write_photo(source / fmt::format("p{}.jpg", i), 20 + i);
    const std::string args = nlohmann::json{{"path", source.string()}}.dump();
    const std::vector<std::string> files = library();
    start();
    fill_on("INSERT");

    Reply r = call("import_folder", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(filler.filled);
    EXPECT_EQ(r.text, import_summary_compact(ImportSummary{0, 0, 2, 2, kCatalogFull}));
    // The import's records aside (written whole once the failed copies went).
    std::vector<std::string> after = library();
    std::erase_if(after,
                  [](const std::string& f) { return f.starts_with(".mirelda/deletable-originals.json"); });
    EXPECT_EQ(after, files);
    disk.make_room();
    stop_filling();
    r = call("import_folder", args);
    ASSERT_TRUE(r.ok) << r.text;
    auto summary = parse_import_summary(r.text);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary.value().imported, 2u) << r.text;
    ASSERT_TRUE(test::thumb_queue_settles());
    stop();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(unfinished(disk.path()), std::vector<std::string>{});
}

// Thumbnails of photos and, with ffmpeg, of a video: none is made and no
// half file is left in their folder; with room they are made.
TEST_F(FullDiskCommands, ThumbnailsAreMadeOnceThereIsRoom) {
    std::vector<std::int64_t> ids = {add("À trier/a.jpg", {}), add("À trier/b.jpg", {})};
    if (const auto ffmpeg = test::find_tool("ffmpeg")) {
        ids.push_back(add("À trier/v.mp4", {}));
        ASSERT_TRUE(test::run_tool(
            *ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1",
                      "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-y", (root / "À trier/v.mp4").string()}));
    }
    const std::string args = nlohmann::json{{"ids", ids}}.dump();
    auto reply = [&](bool made) {
        nlohmann::json out = nlohmann::json::array();
        for (std::int64_t id : ids)
            out.push_back(
                {{"id", id}, {"path", made ? nlohmann::json(thumb_path(root, id).string()) : nullptr}});
        return out.dump();
    };
    disk.fill();
    start();

    Reply r = call("ensure_thumbs", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, reply(false));
    EXPECT_EQ(test::listing(thumbs_dir(root)), std::vector<std::string>{});
    disk.make_room();
    r = call("ensure_thumbs", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, reply(true));
    for (std::int64_t id : ids) EXPECT_GT(image_header_size(thumb_path(root, id)).width, 0u) << id;
    EXPECT_EQ(test::listing(thumbs_dir(root)).size(), ids.size());
}

// An export into a full folder writes nothing and counts nothing; with room it writes all.
TEST_F(FullDiskCommands, AnExportIntoAFullFolderWritesNothingThenAll) {
    const std::int64_t a = add("À trier/a.jpg", {});
    const std::int64_t b = add("À trier/b.jpg", {});
    const fs::path dest = disk.path() / "partage";
    fs::create_directories(dest);
    disk.fill();
    start();
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const std::string args =
            nlohmann::json{{"ids", {a, b}}, {"compressed", compressed}, {"dest", dest.string()}}.dump();
        Reply r = call("export_media", args);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, "0");
        EXPECT_TRUE(test::listing(dest).empty());
    }
    disk.make_room();
    const std::string args =
        nlohmann::json{{"ids", {a, b}}, {"compressed", false}, {"dest", dest.string()}}.dump();
    Reply r = call("export_media", args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "2");
    EXPECT_EQ(test::read_file(dest / "a.jpg"), test::read_file(root / "À trier/a.jpg"));
    EXPECT_EQ(test::read_file(dest / "b.jpg"), test::read_file(root / "À trier/b.jpg"));
}

// Each settings command on a full disk answers the disk's error and leaves
// the settings file whole, as it was; with room the same command saves.
TEST_F(FullDiskCommands, SettingsWritesFailWholeThenSave) {
    const fs::path backup = test::fresh_dir("sauvegarde");
    struct SettingCase {
        const char* command;
        std::string args;
        const char* saved;  // what the file holds once saved
    };
    const std::vector<SettingCase> cases = {
        {"set_thumb_px", R"({"px":200})", R"("thumbPx": 200)"},
        {"set_faces_mode", R"({"mode":"pause","view":"library"})", R"("faces": "pause")"},
        {"set_empty_folder_prompt", R"({"ask":false,"view":"library"})", R"("askEmptyFolder": false)"},
        {"set_backup",
         nlohmann::json{{"path", backup.string()}, {"mirror", true}, {"view", "library"}}.dump(),
         R"("backupMirror": true)"},
    };
    const std::string before = test::read_file(config_file);
    disk.fill();
    start();
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.command);
        Reply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, kNoSpace);
        EXPECT_EQ(test::read_file(config_file), before);
    }
    EXPECT_EQ(unfinished(disk.path()), std::vector<std::string>{});
    disk.make_room();
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.command);
        Reply r = call(c.command, c.args);
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_NE(test::read_file(config_file).find(c.saved), std::string::npos)
            << test::read_file(config_file);
    }
    auto loaded = load_config();
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(loaded.value()->backupPath, backup.string());
}

// The disk's text is the system's, in the language the environment names
// for messages: the program's lead-ins stay French whatever it names.
TEST_F(FullDiskCommands, TheDisksTextIsInTheUsersLanguage) {
    if (auto missing = test::french_messages_missing()) GTEST_SKIP() << *missing << ": case left out";
    const std::string all = std::getenv("LC_ALL") != nullptr ? std::getenv("LC_ALL") : "";
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    disk.fill();
    start();
    Reply r = call("set_thumb_px", R"({"px":200})");
    unsetenv("LC_MESSAGES");
    if (!all.empty()) setenv("LC_ALL", all.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Aucun espace disponible sur le périphérique (os error 28)");
}

// A backup onto a full backup disk ends with the disk's error and leaves no
// part file; the settings keep their last backup time; with room the same
// backup copies everything and records its time.
TEST_F(FullDiskCommands, ABackupOntoAFullDiskEndsThenCompletes) {
    test::SmallDisk backup_disk(1 << 20);
    if (!backup_disk.mounted()) GTEST_SKIP() << backup_disk.refusal();
    const std::int64_t a = add("À trier/a.jpg", {});
    const std::int64_t b = add("À trier/b.jpg", {});
    (void)a;
    (void)b;
    settings.backupPath = backup_disk.path().string();
    ASSERT_TRUE(save_config(settings).ok());
    const std::string before = test::read_file(config_file);
    backup_disk.fill();
    start();

    Reply r = call("run_backup", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kNoSpace);
    EXPECT_EQ(unfinished(backup_disk.path()), std::vector<std::string>{});
    for (const auto& entry : fs::recursive_directory_iterator(backup_disk.path()))
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "remplissage") << entry.path();
    EXPECT_EQ(test::read_file(config_file), before);
    backup_disk.make_room();
    r = call("run_backup", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        EXPECT_EQ(test::read_file(backup_disk.path() / "À trier" / name),
                  test::read_file(root / "À trier" / name));
    }
    auto loaded = load_config();
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(nlohmann::json(loaded.value()->backupAt).dump(), r.text);
}

// The backup is whole on its own disk, but the library's disk has no room
// for the time of the backup in the settings: the run says so, the
// settings file stays whole, and the next run records it.
TEST_F(FullDiskCommands, ABackupWhoseTimeCannotBeSavedSaysSo) {
    test::SmallDisk backup_disk(1 << 20);
    if (!backup_disk.mounted()) GTEST_SKIP() << backup_disk.refusal();
    add("À trier/a.jpg", {});
    settings.backupPath = backup_disk.path().string();
    ASSERT_TRUE(save_config(settings).ok());
    const std::string before = test::read_file(config_file);
    disk.fill();
    start();

    Reply r = call("run_backup", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kNoSpace);
    EXPECT_EQ(test::read_file(config_file), before);
    EXPECT_EQ(unfinished(disk.path()), std::vector<std::string>{});
    disk.make_room();
    r = call("run_backup", "{}");
    ASSERT_TRUE(r.ok) << r.text;
    auto loaded = load_config();
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(nlohmann::json(loaded.value()->backupAt).dump(), r.text);
}

}  // namespace
}  // namespace mirelda
