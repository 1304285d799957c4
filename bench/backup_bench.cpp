// The backup beside rsync and the compressed export beside vipsthumbnail.
//
// A library of 5,000 files of 400 kB (2 GB, in 50 folders) is backed up
// into an empty folder by backup_library and by `rsync -a` (and, for
// reference, `rsync -a --fsync`, which makes every copy durable as the
// backup does), then once more unchanged; then, with the mirror on, after
// 100 files were changed (same size, other bytes and time) and 100 deleted,
// beside `rsync -a --delete`.  The contenders take turns in every round and
// the best round of each counts.  Then 100 generated 12-megapixel photos are
// exported as compressed JPEGs (export_media_files: longer side 1600,
// quality 70, on every core) beside `vipsthumbnail --size 1600 -o
// %s.jpg[Q=70]` of the same files.  Every file is read once before the
// timing, so both sides read from the page cache.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

// The backup's library: file `i` in version `version` (0 as made, 1 once
// changed), of the same size in both.
constexpr int kBackupFiles = 5'000;
constexpr std::size_t kBackupFileBytes = 400'000;
constexpr int kBackupFolders = 50;
constexpr int kChangedEvery = 50;  // files i with i % 50 == 7 change, i % 50 == 13 go: 100 each
constexpr int kChangedAt = 7;
constexpr int kDeletedAt = 13;

fs::path backup_file(int i) {
    return fs::path(fmt::format("Album {:02}", i % kBackupFolders)) / fmt::format("IMG_{:05}.jpg", i);
}

std::string backup_bytes(int i, int version) {
    std::string bytes(kBackupFileBytes, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(2 * i + version + 1);
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        // splitmix64: distinct bytes for every file and version.
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        std::memcpy(bytes.data() + at, &z, std::min<std::size_t>(8, bytes.size() - at));
    }
    return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes, fs::file_time_type modified) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        bench::fail("could not write " + path.string());
    fs::last_write_time(path, modified);
}

// Relative path and size of every file below `dir`, sorted.
std::vector<std::pair<std::string, std::uintmax_t>> files_below(const fs::path& dir) {
    std::vector<std::pair<std::string, std::uintmax_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.emplace_back(e.path().lexically_relative(dir).string(), e.file_size());
    std::sort(out.begin(), out.end());
    return out;
}

void compare_backups(const platform::AppHandle& handle, const fs::path& work) {
    const fs::path library = work / "backup-library";
    const fs::path ours = work / "backup-ours";
    const fs::path theirs = work / "backup-rsync";
    // Made at a time of its own, so that the changes below differ by hours.
    const fs::file_time_type made = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::printf("making %d files of %zu bytes...\n", kBackupFiles, kBackupFileBytes);
    std::fflush(stdout);
    for (int i = 0; i < kBackupFiles; ++i) write_bytes(library / backup_file(i), backup_bytes(i, 0), made);
    const std::string library_path = app_state(handle).settings.copy().libraryPath;
    {
        auto settings = app_state(handle).settings.lock();
        settings->libraryPath = library.string();
        settings->backupPath = ours.string();
        settings->backupMirror = false;
    }
    const std::string from = shell_quote(library.string() + "/");
    const std::string into = shell_quote(theirs.string() + "/");
    const std::string rsync = "rsync -a " + from + " " + into;
    const std::string rsync_fsync = "rsync -a --fsync " + from + " " + into;
    const std::string rsync_delete = "rsync -a --delete " + from + " " + into;
    auto backup = [&] { check(backup_library(handle), "backup"); };
    auto empty_both = [&] {
        fs::remove_all(ours);
        fs::remove_all(theirs);
        fs::create_directories(ours);
        fs::create_directories(theirs);
        run_or_fail("sync");
    };
    const std::vector<double> first =
        best_of({backup, [&] { run_or_fail(rsync); }, [&] { run_or_fail(rsync_fsync); }}, empty_both);
    const std::vector<double> again = best_of({backup, [&] { run_or_fail(rsync); }}, [] {});

    // The library changes; before each turn both backups are as the first
    // run left them.
    for (int i = kChangedAt; i < kBackupFiles; i += kChangedEvery)
        write_bytes(library / backup_file(i), backup_bytes(i, 1), made + std::chrono::hours(1));
    for (int i = kDeletedAt; i < kBackupFiles; i += kChangedEvery) fs::remove(library / backup_file(i));
    {
        auto settings = app_state(handle).settings.lock();
        settings->backupMirror = true;
    }
    auto as_first_left = [&] {
        for (const fs::path& dest : {ours, theirs}) {
            for (int at : {kChangedAt, kDeletedAt}) {
                for (int i = at; i < kBackupFiles; i += kChangedEvery)
                    write_bytes(dest / backup_file(i), backup_bytes(i, 0), made);
            }
        }
        run_or_fail("sync");
    };
    const std::vector<double> mirrored = best_of({backup, [&] { run_or_fail(rsync_delete); }}, as_first_left);
    // The last reset came after the last turn of ours.
    backup();
    const auto our_files = files_below(ours);
    const auto their_files = files_below(theirs);
    if (our_files != their_files) {
        std::vector<std::pair<std::string, std::uintmax_t>> apart;
        std::set_symmetric_difference(our_files.begin(), our_files.end(), their_files.begin(),
                                      their_files.end(), std::back_inserter(apart));
        bench::fail(fmt::format("the two backups differ ({} and {} files), first at {}", our_files.size(),
                                their_files.size(), apart.empty() ? std::string() : apart.front().first));
    }
    {
        auto settings = app_state(handle).settings.lock();
        settings->libraryPath = library_path;
    }

    std::printf("\nbackup of %d files (%.0f MB), best of %d:\n", kBackupFiles,
                static_cast<double>(kBackupFiles) * static_cast<double>(kBackupFileBytes) / 1e6, kRounds);
    std::printf(
        "  first run   backup_library %.3f s   rsync -a %.3f s   ratio %.2f (goal <= 1.2)   "
        "rsync -a --fsync %.3f s   ratio %.2f\n",
        first[0], first[1], first[0] / first[1], first[2], first[0] / first[2]);
    std::printf("  unchanged   backup_library %.3f s   rsync -a %.3f s   ratio %.2f (goal <= 1.0)\n",
                again[0], again[1], again[0] / again[1]);
    std::printf(
        "  mirror      backup_library %.3f s   rsync -a --delete %.3f s   ratio %.2f (goal <= 1.5)   "
        "(%d changed, %d deleted)\n",
        mirrored[0], mirrored[1], mirrored[0] / mirrored[1], kBackupFiles / kChangedEvery,
        kBackupFiles / kChangedEvery);
    fs::remove_all(library);
    fs::remove_all(ours);
    fs::remove_all(theirs);
}

}  // namespace

int main() {
    static const fs::path work =
        fs::temp_directory_path() / fmt::format("mirelda-backup-bench-{}", std::random_device{}());
    fs::remove_all(work);
    // Its gigabytes go also when the bench ends early (a full disk).
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    });
    // The run stamps and saves the settings: never the user's own file.
    setenv("MIRRELDA_GLOBAL_CONFIG", (work / "v3.json").c_str(), 1);
    const fs::path root = work / "library";
    std::printf("making %d photos of %u x %u...\n", kPhotos, kWidth, kHeight);
    std::fflush(stdout);
    const std::vector<fs::path> photos = make_photos(root / "À trier");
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

    // --- Backup -------------------------------------------------------------
    if (!have("rsync")) {
        std::printf("\nrsync is missing (Debian package rsync): the backup is not compared\n");
    } else {
        compare_backups(handle, work);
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
