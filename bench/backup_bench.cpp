// The backup beside rsync and the compressed export beside vipsthumbnail.
//
// A library of 300 photos (100 generated 12-megapixel JPEGs, each in three
// folders) is backed up into an empty folder by backup_library and by
// `rsync -a` (the library's own .mirelda left out of both), then once more
// unchanged; the contenders take turns in every round and the best round of
// each counts.  Then the 100 photos are exported as compressed JPEGs
// (export_media_files: longer side 1600, quality 70, on every core) beside
// `vipsthumbnail --size 1600 -o %s.jpg[Q=70]` of the same files.  Every file
// is read once before the timing, so both sides read from the page cache.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.h"
#include "backup/export.h"
#include "bench_app.h"
#include "bench_support.h"
#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/state.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;
using mirelda::bench::BenchApp;
using mirelda::bench::check;
using mirelda::bench::seconds_since;
using mirelda::bench::shell_quote;

namespace {

constexpr int kPhotos = 100;
constexpr int kCopies = 3;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
constexpr int kRounds = 3;

bool have(const char* tool) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// The photos, made on every core.
std::vector<fs::path> make_photos(const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<fs::path> files(kPhotos);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            DecodedImage img = bench::sample_canvas(kWidth, kHeight);
            for (int i; (i = next.fetch_add(1)) < kPhotos;) {
                bench::paint_sample_photo(img, i);
                files[i] = dir / fmt::format("IMG_{:04}.jpg", i);
                if (!write_jpeg(img, files[i], 90)) bench::fail("a photo could not be written");
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return files;
}

void run_or_fail(const std::string& command) {
    if (std::system(command.c_str()) != 0) bench::fail("failed: " + command);
}

// Best wall time of each contender over the rounds; `reset` runs untimed
// before every contender's turn.
std::vector<double> best_of(const std::vector<std::function<void()>>& contenders,
                            const std::function<void()>& reset) {
    std::vector<double> best(contenders.size(), 1e30);
    for (int r = 0; r < kRounds; ++r) {
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            reset();
            const auto start = Clock::now();
            contenders[c]();
            best[c] = std::min(best[c], seconds_since(start));
        }
    }
    return best;
}

std::uintmax_t bytes_below(const fs::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace

int main() {
    const fs::path work =
        fs::temp_directory_path() / fmt::format("mirelda-backup-bench-{}", std::random_device{}());
    fs::remove_all(work);
    // The run stamps and saves the settings: never the user's own file.
    setenv("MIRRELDA_GLOBAL_CONFIG", (work / "v3.json").c_str(), 1);
    const fs::path root = work / "library";
    std::printf("making %d photos of %u x %u...\n", kPhotos, kWidth, kHeight);
    std::fflush(stdout);
    const std::vector<fs::path> photos = make_photos(root / "À trier");
    for (int c = 1; c < kCopies; ++c) {
        const fs::path folder = root / fmt::format("Album {}", c);
        fs::create_directories(folder);
        for (const fs::path& p : photos) fs::copy_file(p, folder / p.filename());
    }
    BenchApp app(root);
    const platform::AppHandle handle = app.handle();
    std::vector<std::int64_t> ids;
    {
        auto catalog = app_state(handle).catalog.lock();
        for (int i = 0; i < kPhotos; ++i) {
            NewMedia m;
            m.content_hash = fmt::format("bench-{}", i);
            m.name = photos[i].filename().string();
            m.rel_path = "À trier/" + m.name;
            m.kind = "photo";
            m.taken_at = "2024-05-01T10:00:00";
            m.imported_at = "2024-06-01T09:00:00";
            m.bytes = static_cast<std::int64_t>(fs::file_size(photos[i]));
            m.unsorted = true;
            ids.push_back(check(insert_media(*catalog, std::move(m)), "insert"));
        }
    }
    run_or_fail("cat " + shell_quote(root.string()) + "/*/*.jpg > /dev/null");
    const double library_mb = static_cast<double>(bytes_below(root / "À trier")) * kCopies / 1e6;

    // --- Backup -------------------------------------------------------------
    if (!have("rsync")) {
        std::printf("\nrsync is missing (Debian package rsync): the backup is not compared\n");
    } else {
        const fs::path ours = work / "backup-ours";
        const fs::path theirs = work / "backup-rsync";
        {
            auto settings = app_state(handle).settings.lock();
            settings->backupPath = ours.string();
        }
        const std::string rsync = "rsync -a --exclude=/.mirelda " + shell_quote(root.string() + "/") + " " +
                                  shell_quote(theirs.string() + "/");
        auto backup = [&] { check(backup_library(handle), "backup"); };
        auto by_rsync = [&] { run_or_fail(rsync); };
        auto empty_both = [&] {
            fs::remove_all(ours);
            fs::remove_all(theirs);
            fs::create_directories(ours);
            fs::create_directories(theirs);
            run_or_fail("sync");
        };
        const std::vector<double> first = best_of({backup, by_rsync}, empty_both);
        const std::vector<double> again = best_of({backup, by_rsync}, [] {});
        std::printf("\nbackup of %d photos (%.0f MB), best of %d:\n", kPhotos * kCopies, library_mb, kRounds);
        std::printf("  first run   backup_library %.3f s   rsync -a %.3f s   ratio %.2f (goal <= 1.2)\n",
                    first[0], first[1], first[0] / first[1]);
        std::printf("  unchanged   backup_library %.3f s   rsync -a %.3f s   ratio %.2f (goal <= 1.0)\n",
                    again[0], again[1], again[0] / again[1]);
    }

    // --- Compressed export ---------------------------------------------------
    if (!have("vipsthumbnail")) {
        std::printf(
            "\nvipsthumbnail is missing (Debian package libvips-tools): the export is not compared\n");
    } else {
        const fs::path ours = work / "export-ours";
        const fs::path theirs = work / "export-vips";
        std::string vips = "vipsthumbnail --size 1600 -o " + shell_quote((theirs / "%s.jpg[Q=70]").string());
        for (const fs::path& p : photos) vips += " " + shell_quote(p.string());
        auto export_ours = [&] {
            const std::uint32_t written =
                check(export_media_files(handle, ids, true, ours.string()), "export");
            if (written != kPhotos) bench::fail("the export wrote too few files");
        };
        auto by_vips = [&] { run_or_fail(vips); };
        auto empty_both = [&] {
            fs::remove_all(ours);
            fs::remove_all(theirs);
            fs::create_directories(ours);
            fs::create_directories(theirs);
        };
        const std::vector<double> best = best_of({export_ours, by_vips}, empty_both);
        std::printf("\ncompressed export of %d photos of %u x %u on %u cores, best of %d:\n", kPhotos, kWidth,
                    kHeight, std::max(1u, std::thread::hardware_concurrency()), kRounds);
        std::printf("  export_media_files %.3f s   vipsthumbnail %.3f s   ratio %.2f (goal <= 1.0)\n",
                    best[0], best[1], best[0] / best[1]);
    }
    fs::remove_all(work);
    return 0;
}
