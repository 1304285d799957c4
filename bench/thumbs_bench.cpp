// Thumbnails of 24-megapixel JPEGs: make_thumbnail beside vipsthumbnail at the
// same 400 × 400 box on the same files in the same run (libvips on one thread
// and with its default thread pool), the embedded-thumbnail path beside the
// full decode, and the full decode without shrink-on-load for scale.  The
// photos are made in a temporary folder first and read once before timing, so
// every contender reads from the page cache; the best of the rounds counts.
//
// Then the thumbnail workers: the backfill of a library of 1,000 generated
// 2-megapixel photos (rows in the catalogue, `thumb-ready` for each) beside
// as many vipsthumbnail processes as there are workers, each on its share of
// the same files, and beside make_thumbnails on as many threads.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "bench_support.h"
#include "catalog/decode/decode.h"
#include "catalog/decode/resize.h"
#include "catalog/thumb_queue.h"
#include "catalog/thumbs.h"
#include "core/db/media_rows.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/env.h"
#include "platform/program_search.h"
#include "platform/run_program.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirelda;
using mirelda::bench::BenchApp;

namespace {

// The report's texts spell some of these figures out ("24-megapixel", "best of 3 rounds") instead
// of formatting them, so a change here has to be carried into the printf calls below.
constexpr int kPhotos = 8;
constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
constexpr int kRounds = 3;

// A photo-like picture: smooth shading, shapes with edges and sensor-like noise.
DecodedImage photo(int seed) {
    DecodedImage img;
    img.width = kWidth;
    img.height = kHeight;
    img.layout = PixelLayout::Rgb8;
    // Three bytes a pixel with no padding between rows: 6000 x 4000 x 3 = 72,000,000 bytes, held
    // for one photo at a time by main's loop.
    img.pixels.resize(std::size_t{kWidth} * kHeight * 3);
    // A xorshift state of zero would stay zero for ever; the large base keeps it non-zero for the
    // small seeds used here.
    std::uint32_t x32 = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = img.pixels.data() + std::size_t{y} * kWidth * 3;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            // The remainder is 0 to 16, so the noise runs from -8 to 8.
            const int noise = static_cast<int>(x32 % 17) - 8;
            // A checkerboard whose cells grow with the seed: 97 x 61 pixels for seed 0, 110 x 68
            // for seed 1. Cells whose column and row numbers add up to an even number are 40
            // brighter, which gives the encoder hard edges.
            const int band = ((x / (97 + seed * 13)) + (y / (61 + seed * 7))) % 2 == 0 ? 40 : 0;
            const int r = static_cast<int>(x * 200 / kWidth) + band + noise;
            const int g = static_cast<int>(y * 180 / kHeight) + noise + seed * 5;
            const int b = static_cast<int>((x + y) * 120 / (kWidth + kHeight)) + band / 2 + noise + 60;
            // The noise can take a dark pixel below zero: at x = 0 outside a bright cell, r may be
            // -8, which the cast alone would turn into 248, a bright speck.
            row[x * 3] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return img;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The photo with an EXIF block (IFD0 holding the orientation) and a 160 × 107
// embedded thumbnail, as cameras write it.
std::string with_embedded(const std::string& jpeg, const std::string& thumbnail, std::uint16_t orientation) {
    // Big-endian TIFF header with IFD0 at offset 8, then that directory's entry count, 1. The
    // explicit length 10 is needed because the literal holds zero bytes, at which a plain C string
    // would end.
    std::string tiff = std::string("MM\0*\0\0\0\x08\0\x01", 10);
    // The single entry: tag 0x0112 (orientation), type 3 (16-bit), one value. The value itself
    // follows, high byte first.
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);
    tiff += static_cast<char>(orientation >> 8);
    tiff += static_cast<char>(orientation & 0xFF);
    // Two bytes pad the value to its four-byte field, and four zero bytes say that no further
    // directory follows. The thumbnail's JPEG data comes straight after, without an entry pointing
    // to it.
    tiff += std::string("\0\0\0\0\0\0", 6);
    const std::string payload = std::string("Exif\0\0", 6) + tiff + thumbnail;
    std::string seg = "\xFF\xE1";
    // The segment length counts its own two bytes but not the marker. It has 16 bits, so payload +
    // 2 must stay within 65,535; with 32 bytes of header before it, the thumbnail may take up to
    // 65,501.
    seg += static_cast<char>((payload.size() + 2) >> 8);
    seg += static_cast<char>((payload.size() + 2) & 0xFF);
    // The APP1 segment goes right after the two-byte start-of-image marker, and the rest of the
    // JPEG follows untouched, so the main picture is the same as in the plain file.
    return jpeg.substr(0, 2) + seg + payload + jpeg.substr(2);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best wall time of `rounds` runs of `body`, `reset` run untimed before each.
double best_of(int rounds, const std::function<void()>& reset, const std::function<bool()>& body) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        reset();
        const auto start = Clock::now();
        if (!body()) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = std::min(best, seconds_since(start));
    }
    return best;
}

constexpr int kLibraryPhotos = 1000;
constexpr std::uint32_t kLibraryWidth = 1600, kLibraryHeight = 1200;
// Sets the threads of make_thumbnails and the number of vipsthumbnail processes. thumb_backfill is
// not given it, so the comparison is even only while it equals the queue's own worker count.
constexpr std::size_t kWorkers = 4;

// The library's photos on disk and in the catalogue; their ids and paths.
std::vector<ThumbRequest> fill_library(const BenchApp& app, const fs::path& root) {
    std::vector<ThumbRequest> items;
    DecodedImage img = bench::sample_canvas(kLibraryWidth, kLibraryHeight);
    // The catalogue stays locked for the whole fill and is released on return, before
    // workers_round asks for the backfill.
    auto catalog = app_state(app.handle()).catalog.lock();
    for (int i = 0; i < kLibraryPhotos; ++i) {
        // One canvas is repainted for each photo, which spares an allocation of the full picture
        // every time.
        bench::paint_sample_photo(img, i);
        const std::string rel = "À trier/photo-" + std::to_string(i) + ".jpg";
        if (!write_jpeg(img, root / rel, 90)) std::exit(1);
        NewMedia m;
        // The number makes each hash distinct, so no two rows look like the same content.
        m.content_hash = "bench-" + std::to_string(i);
        m.name = fs::path(rel).filename().string();
        m.rel_path = rel;
        m.kind = "photo";
        m.taken_at = "2024-05-01T10:00:00";
        m.imported_at = "2024-06-01T09:00:00";
        m.bytes = static_cast<std::int64_t>(fs::file_size(root / rel));
        m.unsorted = true;
        auto id = insert_media(*catalog, std::move(m));
        if (!id.ok()) std::exit(1);
        items.push_back({id.value(), rel});
        (void)read_all(root / rel);  // into the page cache
    }
    return items;
}

// The backfill by the workers, as the setup hook starts it, until every
// thumbnail has been announced.
double workers_round(const BenchApp& app, std::size_t& announced) {
    const auto start = Clock::now();
    thumb_backfill(app.handle());
    announced += kLibraryPhotos;
    if (!app.backend().wait_for_events("thumb-ready", announced, std::chrono::minutes(10))) {
        std::fprintf(stderr, "the workers did not announce every thumbnail\n");
        std::exit(1);
    }
    return seconds_since(start);
}

// kWorkers vipsthumbnail processes at once, one thread each, every process
// on its share of the files.
bool vips_processes(const fs::path& vips, const fs::path& root, const std::vector<ThumbRequest>& items,
                    const fs::path& out) {
    std::vector<std::thread> runs;
    // One char per process, written by its own thread only. A vector<bool> would pack the flags
    // into shared words, and the threads would race on them.
    std::vector<char> ok(kWorkers, 0);
    for (std::size_t w = 0; w < kWorkers; ++w) {
        std::vector<std::string> args = {"--vips-concurrency=1", "--size", "400x400", "-o",
                                         (out / "%s.jpg[Q=80]").string()};
        // Deals the files out in turn: process 1 takes items 1, 5, 9 and so on, 250 each for 1,000
        // photos. Output names come from the input names, which are all different, so the
        // processes can share one folder.
        for (std::size_t i = w; i < items.size(); i += kWorkers)
            args.push_back((root / items[i].rel_path).string());
        // `w` is captured by value since the loop moves on while the thread runs. The other
        // references stay valid because every thread is joined before the function returns.
        runs.emplace_back([&, w, args = std::move(args)] {
            ok[w] = platform::run_program(vips, args, std::chrono::minutes(10)).succeeded();
        });
    }
    for (std::thread& t : runs) t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

void workers_beside_vips(const fs::path& work, const std::optional<fs::path>& vips) {
    const fs::path root = work / "library";
    BenchApp app(root);
    std::printf("\nMaking a library of %d photos of %u x %u...\n", kLibraryPhotos, kLibraryWidth,
                kLibraryHeight);
    std::fflush(stdout);
    const std::vector<ThumbRequest> items = fill_library(app, root);
    // The folder is put back empty, so that each contender has to produce every thumbnail anew.
    auto clear_thumbs = [&] {
        fs::remove_all(thumbs_dir(root));
        fs::create_directories(thumbs_dir(root));
    };

    // The contenders take turns in every round, so that a change in the
    // machine's load falls on all of them alike.
    const fs::path out = work / "vips-library";
    std::size_t announced = 0;
    double t_workers = 1e30, t_loop = 1e30, t_vips = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        clear_thumbs();
        // workers_round takes its own time, so the clearing is done by hand just before it. The
        // other two go through best_of with a single round, which leaves their reset untimed while
        // the outer loop keeps the turns.
        t_workers = std::min(t_workers, workers_round(app, announced));
        t_loop = std::min(t_loop, best_of(1, clear_thumbs, [&] {
                              const auto made = make_thumbnails(root, items, kWorkers);
                              return std::all_of(made.begin(), made.end(),
                                                 [](const auto& p) { return p.has_value(); });
                          }));
        if (vips) {
            t_vips = std::min(t_vips, best_of(
                                          1,
                                          [&] {
                                              fs::remove_all(out);
                                              fs::create_directories(out);
                                          },
                                          [&] { return vips_processes(*vips, root, items, out); }));
        }
    }

    // Wall time shared out over the photos, not the time one photo takes: 2 s for 1,000 photos
    // prints 2.00, although each of four workers then spends about 8 ms on a photo.
    auto per_photo = [](double t) { return t * 1000.0 / kLibraryPhotos; };
    std::printf("%-52s %9s %9s\n", "1,000 photos of 2 megapixels (best of 3 rounds)", "s", "ms/photo");
    std::printf("%-52s %9.2f %9.2f\n", "thumbnail workers (backfill, 4 workers)", t_workers,
                per_photo(t_workers));
    std::printf("%-52s %9.2f %9.2f\n", "make_thumbnails on 4 threads (no queue)", t_loop, per_photo(t_loop));
    // Without vipsthumbnail t_vips is still 1e30, so its row and the ratios are left out.
    if (!vips) return;
    std::printf("%-52s %9.2f %9.2f\n", "vipsthumbnail, 4 processes of one thread", t_vips, per_photo(t_vips));
    std::printf("\nratio thumbnail workers / 4 vipsthumbnail processes: %.2f\n", t_workers / t_vips);
    std::printf("ratio thumbnail workers / make_thumbnails on 4 threads: %.2f\n", t_workers / t_loop);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mirelda-thumbs-bench";
    // Whatever the work folder holds is deleted here, also when it is named on the command line,
    // and the folder itself goes at the end of a complete run.
    fs::remove_all(work);
    fs::create_directories(work / "plain");
    fs::create_directories(work / "embedded");
    fs::create_directories(work / "embedded-turned");

    std::printf("Making %d photos of %u x %u in %s...\n", kPhotos, kWidth, kHeight, work.c_str());
    std::uint64_t total_bytes = 0;
    for (int i = 0; i < kPhotos; ++i) {
        const DecodedImage img = photo(i);
        const fs::path plain = work / "plain" / ("p" + std::to_string(i) + ".jpg");
        if (!write_jpeg(img, plain, 92)) return 1;
        const fs::path small = work / "small.jpg";
        // 6000 / 160 = 37.5 and 4000 / 37.5 = 106.7, hence 107 rows. The file is overwritten for
        // each photo and read back just below.
        if (!write_jpeg(resize_triangle(img, 160, 107), small, 80)) return 1;
        const std::string jpeg = read_all(plain), thumbnail = read_all(small);
        // Both copies hold the same picture and thumbnail and differ only in orientation: 1 is
        // upright, 6 has to be turned by a quarter, which separates the cost of turning from that
        // of copying.
        write_all(work / "embedded" / plain.filename(), with_embedded(jpeg, thumbnail, 1));
        write_all(work / "embedded-turned" / plain.filename(), with_embedded(jpeg, thumbnail, 6));
        total_bytes += jpeg.size();
        (void)read_all(work / "plain" / plain.filename());  // into the page cache
    }
    std::printf("JPEG quality 92, %.1f MB per photo on average\n\n", total_bytes / 1e6 / kPhotos);

    // Returns a run for best_of that makes the thumbnails of one folder under the ids 0 to 7.
    // `folder` is copied into the inner lambda because the parameter is gone by the time the run
    // starts.
    auto ours = [&](const std::string& folder) {
        return [&work, folder] {
            for (int i = 0; i < kPhotos; ++i) {
                if (!make_thumbnail(work, i, folder + "/p" + std::to_string(i) + ".jpg")) return false;
            }
            return true;
        };
    };
    auto clear_thumbs = [&] { fs::remove_all(thumbs_dir(work)); };

    const double t_ours = best_of(kRounds, clear_thumbs, ours("plain"));
    // Has to come before the next best_of, whose reset deletes the thumbnails: at this point
    // number 0 is still the one decoded from the plain photo.
    const Result<DecodedImage> sample = decode_photo(thumb_path(work, 0));
    const double t_embedded = best_of(kRounds, clear_thumbs, ours("embedded"));
    const double t_embedded_turned = best_of(kRounds, clear_thumbs, ours("embedded-turned"));
    // No reset is needed, as each photo overwrites the same full.jpg.
    const double t_full = best_of(
        kRounds, [] {},
        [&] {
            for (int i = 0; i < kPhotos; ++i) {
                Result<DecodedImage> img = decode_photo(work / "plain" / ("p" + std::to_string(i) + ".jpg"));
                if (!img) return false;
                const ImageSize size = fit_in_box(img->width, img->height, kThumbBox);
                if (!write_jpeg(resize_triangle(img.value(), size.width, size.height), work / "full.jpg",
                                kThumbQuality))
                    return false;
            }
            return true;
        });

    auto per_photo = [](double t) { return t * 1000.0 / kPhotos; };
    std::printf("%-52s %9s\n", "per 24-megapixel photo (best of 3 rounds)", "ms");
    std::printf("%-52s %9.1f\n", "make_thumbnail, decoded (shrink on load)", per_photo(t_ours));
    std::printf("%-52s %9.1f\n", "full decode + resize + encode (no shrink on load)", per_photo(t_full));
    std::printf("%-52s %9.2f\n", "make_thumbnail, embedded thumbnail copied", per_photo(t_embedded));
    std::printf("%-52s %9.2f\n", "make_thumbnail, embedded thumbnail turned (6)",
                per_photo(t_embedded_turned));
    if (sample) std::printf("our thumbnail: %u x %u\n", sample->width, sample->height);

    const std::optional<fs::path> vips =
        platform::search_program("vipsthumbnail", platform::env_var("PATH"), {});
    if (!vips) {
        std::printf("\nvipsthumbnail is not installed (Debian libvips-tools): no comparison\n");
        // The library part still runs, with the workers beside make_thumbnails only.
        workers_beside_vips(work, vips);
        fs::remove_all(work);
        return 0;
    }
    std::string files;
    for (int i = 0; i < kPhotos; ++i)
        files += " " + bench::shell_quote((work / "plain" / ("p" + std::to_string(i) + ".jpg")).string());
    const fs::path out = work / "vips";
    // One process handles all eight files, so its start-up is spread over them in the per-photo
    // figure. The command is captured by value, since the run outlives this call.
    auto vips_run = [&](const std::string& concurrency) {
        // An empty text leaves libvips its default thread pool.
        const std::string threads = concurrency.empty() ? "" : " --vips-concurrency=" + concurrency;
        const std::string command = bench::shell_quote(vips->string()) + threads + " --size 400x400 -o " +
                                    bench::shell_quote((out / "%s.jpg[Q=80]").string()) + files;
        return [command] { return std::system(command.c_str()) == 0; };
    };
    // Also creates the output folder for the first time, before vipsthumbnail writes into it.
    auto clear_vips = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
    };
    const double t_vips1 = best_of(kRounds, clear_vips, vips_run("1"));
    const double t_vips = best_of(kRounds, clear_vips, vips_run(""));
    const Result<DecodedImage> vips_sample = decode_photo(out / "p0.jpg");
    std::printf("%-52s %9.1f\n", "vipsthumbnail, one thread (one process, all files)", per_photo(t_vips1));
    std::printf("%-52s %9.1f\n", "vipsthumbnail, default threads", per_photo(t_vips));
    if (vips_sample)
        std::printf("vipsthumbnail's thumbnail: %u x %u\n", vips_sample->width, vips_sample->height);
    std::printf("\nratio make_thumbnail / vipsthumbnail (one thread): %.2f\n", t_ours / t_vips1);
    std::printf("ratio make_thumbnail / vipsthumbnail (default threads): %.2f\n", t_ours / t_vips);
    std::printf("ratio embedded path / decoded path: %.4f\n", t_embedded / t_ours);
    // The app lives inside this call and is destroyed on return, before its library is deleted
    // with the work folder.
    workers_beside_vips(work, vips);
    fs::remove_all(work);
    return 0;
}
