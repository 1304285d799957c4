// Makes the library of the browser benchmark (bench/ui_bench.mjs): the
// 100,000-row catalogue of the view benchmarks, a file for every row and a
// real JPEG thumbnail for every row.  The files are hard links to a few
// generated photos, so that the library takes seconds to make and little
// room.
//   ui_library <library folder>   (the folder must not exist yet)
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalog/thumbs.h"
#include "core/db/catalog.h"
#include "core/views/media_list.h"
#include "core/views/view.h"
#include "sample_catalogue.h"
#include "sample_photos.h"

namespace fs = std::filesystem;
using namespace mirelda;
using bench::check;
using bench::fail;

namespace {

// Distinct pictures behind the links: a file keeps below ext4's limit of
// 65,000 links even when it stands for 2 x 100,000 / kSources files.
constexpr int kSources = 64;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: ui_library <library folder>");
    const fs::path root = argv[1];
    if (fs::exists(root)) fail(root.string() + " exists already");
    auto t0 = std::chrono::steady_clock::now();
    check(ensure_library_layout(root), "layout");
    auto catalog = check(db::open_catalog(db::catalog_path(root)), "open");
    bench::fill_sample_catalogue(root, catalog);

    const fs::path sources = root.parent_path() / (root.filename().string() + "-sources");
    fs::create_directories(sources);
    std::vector<fs::path> photos;
    for (int i = 0; i < kSources; ++i) {
        DecodedImage img = bench::sample_canvas(320, 240);
        bench::paint_sample_photo(img, i);
        photos.push_back(sources / fmt::format("{}.jpg", i));
        if (!write_jpeg(img, photos.back(), 80)) fail("could not write " + photos.back().string());
    }

    std::vector<MediaItem> items = check(list_view_media(catalog, View::library()), "library");
    std::vector<MediaItem> trashed = check(list_view_media(catalog, View::trash()), "trash");
    items.insert(items.end(), trashed.begin(), trashed.end());
    fs::create_directories(thumb_path(root, 1).parent_path());
    for (const MediaItem& item : items) {
        auto row = check(load_media_row(catalog, item.id), "row");
        if (!row) fail("a listed row is gone");
        const fs::path& photo = photos[static_cast<std::size_t>(item.id % kSources)];
        const fs::path file = root / fs::path(row->rel_path);
        fs::create_directories(file.parent_path());
        fs::create_hard_link(photo, file);
        fs::create_hard_link(photo, thumb_path(root, item.id));
    }
    std::printf("library of %zu media with their files and thumbnails made in %.1f s: %s\n", items.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                root.string().c_str());
    return 0;
}
