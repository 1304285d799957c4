/*
 * Answers questions about a path through error-code lookups, so a failed look gives an answer, not
 * an exception.
 */
#include "core/files/path_checks.h"

#include <system_error>

namespace mirelda {

namespace fs = std::filesystem;

bool is_existing_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_taken(const fs::path& p) {
    std::error_code ec;
    // A failed look yields a type other than not_found, so the place counts as taken.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

}  // namespace mirelda
