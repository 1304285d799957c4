/*
 * Relies on the kernel's own refusal to replace, and looks at the destination itself only where
 * that refusal is unsupported.
 */
#include "platform/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace mirelda::platform {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
    // EINVAL and ENOSYS: a file system (or kernel) without RENAME_NOREPLACE.
    if (errno != EINVAL && errno != ENOSYS) return AppError::io_errno(errno);
    struct stat st {};
    // lstat does not follow a link, so even a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return AppError::io_errno(EEXIST);
    if (errno != ENOENT) return AppError::io_errno(errno);
    if (::rename(from.c_str(), to.c_str()) != 0) return AppError::io_errno(errno);
    return ok();
}

}  // namespace mirelda::platform
