// A small library made by the test: the layout on disk, an open catalogue,
// media rows with their files, and whole listings of rows and files to
// compare after an operation.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/copy.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "core/tasks.h"
#include "support/headless_app.h"
#include "support/sql_rows.h"
#include "support/test_env.h"

namespace mirelda::test {

class LibraryTest : public ::testing::Test {
  public:
    void SetUp() override { fresh_library(); }

    // A new library with its own catalogue in place of the current one (for
    // tables of cases that each need a library of their own).
    void fresh_library() { library_at(fresh_dir("lib") / "Photos"); }
    // The library at `place` (laid out and opened there), in place of the current one.
    void library_at(const std::filesystem::path& place) {
        db.close();
        root = place;
        auto laid = ensure_library_layout(root);
        ASSERT_TRUE(laid.ok()) << error_text(laid.error());
        auto opened = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(opened.ok()) << error_text(opened.error());
        db = std::move(opened).release_value();
    }

    // Adds a live row for the file at `rel` (written with `content`, or a text
    // naming it); its name is the last part of `rel`.
    std::int64_t add(const std::string& rel, std::optional<std::string> folder, bool unsorted,
                     std::optional<std::string> content = std::nullopt,
                     std::optional<std::string> hash = std::nullopt) {
        std::string bytes = content ? *content : "contenu de " + rel;
        write_file(root / rel, bytes);
        NewMedia m;
        m.content_hash = hash ? *hash : fmt::format("hash-{}", ++hashes_);
        m.name = rel.substr(rel.rfind('/') + 1);
        m.rel_path = rel;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = static_cast<std::int64_t>(bytes.size());
        m.unsorted = unsorted;
        m.folder = std::move(folder);
        auto id = insert_media(db, std::move(m));
        EXPECT_TRUE(id.ok()) << error_text(id.error());
        return id.ok() ? id.value() : -1;
    }
    std::int64_t add_inbox(const std::string& name) { return add("À trier/" + name, std::nullopt, true); }
    std::int64_t add_in(const std::string& folder, const std::string& name) {
        return add(folder + "/" + name, folder, false);
    }

    // A row trashed by hand from `origin`: its file in its own trash folder.
    std::int64_t add_trashed(const std::string& name, const std::string& origin,
                             std::optional<std::string> folder = std::nullopt,
                             const std::string& at = "2024-01-01T00:00:00") {
        std::int64_t id = add(".mirelda/corbeille/tmp/" + name, std::move(folder), false);
        const std::string rel = fmt::format(".mirelda/corbeille/{}/{}", id, name);
        std::filesystem::create_directories(root / ".mirelda/corbeille" / std::to_string(id));
        std::filesystem::rename(root / ".mirelda/corbeille/tmp" / name, root / rel);
        std::filesystem::remove(root / ".mirelda/corbeille/tmp");
        auto st = db.prepare("UPDATE media SET rel_path = ?1, trashed_at = ?2, trash_rel = ?3 WHERE id = ?4");
        EXPECT_TRUE(st.ok() && st->bind_all(rel, at, origin, id).ok() && st->run().ok());
        return id;
    }

    void sql(const std::string& text) {
        auto r = db.execute_batch(text);
        ASSERT_TRUE(r.ok()) << error_text(r.error());
    }

    // Every media row by id: id|name|rel_path|folder|unsorted|T when trashed|trash_rel.
    std::vector<std::string> rows() {
        return sql_rows(
            db,
            "SELECT id, name, rel_path, folder, unsorted, "
            "CASE WHEN trashed_at IS NULL THEN '' ELSE 'T' END, trash_rel FROM media ORDER BY id");
    }
    std::string row(std::int64_t id) {
        auto all = rows();
        for (const std::string& r : all)
            if (r.rfind(fmt::format("{}|", id), 0) == 0) return r;
        return "(no row)";
    }

    // Every file below the root but the catalogue, as "rel=content", and every
    // folder but the layout's own as "rel/", sorted.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (auto it = std::filesystem::recursive_directory_iterator(root);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            std::string rel = rel_path_text(root, it->path());
            if (rel.rfind(".mirelda/catalog.sqlite", 0) == 0) continue;
            if (it->is_directory()) {
                bool layout = rel == "À trier" ||
                              (rel.rfind(".mirelda", 0) == 0 && rel.find('/', 9) == std::string::npos);
                if (!layout) out.push_back(rel + "/");
            } else {
                out.push_back(rel + "=" + read_file(it->path()));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Only the files (no folders) whose path begins with `prefix`.
    std::vector<std::string> files_below(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& f : files())
            if (f.rfind(prefix, 0) == 0 && f.back() != '/') out.push_back(f);
        return out;
    }

    std::filesystem::path root;
    db::Connection db;

  private:
    int hashes_ = 0;
};

// The same library in a running app: AppState holds a second connection to
// the catalogue (the fixture's own reads what the app writes), with the
// library root as its settings.
class AppLibraryTest : public LibraryTest {
  public:
    // The app knows only task_control (pause, resume and cancel as the task
    // bar sends them): the tests call the core's work directly.
    virtual platform::CommandHandler handler() {
        return [](platform::Invocation& inv) {
            if (inv.name != "task_control") return false;
            auto done = task_control_action(inv.app, inv.args.value("id", ""), inv.args.value("action", ""));
            if (done.ok()) {
                inv.responder->resolve("null");
            } else {
                inv.responder->reject(error_text(done.error()));
            }
            return true;
        };
    }

    void SetUp() override {
        LibraryTest::SetUp();
        auto second = db::open_catalog(db::catalog_path(root));
        ASSERT_TRUE(second.ok()) << error_text(second.error());
        shared_catalog_ = std::move(second).release_value();
        app = std::make_unique<HeadlessApp>(handler(), [this](platform::AppHandle h) {
            h.manage(std::make_shared<AppState>(AppConfig{root.string()}, std::move(shared_catalog_)));
        });
        handle = app->handle();
    }

    // The task-progress payloads so far, in order.  A marker task started and
    // ended here shows that every earlier event has arrived; its own two
    // events are left out.
    std::vector<std::string> task_events() {
        const std::string label = fmt::format("marqueur-{}", ++markers_);
        start_task(handle, "marker", label, 0);
        end_task(handle, "marker");
        EXPECT_TRUE(app->wait_for_event(
            [&](const HeadlessApp::Event& e) { return e.payload.find(label) != std::string::npos; }));
        std::size_t start_index = 0;
        auto events = app->events_named("task-progress");
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].payload.find(label) != std::string::npos) start_index = i;
        }
        EXPECT_TRUE(app->wait_for_events("task-progress", start_index + 2));
        std::vector<std::string> out;
        bool after_marker = false;
        for (const auto& e : app->events_named("task-progress")) {
            bool marker = e.payload.find("\"marker\"") != std::string::npos;
            if (!marker && !after_marker) out.push_back(e.payload);
            after_marker = marker;
        }
        return out;
    }

    // A cancel test for the copies of the task `id` that pauses the task at
    // the first block asked: the user pausing while the first file is copied,
    // so that the job waits before its second one.
    CopyCancelTest pause_at_first_block(const std::string& id) {
        auto paused = std::make_shared<bool>(false);
        return [handle = handle, id, paused] {
            if (!*paused) set_task_paused(handle, id, true);
            *paused = true;
            return is_task_cancelled(handle, id);
        };
    }
    // Waits until the task `id` has reported `done` items.
    bool task_reached(const std::string& id, std::uint64_t done) {
        return eventually([&] {
            for (const TaskInfo& t : app_state(handle).tasks.copy())
                if (t.id == id) return t.done == done;
            return false;
        });
    }

    std::unique_ptr<HeadlessApp> app;
    platform::AppHandle handle;

  private:
    db::Connection shared_catalog_;
    int markers_ = 0;
};

}  // namespace mirelda::test
