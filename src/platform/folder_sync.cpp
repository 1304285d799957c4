#include "platform/folder_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_fd.h"

namespace mirelda::platform {

Result<void> sync_folder(const std::filesystem::path& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return AppError::io_errno(errno);
    OwnedFd owned(fd);
    if (::fsync(fd) != 0) return AppError::io_errno(errno);
    return ok();
}

}  // namespace mirelda::platform
