// The shared corpus of real media files beside the project (../shared/corpus),
// read in place.  A test that needs it skips when it is absent, with one
// reason per cause, so that the test command's summary can group the skips.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace mirelda::test {

inline const std::filesystem::path& corpus_root() {
    static const std::filesystem::path root = MIRELDA_CORPUS;
    return root;
}

// Why a test that reads `path` of the corpus cannot run, or none when it can.
inline std::optional<std::string> corpus_missing(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(corpus_root(), ec)) return "../shared/corpus is absent";
    if (!std::filesystem::exists(path, ec))
        return "../shared/corpus has no " + path.lexically_relative(corpus_root()).string();
    return std::nullopt;
}

}  // namespace mirelda::test

#define MIRELDA_SKIP_WITHOUT_CORPUS(path)                                             \
    do {                                                                              \
        if (auto why_ = ::mirelda::test::corpus_missing(path)) GTEST_SKIP() << *why_; \
    } while (false)
