// Time of the commands move_to_folder, trash_media and restore_media for
// 5,000 items of a 100,000-item catalogue, called as the interface calls them
// (name and JSON arguments through the one dispatcher, under their task when
// they have one), beside `mv` of the same files on the same disk; then the
// reply each gives, the Snapshot of the view on screen, and the library
// view's Snapshot on that catalogue, with their sizes and the time of
// building and writing them.  The items' files are 4 KiB each; the other
// 95,000 rows have no file.  Wall times of one run each (a move cannot be
// repeated on the same library).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "bench_app.h"
#include "bench_support.h"
#include "commands/dispatcher.h"
#include "commands/records/snapshot_json.h"
#include "core/db/media_rows.h"
#include "core/views/snapshot_builder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

constexpr int kMedia = 100000;
constexpr int kMoved = 5000;
constexpr int kOtherFolders = 20;
constexpr std::size_t kFileBytes = 4096;

using bench::check;
using bench::fail;
using bench::shell_quote;

using bench::seconds_since;

std::string item_name(int i) {
    return fmt::format("IMG_{:08}.jpg", i);
}

// The 5,000 items in "Dossier A" with their files, and 95,000 rows without
// files: a fifth in the inbox, the rest in 20 other folders.  A reference copy
// of the 5,000 files in `reference`/A for the `mv` runs.
std::vector<std::int64_t> fill(const fs::path& root, const fs::path& reference, db::Connection& db) {
    std::mt19937_64 random(20240501);
    std::string bytes(kFileBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::vector<std::int64_t> moved;
    check(db.execute_batch("BEGIN"), "begin");
    for (int i = 0; i < kMedia; ++i) {
        NewMedia m;
        m.content_hash = fmt::format("{:064x}", i);
        m.name = item_name(i);
        m.kind = "photo";
        m.taken_at = fmt::format("{:04}-{:02}-{:02}T10:00:00", 2015 + i % 10, 1 + i % 12, 1 + i % 28);
        m.imported_at = "2025-01-01T00:00:00";
        m.bytes = static_cast<std::int64_t>(kFileBytes);
        if (i < kMoved) {
            m.folder = "Dossier A";
            m.rel_path = "Dossier A/" + m.name;
            std::ofstream(root / m.rel_path, std::ios::binary) << bytes;
            std::ofstream(reference / "A" / m.name, std::ios::binary) << bytes;
        } else if (i % 5 == 0) {
            m.unsorted = true;
            m.rel_path = "À trier/" + m.name;
        } else {
            m.folder = fmt::format("Dossier {:02}", i % kOtherFolders);
            m.rel_path = *m.folder + "/" + m.name;
        }
        std::int64_t id = check(insert_media(db, std::move(m)), "insert media");
        if (i < kMoved) moved.push_back(id);
    }
    check(db.execute_batch("COMMIT"), "commit");
    check(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    return moved;
}

// A command as the interface sends it, through the dispatcher; its reply.
struct Reply {
    bool ok = false;
    std::string text;
};

class Waiter : public platform::Responder {
  public:
    void resolve(std::string text) override { promise_.set_value({true, std::move(text)}); }
    void reject(std::string text) override { promise_.set_value({false, std::move(text)}); }
    std::future<Reply> future() { return promise_.get_future(); }

  private:
    std::promise<Reply> promise_;
};

Reply invoke(const platform::AppHandle& app, const std::string& name, const nlohmann::json& args) {
    auto waiter = std::make_shared<Waiter>();
    auto reply = waiter->future();
    platform::Invocation inv{name, args, app, waiter};
    if (!dispatch_command(inv)) fail("unknown command " + name);
    return reply.get();
}

double mv_seconds(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    auto t0 = Clock::now();
    const std::string command = "mv " + shell_quote(from.string()) + "/* " + shell_quote(to.string()) + "/";
    if (std::system(command.c_str()) != 0) fail("mv failed: " + command);
    return seconds_since(t0);
}

std::size_t count_files(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// The Snapshot of `view` as a command replies it: built, then written.
void print_snapshot(const platform::AppHandle& app, const std::string& view) {
    std::size_t items = 0;
    std::size_t bytes = 0;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        Snapshot snapshot = check(build_snapshot(app, view), "snapshot");
        items = snapshot.media.size();
        bytes = check(snapshot_to_json(std::move(snapshot)), "json").size();
        best = std::min(best, seconds_since(t0) * 1000.0);
    }
    std::printf("    Snapshot of %-18s %6zu items, %9zu bytes, %7.1f ms (best of 5, built and written)\n",
                view.c_str(), items, bytes, best);
}

void print_run(const char* what, double ours, double mv, const Reply& reply) {
    std::printf("%-52s %7.3f s\n", what, ours);
    std::printf("%-52s %7.3f s\n", "  mv of the same files", mv);
    std::printf("%-52s %7.2f\n", "  ratio", ours / mv);
    std::printf("    reply: %zu bytes\n", reply.text.size());
}

}  // namespace

int main() {
    fs::path dir =
        fs::temp_directory_path() / ("mirelda-move-bench-" + std::to_string(std::random_device{}()));
    fs::path root = dir / "bibliotheque";
    fs::path reference = dir / "reference";
    fs::create_directories(root / "Dossier A");
    fs::create_directories(root / "Dossier B");
    for (int f = 0; f < kOtherFolders; ++f) fs::create_directories(root / fmt::format("Dossier {:02}", f));
    fs::create_directories(reference / "A");

    std::vector<std::int64_t> ids;
    {
        check(ensure_library_layout(root), "layout");
        db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
        auto t0 = Clock::now();
        ids = fill(root, reference, db);
        std::printf(
            "catalogue of %d items filled in %.1f s; %d files of %zu bytes moved, trashed, then restored\n\n",
            kMedia, seconds_since(t0), kMoved, kFileBytes);
    }
    if (std::system("sync") != 0) fail("sync failed");

    bench::BenchApp app(root);
    const platform::AppHandle handle = app.handle();

    auto t0 = Clock::now();
    Reply moved = invoke(handle, "move_to_folder",
                         {{"ids", ids}, {"folder", "Dossier B"}, {"view", "folder:Dossier B"}});
    const double move_s = seconds_since(t0);
    if (!moved.ok) fail("move_to_folder: " + moved.text);
    const double mv_move_s = mv_seconds(reference / "A", reference / "B");
    if (count_files(root / "Dossier B") != kMoved || count_files(root / "Dossier A") != 0)
        fail("the move left the files elsewhere");
    print_run("move_to_folder of 5,000 items, Dossier A to Dossier B", move_s, mv_move_s, moved);
    print_snapshot(handle, "folder:Dossier B");
    print_snapshot(handle, "library");

    t0 = Clock::now();
    Reply trashed = invoke(handle, "trash_media", {{"ids", ids}, {"view", "folder:Dossier B"}});
    const double trash_s = seconds_since(t0);
    if (!trashed.ok) fail("trash_media: " + trashed.text);
    const double mv_trash_s = mv_seconds(reference / "B", reference / "corbeille");
    if (count_files(trash_dir(root)) != kMoved || count_files(root / "Dossier B") != 0)
        fail("the trash left the files elsewhere");
    std::printf("\n");
    print_run("trash_media of the same 5,000 items (a folder each)", trash_s, mv_trash_s, trashed);
    print_snapshot(handle, "folder:Dossier B");
    print_snapshot(handle, "trash");
    print_snapshot(handle, "library");

    t0 = Clock::now();
    Reply restored = invoke(handle, "restore_media", {{"ids", ids}, {"view", "trash"}});
    const double restore_s = seconds_since(t0);
    if (!restored.ok) fail("restore_media: " + restored.text);
    const double mv_restore_s = mv_seconds(reference / "corbeille", reference / "B");
    if (count_files(root / "Dossier B") != kMoved || count_files(trash_dir(root)) != 0)
        fail("the restore left the files elsewhere");
    std::printf("\n");
    print_run("restore_media of the same 5,000 items, back to Dossier B", restore_s, mv_restore_s, restored);
    print_snapshot(handle, "folder:Dossier B");

    fs::remove_all(dir);
    return 0;
}
