#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelda::platform {

namespace {

// The reason to refuse what `mode` describes, or 0 for a regular file.
int refusal(mode_t mode) {
    if (S_ISREG(mode)) return 0;
    if (S_ISDIR(mode)) return EISDIR;
    return kNotRegularFile;
}

// Closes a descriptor this file opened and refuses; the refusal is what the
// caller learns, whatever the close says.
int close_and_refuse(int fd, int error) {
    // Nothing was written through it: a failed close loses nothing.
    (void)::close(fd);
    return error;
}

}  // namespace

int open_read_only(const std::filesystem::path& path, int& fd) {
    int opened;
    // O_NONBLOCK: opening a pipe waits for a writer, and some devices wait too.
    // O_NOCTTY: a terminal named here never becomes the process's own.
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    struct stat st {};
    if (::fstat(opened, &st) != 0) return close_and_refuse(opened, errno);
    if (int why = refusal(st.st_mode); why != 0) return close_and_refuse(opened, why);
    // Reads of a regular file never wait anyway; the readers expect a
    // blocking descriptor all the same.
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return close_and_refuse(opened, errno);
    fd = opened;
    return 0;
}

std::FILE* fopen_read_only(const std::filesystem::path& path) {
    int fd = -1;
    if (int err = open_read_only(path, fd); err != 0) {
        errno = err;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int err = errno;
        errno = close_and_refuse(fd, err);
    }
    return file;
}

}  // namespace mirelda::platform
