// Media fixtures for the import tests: small distinct JPEGs made with
// ImageMagick, a tiny video made with ffmpeg, and a fresh library with its
// catalogue.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/image_fixtures.h"
#include "core/db/catalog.h"
#include "core/files/layout.h"
#include "support/test_env.h"

namespace mirelda::test {

// A JPEG of w × h whose picture depends on `seed` (fractal plasma): two seeds
// give pictures far apart for the visual hash.
inline bool make_photo(const fs::path& tool, const fs::path& file, int seed, int w = 64, int h = 48) {
    fs::create_directories(file.parent_path());
    return run_tool(tool,
                    {"-seed", std::to_string(seed), "-size", std::to_string(w) + "x" + std::to_string(h),
                     "plasma:fractal", "-quality", "90", file.string()});
}

// The same picture re-encoded at half its size.
inline bool make_smaller_copy(const fs::path& tool, const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    return run_tool(tool, {from.string(), "-resize", "50%", "-quality", "70", to.string()});
}

inline bool make_video(const fs::path& tool, const fs::path& file) {
    fs::create_directories(file.parent_path());
    return run_tool(tool, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=0.4",
                           "-pix_fmt", "yuv420p", file.string()});
}

#define REQUIRE_MEDIA_TOOLS()         \
    REQUIRE_TOOL(convert, "convert"); \
    REQUIRE_TOOL(ffmpeg, "ffmpeg")

struct TestLibrary {
    fs::path root;
    db::Connection db;
};

inline TestLibrary fresh_library(const std::string& hint) {
    TestLibrary lib{fresh_dir(hint) / "Mirelda", {}};
    EXPECT_TRUE(ensure_library_layout(lib.root).ok());
    auto opened = db::open_catalog(db::catalog_path(lib.root));
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) lib.db = std::move(opened).release_value();
    return lib;
}

// The names of the entries of a folder, sorted; empty when it is missing.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mirelda::test
