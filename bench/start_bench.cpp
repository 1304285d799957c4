// The first snapshot of a start: the program's own setup hook and command
// dispatcher in the browser mode, on the 100,000-row catalogue of the view
// benchmarks with a thumbnail file for every row (so that the start's
// thumbnail backfill lists every path and finds every file), then on an empty
// library.  The bootstrap command (the page's first request, carrying the
// library view's Snapshot) is sent as soon as the server answers; its wall
// time is printed beside a new sqlite3 shell running the same
// statements once on the same catalogue before each start (process start and
// opening included), beside the empty library's, and beside a second bootstrap of
// the same start sent once its background work is over.
// Face detection is set off: its worker is not what is measured here.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "bench_support.h"
#include "commands/dispatcher.h"
#include "core/config.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/time_text.h"
#include "core/views/counts.h"
#include "core/views/people.h"
#include "platform/local_time.h"
#include "platform/served_app.h"
#include "sample_catalogue.h"
#include "shell/app_context.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;
using bench::check;
using bench::fail;
using bench::shell_quote;

namespace {

constexpr int kRounds = 7;

// The statements of the library view's Snapshot, as the shell gets them:
// its list, then those of every view, as the program has them.
std::vector<std::string> library_statements() {
    std::vector<std::string> out{
        "SELECT id, name, kind, taken_at, taken_at, folder FROM media WHERE trashed_at IS NULL "
        "ORDER BY taken_at DESC, id DESC",
        std::string(folder_counts_sql()), std::string(count_media_sql())};
    for (std::string_view sql : people_statements()) out.emplace_back(sql);
    return out;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct StartTimes {
    double served = 0;     // from the start to the server's first answer
    double bootstrap = 0;  // the bootstrap command, request to reply
    double later = 0;      // the same, once the start's background work is over
    std::size_t bytes = 0;
};

// One start of the program on the library at `root`.
StartTimes start_once(const fs::path& root) {
    StartTimes times;
    auto t0 = Clock::now();
    test::ServedApp served(dispatch_command, setup_app, shell::ui_capability());
    times.served = ms_since(t0);
    auto t1 = Clock::now();
    auto reply = served.call("bootstrap", "{}", {}, std::chrono::seconds(120));
    times.bootstrap = ms_since(t1);
    if (reply.status != 200 || reply.body.find("\"snapshot\"") == std::string::npos)
        fail("bootstrap over HTTP: status " + std::to_string(reply.status) + " for " + root.string());
    times.bytes = reply.body.size();
    // The start's background work (the thumbnail backfill) ends meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto t2 = Clock::now();
    if (served.call("bootstrap", "{}", {}, std::chrono::seconds(120)).status != 200) fail("second bootstrap");
    times.later = ms_since(t2);
    return times;
}

// A new sqlite3 shell running the library view's statements once: wall
// milliseconds of the whole process.
double shell_cold_ms(const fs::path& database, const fs::path& dir) {
    fs::path script = dir / "start.sql";
    {
        std::ofstream s(script);
        s << ".output /dev/null\n";
        for (const std::string& sql : library_statements()) s << sql << ";\n";
    }
    const std::string command =
        "sqlite3 " + shell_quote(database.string()) + " < " + shell_quote(script.string());
    auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) fail("sqlite3 failed: " + command);
    return ms_since(t0);
}

void make_library(const fs::path& root, bool filled) {
    check(ensure_library_layout(root), "layout");
    db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
    if (!filled) return;
    bench::fill_sample_catalogue(root, db);
    // Trashed yesterday: the start's purge leaves them.
    const std::string yesterday =
        date_time_text(platform::local_from_unix(platform::unix_seconds_now() - 86400));
    check(db.execute("UPDATE media SET trashed_at = ?1 WHERE trashed_at IS NOT NULL",
                     std::string_view(yesterday)),
          "trashed yesterday");
    db::Statement ids = check(db.prepare("SELECT id FROM media"), "ids");
    fs::create_directories(thumb_path(root, 1).parent_path());
    while (check(ids.step(), "id")) {
        std::ofstream(thumb_path(root, check(ids.get<std::int64_t>(0), "id")));
    }
}

}  // namespace

int main() {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        fail("sqlite3 is missing (Debian package sqlite3)");
    const fs::path dir =
        fs::temp_directory_path() / ("mirelda-start-bench-" + std::to_string(std::random_device{}()));
    const fs::path full = dir / "grande";
    const fs::path empty = dir / "vide";
    make_library(full, true);
    make_library(empty, false);
    // Before any thread: the settings file of the bench, faces off.
    const fs::path settings = dir / "v3.json";
    setenv("MIRRELDA_GLOBAL_CONFIG", settings.c_str(), 1);
    for (const fs::path& root : {full, empty}) {
        AppConfig config;
        config.libraryPath = root.string();
        config.faces = "off";
        fs::path file = dir / (root.filename().string() + ".json");
        setenv("MIRRELDA_GLOBAL_CONFIG", file.c_str(), 1);
        check(save_config(config), "settings");
    }

    std::printf("%d media, %d thumbnail files; %d starts each, best and median, wall milliseconds\n\n",
                bench::kMedia, bench::kMedia, kRounds);
    std::printf("%-28s %12s %12s %14s %14s %12s %12s %9s\n", "library", "served best", "median",
                "bootstrap best", "median", "later best", "median", "reply");
    std::vector<double> full_boot;
    std::vector<double> shell;
    double empty_best = 0;
    for (const fs::path& root : {full, empty}) {
        fs::path file = dir / (root.filename().string() + ".json");
        setenv("MIRRELDA_GLOBAL_CONFIG", file.c_str(), 1);
        setenv("MIRELDA_LIBRARY", root.c_str(), 1);
        std::vector<double> served;
        std::vector<double> boot;
        std::vector<double> later;
        std::size_t bytes = 0;
        for (int r = 0; r < kRounds; ++r) {
            // The shell's runs alternate with the starts: this machine's speed
            // drifts over a run of the bench.
            if (root == full) shell.push_back(shell_cold_ms(db::catalog_path(full), dir));
            StartTimes t = start_once(root);
            served.push_back(t.served);
            boot.push_back(t.bootstrap);
            later.push_back(t.later);
            bytes = t.bytes;
        }
        std::sort(served.begin(), served.end());
        std::sort(boot.begin(), boot.end());
        std::sort(later.begin(), later.end());
        std::printf("%-28s %12.1f %12.1f %14.1f %14.1f %12.1f %12.1f %7.1f MB\n",
                    root == full ? "100,000 media" : "empty", served.front(), served[served.size() / 2],
                    boot.front(), boot[boot.size() / 2], later.front(), later[later.size() / 2],
                    static_cast<double>(bytes) / (1024.0 * 1024.0));
        if (root == full)
            full_boot = boot;
        else
            empty_best = boot.front();
    }
    std::sort(shell.begin(), shell.end());
    std::printf("%-28s %12s %12s %14.1f %14.1f\n", "sqlite3, new shell", "-", "-", shell.front(),
                shell[shell.size() / 2]);
    std::printf(
        "\nfirst snapshot of the 100,000-media library: %.2f x the new sqlite3 shell (medians), "
        "%.1f x the empty library (best)\n",
        full_boot[full_boot.size() / 2] / shell[shell.size() / 2], full_boot.front() / empty_best);
    fs::remove_all(dir);
    return 0;
}
