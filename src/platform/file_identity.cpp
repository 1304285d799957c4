/*
 * Asks statx for the inode, device and mount of a path in one call and packs them into a
 * FileIdentity.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace mirelda::platform {

Result<FileIdentity> file_identity(const std::filesystem::path& path, bool follow_links) {
    struct statx sx {};
    const int flags = AT_NO_AUTOMOUNT | (follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_INO | STATX_MNT_ID, &sx) != 0)
        return AppError::io_errno(errno);
    FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    // The kernel sets this bit only when it filled in the mount id; otherwise `mount` keeps its 0.
    if ((sx.stx_mask & STATX_MNT_ID) != 0) id.mount = sx.stx_mnt_id;
    return id;
}

}  // namespace mirelda::platform
