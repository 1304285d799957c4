// The memory that decodes take: eight 13,000 × 13,000 progressive JPEGs of
// about half a megabyte each (a decoder must hold their whole-picture
// coefficient buffers, about 500 MB each), through every road that decodes
// a photo: the import (visual hashes, from its look-ahead threads), the
// thumbnails (on as many threads as there are thumbnail workers), the preview
// conversion (one call per photo, each on a thread of its own as the command
// pool would run them), the upright decodes of the face analysis (on as many
// threads as there are face workers), and all of these at once.  Each run is
// a child process of its own, and its peak resident size (ru_maxrss) is the
// figure, beside djpeg and vips decoding one of the files.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "catalog/import.h"
#include "catalog/previews.h"
#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/state.h"
#include "support/banded_jpeg.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;
using mirelda::bench::BenchApp;

namespace {

constexpr int kPhotos = 8;
constexpr std::uint32_t kSide = 13'000;
constexpr unsigned kThumbWorkers = 4;
// Printed beside the largest peak for the reader to compare; it does not affect the exit status.
constexpr double kGoalMb = 1500;

// Leaves two cores free but never goes below one worker: 8 cores give 6, while 1 or 2 cores give
// 1. The inner max covers hardware_concurrency returning 0 when the count is unknown.
unsigned face_workers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores > 2 ? cores - 2 : 1;
}

// The names follow from the index alone, so main can ask for the paths before the files exist and
// the runs later find the same ones.
std::vector<fs::path> photo_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (int i = 0; i < kPhotos; ++i) files.push_back(dir / fmt::format("big-{}.jpg", i));
    return files;
}

// The eight photos in the library's inbox, with their rows.
std::vector<ThumbRequest> fill_library(const BenchApp& app, const fs::path& root, const fs::path& photos) {
    std::vector<ThumbRequest> items;
    // The catalogue stays locked until the function returns, so the roads that use these rows
    // start only after it.
    auto catalog = app_state(app.handle()).catalog.lock();
    for (const fs::path& file : photo_files(photos)) {
        const std::string rel = "À trier/" + file.filename().string();
        fs::copy_file(file, root / rel, fs::copy_options::overwrite_existing);
        NewMedia m;
        // Built from the file name, not from the bytes: big-0.jpg gets bench-big-0, which is
        // distinct for each photo.
        m.content_hash = "bench-" + file.stem().string();
        m.name = file.filename().string();
        m.rel_path = rel;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = static_cast<std::int64_t>(fs::file_size(file));
        m.unsorted = true;
        const std::int64_t id = bench::check(insert_media(*catalog, std::move(m)), "insert_media");
        items.push_back({id, rel});
    }
    return items;
}

struct Outcome {
    std::string what;
    int done = 0;
    int tried = 0;
};

Outcome import_all(const fs::path& root, const fs::path& photos) {
    // Starts an application of its own on its own library. In the "all" run it therefore lives
    // beside the one run_scenario has already started in the same process.
    BenchApp app(root);
    const ImportResult result = bench::check(run_import(app.handle(), photos, false), "run_import");
    const ImportSummary& s = result.summary;
    return {fmt::format("imported {}, duplicates {}, failed {}", s.imported, s.duplicates, s.failed),
            static_cast<int>(s.examined - s.failed), static_cast<int>(s.examined)};
}

Outcome thumbnails_of(const fs::path& root, const std::vector<ThumbRequest>& items) {
    const auto made = make_thumbnails(root, items, kThumbWorkers);
    const int n = static_cast<int>(
        std::count_if(made.begin(), made.end(), [](const auto& p) { return p.has_value(); }));
    return {fmt::format("{} thumbnails made", n), n, static_cast<int>(items.size())};
}

Outcome previews_of(const fs::path& root, const std::vector<ThumbRequest>& items) {
    std::atomic<int> made{0};
    std::vector<std::thread> calls;
    for (const ThumbRequest& item : items) {
        // One thread per photo with no cap here, so all eight calls can be under way together; a
        // limit on simultaneous decodes can only come from within make_preview.
        calls.emplace_back([&, item] {
            if (make_preview(root, item.id, root / item.rel_path)) made.fetch_add(1);
        });
    }
    for (std::thread& t : calls) t.join();
    return {fmt::format("{} previews made", made.load()), made.load(), static_cast<int>(items.size())};
}

Outcome upright_decodes(const fs::path& photos) {
    const std::vector<fs::path> files = photo_files(photos);
    std::atomic<std::size_t> next{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < face_workers(); ++w) {
        workers.emplace_back([&] {
            // The workers share one counter, and fetch_add gives each index to exactly one of
            // them. Each worker stops at its first index past the end, so 8 files and 6 workers
            // leave the counter at 14.
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                // The result is a temporary that ends with the condition, so a worker has let go
                // of one picture before it takes the next index.
                if (open_photo_upright(files[i])) decoded.fetch_add(1);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    return {fmt::format("{} upright decodes on {} threads", decoded.load(), face_workers()), decoded.load(),
            static_cast<int>(files.size())};
}

// One run, in the child process.
int run_scenario(const std::string& name, const fs::path& work) {
    const fs::path photos = work / "photos";
    std::vector<Outcome> outcomes;
    // The import gets an empty library, since it has to bring in the photos itself; the other runs
    // need the files and rows placed beforehand.
    if (name == "import") {
        outcomes.push_back(import_all(work / "library-import", photos));
    } else {
        // A library for each run, such as library-thumbnails, so that nothing made by an earlier
        // run is found by a later one.
        const fs::path root = work / ("library-" + name);
        BenchApp app(root);
        const std::vector<ThumbRequest> items = fill_library(app, root, photos);
        if (name == "thumbnails") outcomes.push_back(thumbnails_of(root, items));
        if (name == "previews") outcomes.push_back(previews_of(root, items));
        if (name == "upright") outcomes.push_back(upright_decodes(photos));
        if (name == "all") {
            // Each thread writes only its own outcome, and they are read after the joins, so they
            // need no lock.
            Outcome imported, thumbs, previews, upright;
            std::vector<std::thread> roads;
            // The import works in a second library, while the other three roads share the photos
            // already placed in this one.
            roads.emplace_back([&] { imported = import_all(work / "library-all-import", photos); });
            roads.emplace_back([&] { thumbs = thumbnails_of(root, items); });
            roads.emplace_back([&] { previews = previews_of(root, items); });
            roads.emplace_back([&] { upright = upright_decodes(photos); });
            for (std::thread& t : roads) t.join();
            outcomes = {imported, thumbs, previews, upright};
        }
    }
    std::string text;
    for (const Outcome& o : outcomes) text += (text.empty() ? "" : "; ") + o.what;
    std::printf("  %s\n", text.c_str());
    // The child ends through _exit, which does not flush stdio; without this the line would be
    // lost whenever the output is a pipe or a file.
    std::fflush(stdout);
    return 0;
}

struct Run {
    double peak_mb = 0;
    double seconds = 0;
    bool ok = false;
};

// `body` in a child process of its own; its peak resident size.
Run in_child(const std::function<int()>& body) {
    // Text still buffered at the fork would be copied into the child and printed a second time
    // when the child flushes.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) bench::fail("fork failed");
    // Leaves without running the exit handlers and static destructors copied from the parent.
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    // Returns the usage of this one child; getrusage with RUSAGE_CHILDREN would give the largest
    // peak of all children so far, hiding a smaller later one.
    if (wait4(pid, &status, 0, &usage) != pid) bench::fail("wait4 failed");
    Run run;
    run.seconds = bench::seconds_since(start);
    // Linux counts ru_maxrss in units of 1024 bytes, and the table uses decimal megabytes:
    // 1,464,844 becomes 1500 MB.
    run.peak_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
    // The exit status has a meaning only after a normal exit, so a child killed by a signal is not
    // ok. The flag says nothing of single photos; the line printed by the child gives those
    // counts.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run tool_run(const std::vector<std::string>& argv) {
    return in_child([&] {
        std::vector<char*> args;
        // The pointers lead into the strings of argv, which outlive the call; execvp takes
        // non-const pointers but does not change the text.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Keeps the tool's own output, such as the average that vips prints, out of the table.
        std::freopen("/dev/null", "w", stdout);
        execvp(args[0], args.data());
        // Reached only when execvp fails, for instance when the tool is not installed; 127 is the
        // shell's status for a command not found.
        return 127;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / fmt::format("mirelda-decode-memory-bench-{}",
                                                                             std::random_device{}());
    // A folder named on the command line is deleted with all it holds, here and again at the end,
    // so it must be one that can be lost.
    fs::remove_all(work);
    fs::create_directories(work / "photos");
    std::uint64_t bytes = 0;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string jpeg = test::banded_progressive_jpeg(kSide, kSide, i);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child reads it.
        std::ofstream(photo_files(work / "photos")[static_cast<std::size_t>(i)], std::ios::binary) << jpeg;
        bytes += jpeg.size();
    }
    std::printf("%d progressive JPEGs of %u x %u, 4:2:0, %.2f MB each on average, in %s\n", kPhotos, kSide,
                kSide, static_cast<double>(bytes) / kPhotos / 1e6, work.c_str());
    std::printf("thumbnails on %u threads, upright decodes on %u threads, one thread per preview\n\n",
                kThumbWorkers, face_workers());

    const std::string one = photo_files(work / "photos")[0].string();
    std::printf("%-44s %12s %9s\n", "", "peak RSS MB", "s");
    // A reference tool that fails is only marked in its row, and its peak never enters the largest
    // one below.
    const Run djpeg = tool_run({"djpeg", "-outfile", "/dev/null", one});
    std::printf("%-44s %12.0f %9.1f%s\n", "djpeg, one file (reference)", djpeg.peak_mb, djpeg.seconds,
                djpeg.ok ? "" : "  (failed)");
    const Run vips = tool_run({"vips", "avg", one});
    std::printf("%-44s %12.0f %9.1f%s\n", "vips avg, one file (reference)", vips.peak_mb, vips.seconds,
                vips.ok ? "" : "  (failed or not installed)");

    double worst = 0;
    // Each name needs its branch in run_scenario; an unknown one would only fill a library and
    // still end with status 0.
    for (const char* name : {"import", "thumbnails", "previews", "upright", "all"}) {
        std::printf("%s:\n", name);
        const Run run = in_child([&] { return run_scenario(name, work); });
        if (!run.ok) bench::fail(fmt::format("the {} run failed", name));
        std::printf("%-44s %12.0f %9.1f\n", fmt::format("  {} of the eight", name).c_str(), run.peak_mb,
                    run.seconds);
        worst = std::max(worst, run.peak_mb);
    }
    std::printf("\nlargest peak: %.0f MB (goal: at most %.0f MB)\n", worst, kGoalMb);
    fs::remove_all(work);
    return 0;
}
