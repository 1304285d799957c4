// The program started on a library whose disk is full: it opens the library,
// says that the disk is full, and the commands that free room work.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/time_text.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda {
namespace {

namespace fs = std::filesystem;

const std::string kDiskFull =
    "Le disque est plein : Mirelda ne peut plus rien y enregistrer. Videz la corbeille ou libérez de la "
    "place sur ce disque.";

// A library of a few large files on the small disk, made before the program runs.
class FullDiskStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
        lib = disk.path() / "Mirelda";
        cfg = disk.path() / "v3.json";
        ASSERT_TRUE(ensure_library_layout(lib).ok());
        auto opened = db::open_catalog(db::catalog_path(lib));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db = std::move(opened).release_value();
        setenv("MIRRELDA_GLOBAL_CONFIG", cfg.c_str(), 1);
        ASSERT_TRUE(save_config(AppConfig{lib.string(), 222}).ok());
    }

    // A row with its file of 300 KiB at `rel`; trashed at `trashed_at` when given.
    std::int64_t add(const std::string& name, const std::optional<std::string>& trashed_at = std::nullopt) {
        NewMedia m;
        m.content_hash = "hash-" + name;
        m.name = name;
        m.rel_path = "À trier/" + name;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = 300 << 10;
        m.unsorted = true;
        auto id = insert_media(db, m);
        EXPECT_TRUE(id.ok());
        std::string rel = m.rel_path;
        if (trashed_at) {
            rel = fmt::format(".mirelda/corbeille/{}/{}", id.value(), name);
            auto st = db.prepare(
                "UPDATE media SET rel_path = ?1, trashed_at = ?2, trash_rel = ?3, unsorted = 0 "
                "WHERE id = ?4");
            EXPECT_TRUE(st.ok() && st->bind_all(rel, *trashed_at, m.rel_path, id.value()).ok() &&
                        st->run().ok());
        }
        test::write_file(lib / rel, test::pattern_bytes(300 << 10, static_cast<unsigned>(id.value())));
        return id.value();
    }

    // Runs the program on the library with `script` and returns its replies,
    // one "reply <command> ok|error <text>" line each.
    std::vector<std::string> run(const std::string& script) {
        const fs::path file = test::fresh_dir("script") / "commandes";
        test::write_file(file, script);
        test::ProcessResult r = test::run_process({MIRELDA_BIN, "--headless-script", file.string()},
                                                  {{"MIRELDA_LIBRARY", lib.string()},
                                                   {"MIRRELDA_GLOBAL_CONFIG", cfg.string()},
                                                   {"LOCALAPPDATA", test::fresh_dir("lad").string()}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> replies;
        std::size_t at = 0;
        while (at < r.out.size()) {
            std::size_t end = r.out.find('\n', at);
            if (end == std::string::npos) end = r.out.size();
            if (r.out.compare(at, 6, "reply ") == 0) replies.push_back(r.out.substr(at, end - at));
            at = end + 1;
        }
        return replies;
    }

    // The catalogue's rows as "id|trashed" once the program has ended.
    std::vector<std::string> rows() {
        auto opened = db::open_catalog(db::catalog_path(lib));
        EXPECT_TRUE(opened.ok());
        if (!opened.ok()) return {};
        return test::sql_rows(opened.value(), "SELECT id, trashed_at IS NOT NULL FROM media ORDER BY id");
    }

    test::SmallDisk disk{8 << 20};
    fs::path lib, cfg;
    db::Connection db;
};

TEST_F(FullDiskStart, TheLibraryOpensAndTheTrashCanBeEmptied) {
    const std::int64_t live = add("vivant.jpg");
    const std::int64_t one = add("un.jpg", now_text());
    const std::int64_t other = add("autre.jpg", now_text());
    db.close();
    const std::string settings = test::read_file(cfg);
    disk.fill();

    const auto replies =
        run(fmt::format("bootstrap {{}}\n"
                        "trash_media {{\"ids\":[{0}],\"view\":\"library\"}}\n"
                        "delete_forever {{\"ids\":[{1}],\"view\":\"trash\"}}\n"
                        "empty_trash {{\"view\":\"trash\"}}\n"
                        "trash_media {{\"ids\":[{0}],\"view\":\"library\"}}\n",
                        live, one));
    ASSERT_EQ(replies.size(), 5u);
    // The library is shown, with the disk's notice.
    ASSERT_TRUE(replies[0].starts_with("reply bootstrap ok ")) << replies[0];
    const auto bootstrap = nlohmann::json::parse(replies[0].substr(19));
    EXPECT_EQ(bootstrap["updateNotice"], kDiskFull);
    EXPECT_EQ(bootstrap["thumbPx"], 222);
    EXPECT_EQ(bootstrap["snapshot"]["counts"].dump(), R"({"inbox":1,"library":1,"trash":2})");
    // A write fails with the disk's text and changes nothing; the deletions
    // go through, and the room they make lets the next write through.
    EXPECT_EQ(replies[1], "reply trash_media error database or disk is full");
    EXPECT_TRUE(replies[2].starts_with("reply delete_forever ok ")) << replies[2];
    EXPECT_TRUE(replies[3].starts_with("reply empty_trash ok ")) << replies[3];
    EXPECT_TRUE(replies[4].starts_with("reply trash_media ok ")) << replies[4];
    // The settings on the full disk stay as they were.
    EXPECT_EQ(test::read_file(cfg), settings);

    disk.make_room();
    EXPECT_EQ(rows(), std::vector<std::string>{fmt::format("{}|1", live)});
    for (std::int64_t id : {one, other}) EXPECT_FALSE(fs::exists(trash_dir(lib) / std::to_string(id))) << id;
    EXPECT_TRUE(fs::is_regular_file(trash_dir(lib) / std::to_string(live) / "vivant.jpg"));
}

// The purge of the old trash at start makes room on a full disk as well.
TEST_F(FullDiskStart, TheOldTrashIsPurged) {
    const std::int64_t live = add("vivant.jpg");
    const std::int64_t old = add("ancien.jpg", "2020-01-01T00:00:00");
    db.close();
    disk.fill();

    const auto replies = run("bootstrap {}\n");
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].starts_with("reply bootstrap ok ")) << replies[0];
    const auto bootstrap = nlohmann::json::parse(replies[0].substr(19));
    EXPECT_EQ(bootstrap["updateNotice"], kDiskFull);
    EXPECT_EQ(bootstrap["snapshot"]["counts"].dump(), R"({"inbox":1,"library":1,"trash":0})");
    disk.make_room();
    EXPECT_EQ(rows(), std::vector<std::string>{fmt::format("{}|0", live)});
    EXPECT_FALSE(fs::exists(trash_dir(lib) / std::to_string(old)));
}

}  // namespace
}  // namespace mirelda
