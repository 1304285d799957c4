/*
 * Turns directory listings and file status into cautious answers. The walk picks files by
 * extension alone; a row's path is joined below the root, then its status is read, and a missing
 * entry counts as absent only once the root proves present. Errors in these checks become answers,
 * not failures.
 */
#include "catalog/scan_disk.h"

#include <system_error>

#include "core/files/kinds.h"
#include "core/files/layout.h"
#include "core/files/walk.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

bool is_absence(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

std::vector<fs::path> walk_library(const fs::path& root,
                                   const std::function<void(const std::string&)>& unreadable) {
    std::vector<fs::path> files;
    const std::vector<WalkFailure> failures = walk_files(root, [&](const fs::path& file) {
        if (media_kind_for_extension(lower_extension(file))) files.push_back(file);
    });
    // Reported only once the walk has ended, so `unreadable` never runs between two files.
    for (const WalkFailure& failure : failures) unreadable(walk_failure_text(failure));
    return files;
}

bool rel_names_file(const fs::path& root, const fs::path& file, std::string_view rel) {
    // Compares paths without touching the disk: a name byte 0xFF that became U+FFFD in `rel` gives
    // a different path, hence false.
    return root / fs::path(std::string(rel)) == file;
}

bool library_root_present(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator listing(root, ec);
    if (ec) return false;
    // Reads the entry's own status, so a link named .mirelda does not count.
    return fs::is_directory(fs::symlink_status(root / ".mirelda", ec)) && !ec;
}

FileState library_file_state(const fs::path& root, std::string_view rel) {
    auto file = safe_join(root, rel);
    if (!file.ok()) return FileState::Unsure;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file.value(), ec);
    if (!ec) return fs::is_regular_file(status) ? FileState::Present : FileState::Unsure;
    // A library whose disk is gone answers "no such file" for every row: the
    // root is looked at before anything is called absent.
    if (is_absence(ec) && library_root_present(root)) return FileState::Absent;
    return FileState::Unsure;
}

}  // namespace mirelda
