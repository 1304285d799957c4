/*
 * Moves a pointer through the buffer by what each write accepts; a zero size returns 0 without any
 * call.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace mirelda::platform {

int write_all(int fd, const void* data, std::size_t size) noexcept {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // No byte was taken, so the same range is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return kWroteNothing;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace mirelda::platform
