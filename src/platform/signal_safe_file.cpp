/*
 * Writes the parts in order through one descriptor opened for appending, and gives up silently
 * when the open or a write fails.
 */
#include "platform/signal_safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/write_all.h"

namespace mirelda::platform {

void signal_safe_append(const char* path, const char* const* parts, std::size_t count) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (write_all(fd, parts[i], std::strlen(parts[i])) != 0) break;
    }
    ::close(fd);
}

}  // namespace mirelda::platform
