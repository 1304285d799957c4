#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>

namespace mirelda::platform {

Result<void> OwnedFd::close() {
    if (fd_ < 0) return ok();
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, so it is
    // never retried; an interrupted close has closed it too.
    if (::close(fd) != 0 && errno != EINTR) return AppError::io_errno(errno);
    return ok();
}

void OwnedFd::reset(int fd) {
    const int old = std::exchange(fd_, fd);
    // As in the destructor: a descriptor whose close must be known is closed
    // with close() first, and Linux lets it go even when close fails.
    if (old >= 0) (void)::close(old);
}

}  // namespace mirelda::platform
