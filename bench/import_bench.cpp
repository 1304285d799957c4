// Import of 300 generated 12-megapixel JPEGs from one folder into an empty
// library on the same disk, as files per second, beside `cp -r` of the same
// folder followed by `b3sum` of the copies; and the share of the import's
// time that the visual hash's decoding takes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "catalog/decode/image.h"
#include "catalog/import.h"
#include "catalog/phash.h"
#include "catalog/thumbs.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "core/state.h"
#include "platform/headless.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using mirelda::bench::shell_quote;

constexpr int kPhotos = 300;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Distinct photos: a gradient whose direction and colours change with i.
void make_photos(const fs::path& dir) {
    fs::create_directories(dir);
    mirelda::DecodedImage img = mirelda::bench::sample_canvas(kWidth, kHeight);
    for (int i = 0; i < kPhotos; ++i) {
        mirelda::bench::paint_sample_photo(img, i);
        mirelda::write_jpeg(img, dir / fmt::format("photo-{:03}.jpg", i), 90);
    }
}

}  // namespace

int main() {
    if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "import_bench: b3sum is missing (Debian package b3sum)\n");
        return 2;
    }
    fs::path work = fs::temp_directory_path() / fmt::format("mirelda-import-bench-{}", std::random_device{}());
    fs::remove_all(work);
    fs::path source = work / "source";
    std::printf("making %d photos of %ux%u...\n", kPhotos, kWidth, kHeight);
    std::fflush(stdout);
    make_photos(source);
    std::uintmax_t bytes = 0;
    for (auto& e : fs::directory_iterator(source)) bytes += e.file_size();

    // The reference: copy the folder, then hash the copies.
    auto t0 = Clock::now();
    std::string cmd = "cp -r " + shell_quote(source) + " " + shell_quote(work / "copy") +
                      " && b3sum --num-threads 1 " + shell_quote(work / "copy") + "/*.jpg > /dev/null";
    if (std::system(cmd.c_str()) != 0) return 1;
    double reference = seconds_since(t0);

    // The import into an empty library, through a headless application.
    fs::path root = work / "library" / "Mirelda";
    if (!mirelda::ensure_library_layout(root).ok()) return 1;
    auto catalog = mirelda::db::open_catalog(mirelda::db::catalog_path(root));
    if (!catalog.ok()) return 1;
    mirelda::platform::HeadlessBackend::Options options;
    options.exit_when_fed = false;
    auto backend = std::make_unique<mirelda::platform::HeadlessBackend>(options);
    auto* backend_ptr = backend.get();
    mirelda::platform::AppBuilder builder;
    builder.invoke_handler([](mirelda::platform::Invocation&) { return false; });
    auto [app, err] = builder.build(mirelda::platform::AppContext{}, std::move(backend));
    if (!app) return 1;
    app->handle().manage(std::make_shared<mirelda::AppState>(mirelda::AppConfig{root.string()},
                                                             std::move(catalog).release_value()));
    std::thread loop([&] { app->run(); });

    auto t1 = Clock::now();
    auto result = mirelda::run_import(app->handle(), source, false);
    double import = seconds_since(t1);
    if (!result.ok()) {
        std::fprintf(stderr, "import failed: %s\n", mirelda::error_text(result.error()).c_str());
        return 1;
    }

    // The visual hash alone (decoding and hashing every photo once).
    auto t2 = Clock::now();
    for (auto& e : fs::directory_iterator(source)) (void)mirelda::visual_hash(e.path());
    double visual = seconds_since(t2);

    backend_ptr->exit(0);
    loop.join();

    std::printf("photos: %d, %.0f MB, imported %u\n", kPhotos, static_cast<double>(bytes) / 1e6,
                result.value().summary.imported);
    std::printf("import:          %7.2f s  %6.1f files/s\n", import, kPhotos / import);
    std::printf("cp -r + b3sum:   %7.2f s  %6.1f files/s\n", reference, kPhotos / reference);
    std::printf("ratio (import time / reference time): %.2f\n", import / reference);
    // The import decodes on the other cores while it copies and writes rows:
    // compare its wall time with decoding everything one photo after the other.
    std::printf("visual hash decoding alone, one photo at a time: %.2f s (%.0f%% of the import's wall time)\n",
                visual, 100.0 * visual / import);
    fs::remove_all(work);
    return 0;
}
