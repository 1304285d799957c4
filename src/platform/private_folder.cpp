/*
 * Judges a folder from a single lstat, so a link to a folder fails as ENOTDIR.
 */
#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mirelda::platform {

Result<void> check_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return AppError::io_errno(errno);
    if (!S_ISDIR(st.st_mode)) return AppError::io_errno(ENOTDIR);
    // Mode 0700 passes; 0750 does not, since 0750 & 077 leaves 050.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return AppError::message(fmt::format("{} is not private to this user", folder.string()));
    }
    return ok();
}

}  // namespace mirelda::platform
