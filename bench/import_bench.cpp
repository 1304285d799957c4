// Import of 300 generated 12-megapixel JPEGs from one folder into an empty
// library on the same disk, by the folder import (until its reply, and until
// the thumbnail workers have made every thumbnail it queued) and by the
// start-up seeding (which also makes every thumbnail), beside `cp -r` of the
// same folder followed by `b3sum` of the copies and beside full `djpeg`
// decodes on every core; the folder import of 300 photos of 1500 × 1000, whose thumbnails the
// import makes from the decodes of their visual hashes, beside `djpeg` of
// those; then a run of 1,000 small files of which only the last is new content
// (the others are exact copies of a photo already in the library), with the
// decodes for the visual hash counted.
//
// Decodes are counted by wrapping both visual_hash functions at link time
// (see CMakeLists.txt): every call from the import's own code goes through
// the counter, whatever the import's inner structure.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/seed.h"
#include "bench_app.h"
#include "bench_support.h"
#include "catalog/decode/image.h"
#include "catalog/import.h"
#include "catalog/phash.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/headless.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using mirelda::bench::BenchApp;
using mirelda::bench::shell_quote;

constexpr int kPhotos = 300;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
constexpr std::uint32_t kSmallWidth = 1500, kSmallHeight = 1000;
constexpr int kStubFiles = 1000;

std::atomic<int> decodes{0};
std::atomic<int> decoding{0};
std::atomic<int> most_decoding{0};

}  // namespace

// The linker sends every call of mirelda::visual_hash(const path&) made
// outside phash.cpp here (-Wl,--wrap); the original is __real_….
extern "C" std::optional<mirelda::VisualHash> __real__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathE(
    const fs::path& file);
extern "C" std::optional<mirelda::VisualHash> __wrap__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathE(
    const fs::path& file) {
    decodes.fetch_add(1);
    int now = decoding.fetch_add(1) + 1;
    int seen = most_decoding.load();
    while (now > seen && !most_decoding.compare_exchange_weak(seen, now)) {
    }
    auto result = __real__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathE(file);
    decoding.fetch_sub(1);
    return result;
}

// The same for the decode that also makes the thumbnail.
extern "C" std::optional<mirelda::VisualHash>
__real__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathERNS_11PictureSinkE(const fs::path& file,
                                                                                  mirelda::PictureSink& also);
extern "C" std::optional<mirelda::VisualHash>
__wrap__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathERNS_11PictureSinkE(
    const fs::path& file, mirelda::PictureSink& also) {
    decodes.fetch_add(1);
    int now = decoding.fetch_add(1) + 1;
    int seen = most_decoding.load();
    while (now > seen && !most_decoding.compare_exchange_weak(seen, now)) {
    }
    auto result =
        __real__ZN7mirelda11visual_hashERKNSt10filesystem7__cxx114pathERNS_11PictureSinkE(file, also);
    decoding.fetch_sub(1);
    return result;
}

namespace {

void reset_decode_counts() {
    decodes = 0;
    most_decoding = 0;
}

using mirelda::bench::seconds_since;

// Distinct photos: a gradient whose direction and colours change with i.
void make_photos(const fs::path& dir, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    fs::create_directories(dir);
    mirelda::DecodedImage img = mirelda::bench::sample_canvas(width, height);
    for (int i = 0; i < kPhotos; ++i) {
        mirelda::bench::paint_sample_photo(img, i);
        mirelda::write_jpeg(img, dir / fmt::format("photo-{:03}.jpg", i), 90);
    }
}

// A small distinct photo for the stub run.
mirelda::DecodedImage stub_photo(int i) {
    mirelda::DecodedImage img = mirelda::bench::sample_canvas(1200, 900);
    mirelda::bench::paint_sample_photo(img, i);
    return img;
}

mirelda::ImportResult import_or_die(const mirelda::platform::AppHandle& app, const fs::path& source) {
    auto result = mirelda::run_import(app, source, false);
    if (!result.ok()) {
        std::fprintf(stderr, "import failed: %s\n", mirelda::error_text(result.error()).c_str());
        std::exit(1);
    }
    return std::move(result).release_value();
}

int thumbnails_in(const fs::path& root) {
    int thumbs = 0;
    std::error_code ec;
    for (fs::directory_iterator it(mirelda::thumbs_dir(root), ec), end; !ec && it != end; it.increment(ec))
        thumbs += it->path().extension() == ".jpg";
    return thumbs;
}

// Waits until every id has its thumbnail, as the import command's queue makes them.
void wait_for_thumbnails(const fs::path& root, const std::vector<std::int64_t>& ids) {
    for (std::int64_t id : ids) {
        // A thumbnail is written under a temporary name and renamed: once
        // its name is there, it is whole.
        std::error_code ec;
        while (!fs::exists(mirelda::thumb_path(root, id), ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct ImportTimes {
    double reply = 0;       // until run_import returns, as the command replies
    double thumbnails = 0;  // until the workers have made every thumbnail it queued
    int made_by_import = 0;
    mirelda::ImportSummary summary;
};

// The folder import of `source` into an empty library at `library`, through a
// headless application; then its new items queued for thumbnails, as the
// import command does before it replies.
ImportTimes import_with_thumbnails(const fs::path& library, const fs::path& source) {
    ImportTimes times;
    BenchApp app(library);
    auto start = Clock::now();
    mirelda::ImportResult result = import_or_die(app.handle(), source);
    times.reply = seconds_since(start);
    times.made_by_import = thumbnails_in(library);
    mirelda::request_thumbnails(app.handle(), result.ids);
    wait_for_thumbnails(library, result.ids);
    times.thumbnails = seconds_since(start);
    times.summary = result.summary;
    return times;
}

// Every JPEG of `dir` decoded in full, one djpeg per core.
double parallel_djpeg(const fs::path& dir, unsigned cores) {
    auto start = Clock::now();
    const std::string cmd =
        fmt::format("ls {}/*.jpg | xargs -P {} -n 1 djpeg -outfile /dev/null", shell_quote(dir), cores);
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    return seconds_since(start);
}

}  // namespace

int main() {
    for (const char* tool : {"b3sum", "djpeg"}) {
        if (std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) != 0) {
            std::fprintf(stderr, "import_bench: %s is missing (Debian packages b3sum, libjpeg-turbo-progs)\n",
                         tool);
            return 2;
        }
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    fs::path work =
        fs::temp_directory_path() / fmt::format("mirelda-import-bench-{}", std::random_device{}());
    fs::remove_all(work);
    fs::path source = work / "source";
    std::printf("making %d photos of %ux%u...\n", kPhotos, kWidth, kHeight);
    std::fflush(stdout);
    make_photos(source);
    std::uintmax_t bytes = 0;
    for (auto& e : fs::directory_iterator(source)) bytes += e.file_size();

    // The references: copy the folder, then hash the copies; decode every
    // photo in full with one djpeg per core.
    auto t0 = Clock::now();
    std::string cmd = "cp -r " + shell_quote(source) + " " + shell_quote(work / "copy") +
                      " && b3sum --num-threads 1 " + shell_quote(work / "copy") + "/*.jpg > /dev/null";
    if (std::system(cmd.c_str()) != 0) return 1;
    double reference = seconds_since(t0);
    const double djpeg = parallel_djpeg(source, cores);

    // The folder import into an empty library, then its thumbnails.
    reset_decode_counts();
    const ImportTimes folder = import_with_thumbnails(work / "library" / "Mirelda", source);
    const double import = folder.reply;
    const mirelda::ImportSummary& imported = folder.summary;
    const int import_decodes = decodes.load();

    // The same with photos small enough to be decoded at full size for their
    // thumbnails too: the import makes those from the decodes of its hashes.
    const fs::path small_source = work / "small";
    make_photos(small_source, kSmallWidth, kSmallHeight);
    const double small_djpeg = parallel_djpeg(small_source, cores);
    const ImportTimes small = import_with_thumbnails(work / "small-library" / "Mirelda", small_source);

    // The start-up seeding of another empty library from the same folder,
    // thumbnails included.
    reset_decode_counts();
    fs::path seeded = work / "seeded" / "Mirelda";
    if (!mirelda::ensure_library_layout(seeded).ok()) return 1;
    double seeding = 0;
    {
        auto catalog = mirelda::db::open_catalog(mirelda::db::catalog_path(seeded));
        if (!catalog.ok()) return 1;
        setenv("MIRELDA_SEED", source.c_str(), 1);
        unsetenv("MIRELDA_OFFER_DELETE");
        unsetenv("MIRELDA_SEED_LAYOUT");
        auto t3 = Clock::now();
        auto r = mirelda::seed_library(seeded, catalog.value());
        seeding = seconds_since(t3);
        unsetenv("MIRELDA_SEED");
        if (!r.ok()) {
            std::fprintf(stderr, "seeding failed: %s\n", mirelda::error_text(r.error()).c_str());
            return 1;
        }
    }
    const int seeding_decodes = decodes.load();
    const int thumbs = thumbnails_in(seeded);

    // The visual hash alone (decoding and hashing every photo once).
    auto t2 = Clock::now();
    for (auto& e : fs::directory_iterator(source)) (void)mirelda::visual_hash(e.path());
    double visual = seconds_since(t2);

    // 1,000 files of which only the last needs a visual hash: the library
    // holds the photo whose exact copies the 999 others are.
    fs::path stub_source = work / "stub";
    fs::create_directories(stub_source / "first");
    fs::create_directories(stub_source / "all");
    mirelda::write_jpeg(stub_photo(1), stub_source / "first" / "known.jpg", 90);
    for (int i = 0; i + 1 < kStubFiles; ++i) {
        fs::copy_file(stub_source / "first" / "known.jpg",
                      stub_source / "all" / fmt::format("copy-{:04}.jpg", i), fs::copy_options::none);
    }
    mirelda::write_jpeg(stub_photo(2), stub_source / "all" / "zz-new.jpg", 90);
    double stub = 0;
    mirelda::ImportSummary stub_summary;
    {
        BenchApp app(work / "stub-library" / "Mirelda");
        (void)import_or_die(app.handle(), stub_source / "first");
        reset_decode_counts();
        auto t4 = Clock::now();
        stub_summary = import_or_die(app.handle(), stub_source / "all").summary;
        stub = seconds_since(t4);
    }

    std::printf("machine: %u cores, shared with other builds (figures vary from run to run)\n", cores);
    std::printf("photos: %d, %.0f MB, imported %u by the folder import\n", kPhotos,
                static_cast<double>(bytes) / 1e6, imported.imported);
    std::printf("folder import:            %7.2f s  %6.1f files/s  (visual hash decodes: %d)\n", import,
                kPhotos / import, import_decodes);
    std::printf(
        "folder import + thumbs:   %7.2f s  %6.1f files/s  (%d of %u thumbnails made by the import)\n",
        folder.thumbnails, kPhotos / folder.thumbnails, folder.made_by_import, imported.imported);
    std::printf("seeding (with %3d thumbs): %7.2f s  %6.1f files/s  (visual hash decodes: %d)\n", thumbs,
                seeding, kPhotos / seeding, seeding_decodes);
    std::printf("cp -r + b3sum:            %7.2f s  %6.1f files/s\n", reference, kPhotos / reference);
    std::printf("djpeg, %u at a time:       %7.2f s  %6.1f files/s\n", cores, djpeg, kPhotos / djpeg);
    std::printf("ratio to cp -r + b3sum: folder import %.2f, seeding %.2f\n", import / reference,
                seeding / reference);
    std::printf("ratio to parallel djpeg: folder import %.2f, with its thumbnails %.2f, seeding %.2f\n",
                import / djpeg, folder.thumbnails / djpeg, seeding / djpeg);
    std::printf(
        "%d photos of %ux%u: folder import %.2f s, + thumbs %.2f s (%d of %u made by the import), djpeg %.2f "
        "s; "
        "ratios %.2f, %.2f\n",
        kPhotos, kSmallWidth, kSmallHeight, small.reply, small.thumbnails, small.made_by_import,
        small.summary.imported, small_djpeg, small.reply / small_djpeg, small.thumbnails / small_djpeg);
    std::printf(
        "visual hash decoding alone, one photo at a time: %.2f s (%.0f%% of the folder import's wall time)\n",
        visual, 100.0 * visual / import);
    std::printf(
        "%d files, %d exact copies of a photo in the library, the last one new: %.2f s, imported %u, "
        "duplicates %u, visual hash decodes %d, at most %d at once\n",
        kStubFiles, kStubFiles - 1, stub, stub_summary.imported, stub_summary.duplicates, decodes.load(),
        most_decoding.load());
    fs::remove_all(work);
    return 0;
}
