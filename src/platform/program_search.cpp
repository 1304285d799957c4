/*
 * Returns the first candidate path that is an executable regular file, trying the PATH entries in
 * order before the fixed list.
 */
#include "platform/program_search.h"

#include <unistd.h>

#include <system_error>

namespace mirelda::platform {

namespace fs = std::filesystem;

namespace {

bool is_program(const fs::path& candidate) {
    std::error_code ec;
    // Folders can pass X_OK too, hence the file test; with the error code, a failed look-up counts
    // as no match instead of throwing.
    return fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> search_program(std::string_view name, const std::optional<std::string>& path_var,
                                       const std::vector<fs::path>& fixed) {
    if (path_var) {
        const std::string& all = *path_var;
        // For "/a:/b" (size 5) start goes 0, 3, 6, and 6 ends the loop.
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t colon = all.find(':', start);
            if (colon == std::string::npos) colon = all.size();
            const std::string_view dir(all.data() + start, colon - start);
            if (!dir.empty() && dir.front() == '/') {
                fs::path candidate = fs::path(dir) / name;
                if (is_program(candidate)) return candidate;
            }
            start = colon + 1;
        }
    }
    for (const fs::path& candidate : fixed) {
        if (is_program(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace mirelda::platform
