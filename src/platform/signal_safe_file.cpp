#include "platform/signal_safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelda::platform {

void signal_safe_append(const char* path, const char* const* parts, std::size_t count) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        const char* s = parts[i];
        std::size_t n = std::strlen(s);
        while (n > 0) {
            ssize_t w = ::write(fd, s, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            s += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    ::close(fd);
}

}  // namespace mirelda::platform
