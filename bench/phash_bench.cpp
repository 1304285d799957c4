// The visual hash of 12-megapixel JPEGs, per photo, beside libjpeg-turbo's own
// `djpeg` decoding the same files to nothing in the same run: the hash's
// decode should cost about what a full decode by the reference tool costs.
// Also the plain road (the whole picture decoded, then resized), which the
// streamed one must equal bit for bit, and the hash on every core at once
// beside as many `djpeg` processes.
//
//   phash_bench            all figures
//   phash_bench --hash N DIR   only the visual hash, N rounds over the photos
//                             kept in DIR (made there the first time), for perf
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "catalog/phash.h"
#include "catalog/thumbs.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhotos = 24;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

using mirelda::bench::seconds_since;

// Distinct photos with detail at every scale, like the import benchmark's.
std::vector<fs::path> make_photos(const fs::path& dir) {
    fs::create_directories(dir);
    mirelda::DecodedImage img = mirelda::bench::sample_canvas(kWidth, kHeight);
    std::vector<fs::path> out;
    for (int i = 0; i < kPhotos; ++i) {
        mirelda::bench::paint_sample_photo(img, i);
        out.push_back(dir / fmt::format("photo-{:02}.jpg", i));
        if (!mirelda::write_jpeg(img, out.back(), 90)) std::exit(1);
    }
    return out;
}

// Seconds for fn over every photo, the best of `rounds` passes.
template <typename F>
double best_pass(int rounds, const std::vector<fs::path>& photos, F fn) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto t = Clock::now();
        for (const fs::path& p : photos) fn(p);
        best = std::min(best, seconds_since(t));
    }
    return best;
}

// Seconds for fn over every photo on `threads` threads sharing the list.
template <typename F>
double parallel_pass(unsigned threads, const std::vector<fs::path>& photos, F fn) {
    std::atomic<std::size_t> next{0};
    const auto t = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < photos.size();) fn(photos[i]);
        });
    }
    for (std::thread& th : pool) th.join();
    return seconds_since(t);
}

double ms_per_photo(double seconds, std::size_t photos) {
    return 1000.0 * seconds / static_cast<double>(photos);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--hash") {
        const fs::path kept = argv[3];
        std::vector<fs::path> photos;
        for (int i = 0; i < kPhotos; ++i) photos.push_back(kept / fmt::format("photo-{:02}.jpg", i));
        if (!fs::exists(photos.back())) photos = make_photos(kept);
        const int rounds = std::max(1, std::atoi(argv[2]));
        const double t = best_pass(rounds, photos, [](const fs::path& p) { (void)mirelda::visual_hash(p); });
        std::printf("visual_hash: %.1f ms per photo\n", ms_per_photo(t, photos.size()));
        return 0;
    }

    const fs::path work =
        fs::temp_directory_path() / fmt::format("mirelda-phash-bench-{}", std::random_device{}());
    std::printf("making %d photos of %ux%u...\n", kPhotos, kWidth, kHeight);
    std::fflush(stdout);
    const std::vector<fs::path> photos = make_photos(work);

    const bool have_djpeg = std::system("command -v djpeg >/dev/null 2>&1") == 0;
    constexpr int kRounds = 3;
    std::printf("\nms per photo, one thread (best of %d passes)\n", kRounds);
    if (have_djpeg) {
        std::string files;
        for (const fs::path& p : photos) files += " " + mirelda::bench::shell_quote(p);
        const std::string loop = "for f in" + files + "; do djpeg -outfile /dev/null \"$f\" || exit 1; done";
        double best = 1e9;
        for (int r = 0; r < kRounds; ++r) {
            const auto t = Clock::now();
            if (std::system(loop.c_str()) != 0) return 1;
            best = std::min(best, seconds_since(t));
        }
        std::printf("%-60s %8.1f\n", "djpeg to /dev/null (reference, one process a photo)",
                    ms_per_photo(best, photos.size()));
    } else {
        std::printf("djpeg is not installed (Debian libjpeg-turbo-progs): no reference\n");
    }
    const double hash = best_pass(kRounds, photos, [](const fs::path& p) { (void)mirelda::visual_hash(p); });
    std::printf("%-60s %8.1f\n", "visual_hash (what the import runs)", ms_per_photo(hash, photos.size()));
    const double decode =
        best_pass(kRounds, photos, [](const fs::path& p) { (void)mirelda::decode_photo(p); });
    std::printf("%-60s %8.1f\n", "decode_photo alone (the whole picture in memory)",
                ms_per_photo(decode, photos.size()));
    std::vector<mirelda::VisualHash> whole;
    const double plain = best_pass(kRounds, photos, [&](const fs::path& p) {
        mirelda::Result<mirelda::DecodedImage> img = mirelda::decode_photo(p);
        if (img) whole.push_back(mirelda::visual_hash_of(img.value()));
    });
    std::printf("%-60s %8.1f\n", "decode_photo + visual_hash_of (the whole picture, then resized)",
                ms_per_photo(plain, photos.size()));
    bool same = whole.size() == photos.size() * kRounds;
    for (std::size_t i = 0; same && i < photos.size(); ++i)
        same = mirelda::visual_hash(photos[i]) == std::optional<mirelda::VisualHash>(whole[i]);
    std::printf("visual_hash equal to the whole picture's hash on every photo: %s\n", same ? "yes" : "NO");

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nms per photo, %u threads at once (wall time / photos)\n", cores);
    if (have_djpeg) {
        std::string files;
        for (const fs::path& p : photos) files += " " + mirelda::bench::shell_quote(p);
        const std::string all = "printf '%s\\n'" + files + " | xargs -P " + std::to_string(cores) +
                                " -I{} djpeg -outfile /dev/null {}";
        const auto t = Clock::now();
        if (std::system(all.c_str()) != 0) return 1;
        std::printf("%-60s %8.1f\n", "djpeg to /dev/null, as many processes as cores",
                    ms_per_photo(seconds_since(t), photos.size()));
    }
    const double par = parallel_pass(cores, photos, [](const fs::path& p) { (void)mirelda::visual_hash(p); });
    std::printf("%-60s %8.1f\n", "visual_hash on every core", ms_per_photo(par, photos.size()));
    fs::remove_all(work);
    return same ? 0 : 1;
}
