// Time of build_snapshot for every view of a 100,000-row catalogue beside the
// time Debian's sqlite3 shell takes for the same statements on the same file,
// so that the cost of our layer (statement handling, typed reads, records,
// folder walk, cover look-ups, the JSON text) shows as a ratio.  Every live
// row has its (empty) file in the library, as in a real one, so that the
// folder tree's walk lists them as it would there (its time alone is printed
// too).  The shell's figure is the user + system time its ".timer" reports
// (its "real" has only millisecond steps), rows written to /dev/null; ours is
// the processor time of this process, which runs no other thread then, so
// that a busy machine weighs on both alike (the wall time is printed beside
// it).  Each figure is the best of several warm runs.
// Then the library view as a browser gets it: the snapshot command over the
// browser mode's HTTP route, asked as Chromium asks (accepting brotli) and
// plainly, and the process's resident size before and after 100 such
// requests, one at a time and then several at once.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "commands/records/snapshot_json.h"
#include "commands/records/view_json.h"
#include "core/db/catalog.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "core/views/counts.h"
#include "core/views/folder_tree.h"
#include "core/views/media_list.h"
#include "core/views/people.h"
#include "core/views/snapshot_builder.h"
#include "core/views/view.h"
#include "platform/http_client.h"
#include "platform/memory.h"
#include "platform/served_app.h"
#include "sample_catalogue.h"
#include "shell/app_context.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

constexpr int kRounds = 7;
constexpr int kServedRequests = 100;
constexpr int kParallelClients = 4;

// The statements build_snapshot runs, as the shell gets them: the view's list
// with its parameter written in, then those it runs for every view.
constexpr const char* kListSql[] = {
    // library
    "SELECT id, name, kind, taken_at, taken_at, folder FROM media WHERE trashed_at IS NULL "
    "ORDER BY taken_at DESC, id DESC",
    // inbox
    "SELECT id, name, kind, taken_at, taken_at, folder FROM media WHERE trashed_at IS NULL AND unsorted = 1 "
    "ORDER BY taken_at DESC, id DESC",
    // trash
    "SELECT id, name, kind, taken_at, trashed_at, folder FROM media WHERE trashed_at IS NOT NULL "
    "ORDER BY trashed_at DESC, id DESC",
    // folder (?1 = {})
    "SELECT id, name, kind, taken_at, taken_at, folder FROM media WHERE trashed_at IS NULL AND unsorted = 0 "
    "AND folder = '{}' ORDER BY taken_at DESC, id DESC",
    // person (?1 = {})
    "SELECT DISTINCT m.id, m.name, m.kind, m.taken_at, m.taken_at, m.folder FROM media m "
    "JOIN face f ON f.media_id = m.id WHERE f.person_id = {} AND f.rejected = 0 AND m.trashed_at IS NULL "
    "ORDER BY m.taken_at DESC, m.id DESC",
    // person 0
    "SELECT DISTINCT m.id, m.name, m.kind, m.taken_at, m.taken_at, m.folder FROM media m "
    "JOIN face f ON f.media_id = m.id WHERE f.person_id IS NULL AND f.rejected = 0 AND m.trashed_at IS NULL "
    "ORDER BY m.taken_at DESC, m.id DESC",
};

// The statements every view runs, as the program has them.
std::vector<std::string> common_statements() {
    std::vector<std::string> out{std::string(folder_counts_sql()), std::string(count_media_sql())};
    for (std::string_view sql : people_statements()) out.emplace_back(sql);
    return out;
}

using bench::check;
using bench::fail;
using bench::fill_sample_catalogue;
using bench::kFaces;
using bench::kMedia;
using bench::kPersons;
using bench::shell_quote;

// Runs each statement kRounds times in one shell and gives, per statement,
// its best user + system time in milliseconds.
std::vector<double> shell_times(const fs::path& database, const fs::path& dir,
                                const std::vector<std::string>& statements) {
    fs::path script = dir / "bench.sql";
    fs::path out = dir / "timer.txt";
    {
        std::ofstream s(script);
        s << ".output /dev/null\n.timer on\n";
        for (const std::string& sql : statements) {
            for (int r = 0; r < kRounds; ++r) s << sql << ";\n";
        }
    }
    std::string command = "sqlite3 " + shell_quote(database.string()) + " < " + shell_quote(script.string()) +
                          " > " + shell_quote(out.string());
    if (std::system(command.c_str()) != 0) fail("sqlite3 failed: " + command);
    std::ifstream in(out);
    std::vector<double> times;
    std::string line;
    double best = 1e9;
    int round = 0;
    while (std::getline(in, line)) {
        double real = 0, user = 0, sys = 0;
        if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) != 3)
            continue;
        best = std::min(best, (user + sys) * 1000.0);
        if (++round == kRounds) {
            times.push_back(best);
            best = 1e9;
            round = 0;
        }
    }
    if (times.size() != statements.size()) fail("unexpected sqlite3 timer output");
    return times;
}

struct Timing {
    double wall = 1e9;  // milliseconds
    double cpu = 1e9;
};

template <typename F>
Timing time_once(F&& run) {
    std::clock_t c0 = std::clock();
    auto t0 = Clock::now();
    run();
    return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
            1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC};
}

void keep_best(Timing& best, const Timing& t) {
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
}

template <typename F>
Timing best_of(F&& run) {
    Timing best;
    for (int r = 0; r < kRounds; ++r) keep_best(best, time_once(run));
    return best;
}

struct ViewCase {
    std::string key;
    std::optional<std::string> list_sql;  // none for "faces"
};

// The program's browser mode in this process, on the bench's catalogue, with
// the program's own command dispatcher.
class ServedApp {
  public:
    explicit ServedApp(std::shared_ptr<AppState> state)
        : served_(
              dispatch_command, [state](platform::AppHandle app) { app.manage(state); },
              shell::ui_capability()) {}

    // One snapshot command as the page sends it; the reply's size in bytes.
    std::size_t snapshot(const std::string& view, bool accept_brotli) {
        test::HeaderList extra;
        if (accept_brotli) extra.emplace_back("Accept-Encoding", "gzip, deflate, br");
        auto r = served_.call("snapshot", R"({"view":")" + view + R"("})", extra, std::chrono::seconds(120));
        if (r.status != 200 || r.body.size() < 100)
            fail("snapshot over HTTP: status " + std::to_string(r.status));
        return r.body.size();
    }

  private:
    test::ServedApp served_;
};

// An empty file at the place of every live row: the walk reads only names.
std::size_t write_media_files(const fs::path& root, db::Connection& db) {
    db::Statement rows = check(db.prepare("SELECT rel_path FROM media WHERE trashed_at IS NULL"), "paths");
    std::size_t files = 0;
    while (check(rows.step(), "path")) {
        const fs::path file = root / fs::u8path(check(rows.get<std::string>(0), "path"));
        fs::create_directories(file.parent_path());
        if (!std::ofstream(file)) fail("could not write " + file.string());
        ++files;
    }
    return files;
}

double megabytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}
}  // namespace

int main() {
    // As the program's own start does, before any thread.
    platform::bound_allocator_memory();
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        fail("sqlite3 is missing (Debian package sqlite3)");
    fs::path dir =
        fs::temp_directory_path() / ("mirelda-views-bench-" + std::to_string(std::random_device{}()));
    fs::path root = dir / "bibliotheque";
    check(ensure_library_layout(root), "layout");
    fs::path database = db::catalog_path(root);

    AppConfig config;
    config.libraryPath = root.string();
    auto state = std::make_shared<AppState>(config, check(db::open_catalog(database), "open"));
    auto t0 = Clock::now();
    fill_sample_catalogue(root, *state->catalog.lock());
    const std::size_t files = write_media_files(root, *state->catalog.lock());
    std::printf("catalogue of %d media, %d persons, %d faces and %zu files filled in %.1f s\n", kMedia,
                kPersons, kFaces, files, std::chrono::duration<double>(Clock::now() - t0).count());

    // The person with the most photos, and the largest folder.
    std::int64_t person = 0;
    std::string folder;
    {
        auto db = state->catalog.lock();
        auto top = check(db->prepare("SELECT person_id FROM face WHERE person_id IS NOT NULL "
                                     "GROUP BY person_id ORDER BY COUNT(*) DESC LIMIT 1"),
                         "top person");
        person =
            check(top.one_row([](const db::Statement& r) { return r.get<std::int64_t>(0); }), "top person");
        auto big =
            check(db->prepare("SELECT folder FROM media WHERE folder IS NOT NULL AND trashed_at IS NULL "
                              "GROUP BY folder ORDER BY COUNT(*) DESC LIMIT 1"),
                  "top folder");
        folder =
            check(big.one_row([](const db::Statement& r) { return r.get<std::string>(0); }), "top folder");
    }

    std::vector<ViewCase> views = {
        {"library", kListSql[0]},
        {"duplicates", kListSql[0]},
        {"inbox", kListSql[1]},
        {"trash", kListSql[2]},
        {"faces", std::nullopt},
        {"folder:" + folder, fmt::format(fmt::runtime(kListSql[3]), folder)},
        {fmt::format("person:{}", person), fmt::format(fmt::runtime(kListSql[4]), person)},
        {"person:0", kListSql[5]},
    };

    const std::vector<std::string> common = common_statements();
    std::vector<std::string> statements = common;
    for (const ViewCase& v : views) {
        if (v.list_sql) statements.push_back(*v.list_sql);
    }
    std::vector<double> shell = shell_times(database, dir, statements);
    double common_shell = 0;
    for (std::size_t i = 0; i < common.size(); ++i) common_shell += shell[i];

    std::printf(
        "\nbest of %d warm runs, milliseconds of processor time (wall time in brackets);\n"
        "sqlite3: user+sys of its .timer, rows written to /dev/null\n\n",
        kRounds);
    std::printf("%-34s %6s | %16s %9s %6s | %14s %9s %6s | %16s | %16s %6s\n", "view", "rows",
                "build_snapshot", "sqlite3", "ratio", "list_view_media", "sqlite3", "ratio",
                "snapshot_to_json", "build + JSON", "ratio");
    std::size_t next_list = common.size();
    double library_shell = 0;
    std::map<std::string, double> view_shell;
    for (const ViewCase& v : views) {
        std::size_t rows = 0;
        Timing build =
            best_of([&] { rows = check(build_snapshot(*state, v.key), "build_snapshot").media.size(); });
        View parsed = check(parse_view_key(v.key), "key");
        Timing list = best_of([&] { check(list_view_media(*state->catalog.lock(), parsed), "list"); });
        // snapshot_to_json consumes its record: each round gets a copy made
        // outside the timing.
        Snapshot snapshot = check(build_snapshot(*state, v.key), "build_snapshot");
        Timing json;
        for (int r = 0; r < kRounds; ++r) {
            Snapshot copy = snapshot;
            keep_best(json, time_once([&] { check(snapshot_to_json(std::move(copy)), "json"); }));
        }
        // What the snapshot command does on the blocking pool.
        Timing both = best_of(
            [&] { check(snapshot_to_json(check(build_snapshot(*state, v.key), "build_snapshot")), "json"); });
        double list_shell = v.list_sql ? shell[next_list++] : 0.0;
        double all_shell = common_shell + list_shell;
        std::string build_text = fmt::format("{:.1f} ({:.1f})", build.cpu, build.wall);
        std::string list_text = v.list_sql ? fmt::format("{:.1f} ({:.1f})", list.cpu, list.wall) : "-";
        std::string list_shell_text = v.list_sql ? fmt::format("{:.1f}", list_shell) : "-";
        std::string list_ratio = v.list_sql ? fmt::format("{:.2f}", list.cpu / list_shell) : "-";
        std::printf("%-34s %6zu | %16s %9.1f %6.2f | %15s %9s %6s | %16s | %16s %6.2f\n", v.key.c_str(), rows,
                    build_text.c_str(), all_shell, build.cpu / all_shell, list_text.c_str(),
                    list_shell_text.c_str(), list_ratio.c_str(),
                    fmt::format("{:.1f} ({:.1f})", json.cpu, json.wall).c_str(),
                    fmt::format("{:.1f} ({:.1f})", both.cpu, both.wall).c_str(), both.cpu / all_shell);
        if (v.key == "library") library_shell = all_shell;
        view_shell[v.key] = all_shell;
    }
    std::printf("\nsqlite3, the statements of every view: %.2f ms\n", common_shell);
    {
        const FolderCounts counts = check(folder_counts(*state->catalog.lock()), "folder counts");
        std::size_t folders = 0;
        Timing walk = best_of([&] {
            std::vector<FolderEntry> rows;
            walk_folder_tree(root, "", 0, counts, rows);
            folders = rows.size();
        });
        std::printf("the folder tree's walk, %zu folders among the %zu files: %.1f (%.1f) ms\n", folders,
                    files, walk.cpu, walk.wall);
    }

    // What the snapshot command runs: the JSON written from the rows as they
    // are read, without the records.
    std::printf("\nview_snapshot_json (the snapshot command's text), best of %d, as above\n", kRounds);
    for (const ViewCase& v : views) {
        Timing streamed = best_of([&] { check(view_snapshot_json(*state, v.key), "view_snapshot_json"); });
        std::printf("  %-34s %16s %6.2f x sqlite3\n", v.key.c_str(),
                    fmt::format("{:.1f} ({:.1f})", streamed.cpu, streamed.wall).c_str(),
                    streamed.cpu / view_shell[v.key]);
    }

    {
        ServedApp served(state);
        std::printf(
            "\nthe snapshot command of the library view over the browser mode's HTTP route\n"
            "(wall time from the request to the reply's last byte; sqlite3: the bare SQL, %.1f ms)\n",
            library_shell);
        std::size_t bytes = 0;
        // Asked as Chromium asks: once, for it may take long.
        Timing brotli = time_once([&] { bytes = served.snapshot("library", true); });
        std::printf("  accepting gzip, deflate, br: %9.1f ms  %6.2f x sqlite3  (%.1f MB reply)\n",
                    brotli.wall, brotli.wall / library_shell, megabytes(bytes));
        Timing plain = best_of([&] { bytes = served.snapshot("library", false); });
        std::printf("  plain:                       %9.1f ms  %6.2f x sqlite3  (%.1f MB reply)\n", plain.wall,
                    plain.wall / library_shell, megabytes(bytes));

        // The views a user opens most, as the page asks for them (not
        // compressed), beside the shell's time for their statements.
        std::printf(
            "\nthe snapshot command over HTTP, best of %d (wall time from the request to the last byte)\n",
            kRounds);
        for (const std::string& key :
             {"folder:" + folder, std::string("inbox"), std::string("trash"), std::string("library")}) {
            Timing answer = best_of([&] { bytes = served.snapshot(key, false); });
            std::printf("  %-26s %9.1f ms  sqlite3 %7.1f ms  %6.2f x  (%.0f KB reply)\n", key.c_str(),
                        answer.wall, view_shell[key], answer.wall / view_shell[key],
                        static_cast<double>(bytes) / 1024.0);
        }

        std::uint64_t before = platform::resident_bytes().value_or(0);
        std::uint64_t peak = before;
        for (int i = 0; i < kServedRequests; ++i) {
            served.snapshot("library", false);
            peak = std::max(peak, platform::resident_bytes().value_or(0));
        }
        std::uint64_t after = platform::resident_bytes().value_or(0);
        std::printf(
            "\nresident size: %.0f MB before, %.0f MB after %d library snapshots over HTTP (peak %.0f MB)\n",
            megabytes(before), megabytes(after), kServedRequests, megabytes(peak));
        // As many again, asked by several pages at once.
        std::vector<std::thread> clients;
        for (int c = 0; c < kParallelClients; ++c) {
            clients.emplace_back([&] {
                for (int i = 0; i < kServedRequests / kParallelClients; ++i)
                    served.snapshot("library", false);
            });
        }
        for (auto& t : clients) t.join();
        std::printf("resident size: %.0f MB after %d more, %d at a time\n",
                    megabytes(platform::resident_bytes().value_or(0)), kServedRequests, kParallelClients);
    }
    state.reset();
    fs::remove_all(dir);
    return 0;
}
