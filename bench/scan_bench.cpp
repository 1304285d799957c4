// The library scan of an unchanged 20,000-file library (200 folders of 100
// files, every file with its row and its thumbnail), beside `find` with
// `stat` over the same tree.  Warm cache, the best of three runs each.  The
// scan's calls of the content readers (the signature check and the content
// hash) are counted through wrappers: an unchanged library must need none.
// The cost of the signature check of every walked file is measured on its
// own too.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_app.h"
#include "bench_support.h"
#include "catalog/scan.h"
#include "catalog/scan_disk.h"
#include "core/db/media_rows.h"
#include "core/files/kinds.h"
#include "core/files/layout.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;

namespace {

// File f * kPerFolder + i numbers run from 0 to 19,999, so names and made-up hashes stay distinct;
// a change to either count also outdates the fixed 20,000 in the printed labels.
constexpr int kFolders = 200;
constexpr int kPerFolder = 100;
constexpr std::size_t kFileBytes = 8192;

// Atomic, so the counts hold whichever thread makes a call. main zeroes both before each timed
// scan and copies them out right after it.
std::atomic<long> signature_reads{0};
std::atomic<long> content_hashes{0};

}  // namespace

// The linker sends the scan's calls of these two readers here (-Wl,--wrap);
// the originals are __real_….
extern "C" std::optional<std::string_view>
__real__ZN7mirelda17detect_media_kindERKNSt10filesystem7__cxx114pathE(const fs::path& file);
// The name after __wrap_ is the mangled form of mirelda::detect_media_kind(const
// std::filesystem::path&), and extern "C" keeps it from being mangled again. A change of
// namespace, name or parameter there must be repeated here and in the linker option, or calls no
// longer pass through the counter.
extern "C" std::optional<std::string_view>
__wrap__ZN7mirelda17detect_media_kindERKNSt10filesystem7__cxx114pathE(const fs::path& file) {
    ++signature_reads;
    return __real__ZN7mirelda17detect_media_kindERKNSt10filesystem7__cxx114pathE(file);
}
extern "C" Result<std::string> __real__ZN7mirelda17hash_file_contentERKNSt10filesystem7__cxx114pathE(
    const fs::path& file);
extern "C" Result<std::string> __wrap__ZN7mirelda17hash_file_contentERKNSt10filesystem7__cxx114pathE(
    const fs::path& file) {
    ++content_hashes;
    return __real__ZN7mirelda17hash_file_contentERKNSt10filesystem7__cxx114pathE(file);
}

namespace {

using bench::check;
using bench::fail;
using bench::shell_quote;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Only the shortest time is returned. Variables that run writes through its captures keep the
// values of the third pass, which need not be the fastest one.
template <typename F>
double best_of_three(F run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = Clock::now();
        run();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

// JPEG-looking files (the signature and random bytes) and their rows.
void fill(const fs::path& root, db::Connection& db) {
    // The fixed seed gives the same file bytes at every start of the benchmark.
    std::mt19937_64 random(20240501);
    std::string bytes(kFileBytes, '\0');
    // One transaction around all 20,000 inserts; otherwise each row would be a commit of its own
    // and the set-up would be much slower.
    check(db.execute_batch("BEGIN"), "begin");
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = fmt::format("Voyages/{:03}", f);
        fs::create_directories(root / folder);
        for (int i = 0; i < kPerFolder; ++i) {
            // One draw per byte, of which the cast keeps the low eight bits. The three signature
            // bytes must be set after this loop, which would overwrite them.
            for (char& c : bytes) c = static_cast<char>(random());
            bytes[0] = '\xFF';
            bytes[1] = '\xD8';
            bytes[2] = '\xFF';
            const std::string name = fmt::format("IMG_{:05}.jpg", f * kPerFolder + i);
            std::ofstream(root / folder / name, std::ios::binary) << bytes;
            NewMedia m;
            // Not a hash of the bytes but the file's number in 64 hex digits: folder 1, file 5 is
            // number 105 and ends in 69. It only has to be distinct.
            m.content_hash = fmt::format("{:064x}", f * kPerFolder + i);
            m.name = name;
            // The path below root, with the same folder and name as the file just written: number
            // 105 is Voyages/001/IMG_00105.jpg. A mismatch would leave a row without its file and
            // a file without its row.
            m.rel_path = folder + "/" + name;
            m.kind = "photo";
            m.taken_at = "2024-05-01T10:00:00";
            m.imported_at = "2025-01-01T00:00:00";
            m.bytes = static_cast<std::int64_t>(kFileBytes);
            m.folder = folder;
            const std::int64_t id = check(insert_media(db, std::move(m)), "insert media");
            // With its thumbnail present the backfill that ends each scan
            // finds nothing to make, so no worker runs beside the timings.
            std::ofstream(thumb_path(root, id), std::ios::binary) << "thumbnail";
        }
    }
    check(db.execute_batch("COMMIT"), "commit");
}

std::int64_t count(db::Connection& db, const char* sql) {
    db::Statement st = check(db.prepare(sql), "count");
    auto n =
        check(st.optional_row([](const db::Statement& row) { return row.get<std::int64_t>(0); }), "count");
    // A query without a row gives -1, which fails both the comparison with the file count and the
    // one with zero at the end of main.
    return n.value_or(-1);
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("mirelda-scan-bench-" + std::to_string(std::random_device{}()));
    const fs::path root = dir / "Mirelda";
    {
        bench::BenchApp setup(root);  // the layout and the catalogue
    }
    {
        db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
        fill(root, db);
    }
    const int files = kFolders * kPerFolder;
    std::printf("unchanged library of %d files of %zu bytes in %d folders, each with its row\n", files,
                kFileBytes, kFolders);

    // Names are passed separated by null bytes, so spaces in them do no harm, and stat's output is
    // discarded to keep the terminal out of the timing.
    const std::string find =
        "find " + shell_quote(root.string()) + " -type f -print0 | xargs -0 stat --format=%s >/dev/null";
    if (std::system(find.c_str()) != 0) fail("find or stat failed");  // warms the cache
    const double find_s = best_of_three([&] {
        if (std::system(find.c_str()) != 0) fail("find or stat failed");
    });

    bench::BenchApp app(root);
    long reads = 0;
    long hashes = 0;
    double adopt_s = 0;
    double forget_s = 0;
    const double scan_s = best_of_three([&] {
        signature_reads = 0;
        content_hashes = 0;
        const auto t0 = Clock::now();
        // The default time point, the clock's epoch, stands for "not reported yet", so that only
        // the first report of each phase sets its start.
        Clock::time_point first_adopt{}, first_forget{}, last{};
        scan_library(app.handle(), false, [&](ScanPhase phase, std::uint64_t) {
            const auto now = Clock::now();
            if (phase == ScanPhase::Adopt && first_adopt == Clock::time_point{}) first_adopt = now;
            if (phase == ScanPhase::Forget && first_forget == Clock::time_point{}) first_forget = now;
            last = now;
        });
        // Copied before anything else runs: the signature timing below calls detect_media_kind
        // from here, which also goes through the wrapper and raises the counter.
        reads = signature_reads;
        hashes = content_hashes;
        (void)t0;
        // Adopting lasts from its first report to the first one of forgetting, and forgetting
        // until the last report of all. Reports at 0.10, 0.40 and 0.55 s give 0.30 and 0.15 s.
        adopt_s = std::chrono::duration<double>(first_forget - first_adopt).count();
        forget_s = std::chrono::duration<double>(last - first_forget).count();
    });
    std::vector<fs::path> walked;
    std::size_t unreadable = 0;  // of the last walk
    const double walk_s = best_of_three([&] {
        unreadable = 0;
        walked = walk_library(root, [&](const std::string&) { ++unreadable; });
    });
    const double signatures_s = best_of_three([&] {
        for (const fs::path& f : walked) (void)detect_media_kind(f);
    });

    std::printf("  find + stat of the tree                  %8.3f s\n", find_s);
    std::printf("  scan_library, nothing changed            %8.3f s  (%.1f x find + stat)\n", scan_s,
                scan_s / find_s);
    std::printf("    adopting phase (20,000 known files)    %8.3f s\n", adopt_s);
    std::printf("    forgetting phase (20,000 rows checked) %8.3f s\n", forget_s);
    std::printf("  the walk alone                           %8.3f s  (%zu entries unreadable)\n", walk_s,
                unreadable);
    std::printf("  signature check of every walked file     %8.3f s  (not done for known files)\n",
                signatures_s);
    std::printf("  files opened by the scan: %ld signature reads, %ld content hashes\n", reads, hashes);

    db::Connection db = check(db::open_catalog(db::catalog_path(root)), "open");
    const std::int64_t rows = count(db, "SELECT COUNT(*) FROM media");
    const std::int64_t records = count(db, "SELECT COUNT(*) FROM duplicate_item");
    std::printf("  left: %lld rows, %lld duplicate records\n", static_cast<long long>(rows),
                static_cast<long long>(records));
    // The timings count only if the library is as fill left it: one row per file, no duplicate
    // record, no content read in the last scan, and a walk that found every file.
    if (rows != files || records != 0 || reads != 0 || hashes != 0 ||
        walked.size() != static_cast<std::size_t>(files))
        fail("the scan changed or read something of an unchanged library");
    fs::remove_all(dir);
    return 0;
}
