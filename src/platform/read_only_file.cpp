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

}  // namespace

// A descriptor refused on the way is closed by its owner: nothing was
// written through it, and the refusal is what the caller learns.
Result<OwnedFd> open_read_only(const std::filesystem::path& path) {
    int opened;
    // O_NONBLOCK: opening a pipe waits for a writer, and some devices wait too.
    // O_NOCTTY: a terminal named here never becomes the process's own.
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return AppError::io_errno(errno);
    OwnedFd fd(opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return AppError::io_errno(errno);
    if (int why = refusal(st.st_mode); why != 0) return AppError::io_errno(why);
    // Reads of a regular file never wait anyway; the readers expect a
    // blocking descriptor all the same.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return AppError::io_errno(errno);
    return fd;
}

std::FILE* fopen_read_only(const std::filesystem::path& path) {
    Result<OwnedFd> fd = open_read_only(path);
    if (!fd.ok()) {
        errno = fd.error().os_code();
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd->get(), "rb");
    // The stream owns the descriptor from now on; without one, the
    // descriptor's owner closes it, with errno kept from fdopen.
    if (file != nullptr) {
        (void)fd->release();  // the stream owns it now
    } else {
        const int err = errno;
        fd->reset();
        errno = err;
    }
    return file;
}

}  // namespace mirelda::platform
