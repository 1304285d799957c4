#include "platform/raw_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/read_only_file.h"
#include "platform/write_all.h"

namespace mirelda::platform {

namespace {

void read_sequentially(int fd) {
    // Most readers here go from the start to the end once.  The advice only
    // tunes the read-ahead: a file that refuses it reads the same.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

Result<OwnedFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return AppError::io_errno(errno);
    return OwnedFd(fd);
}

}  // namespace

Result<void> RawFile::open_read(const std::filesystem::path& path) {
    fd_.reset();
    fd_ = TRY(open_file(path, O_RDONLY));
    read_sequentially(fd_.get());
    return ok();
}

Result<void> RawFile::open_read_only(const std::filesystem::path& path) {
    fd_.reset();
    fd_ = TRY(platform::open_read_only(path));
    read_sequentially(fd_.get());
    return ok();
}

Result<void> RawFile::create_write(const std::filesystem::path& path) {
    fd_.reset();
    fd_ = TRY(open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    return ok();
}

Result<void> RawFile::create_fresh(const std::filesystem::path& path) {
    fd_.reset();
    // Nothing there, or a folder in the way: the open below says so itself.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return AppError::io_errno(errno);
    fd_ = TRY(open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    return ok();
}

Result<std::size_t> RawFile::read_some(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return AppError::io_errno(errno);
    }
}

Result<std::size_t> RawFile::write_some(const void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::write(fd_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return AppError::io_errno(errno);
    }
}

Result<void> RawFile::write_all(const void* buffer, std::size_t size) {
    if (int err = platform::write_all(fd_.get(), buffer, size); err != 0) return AppError::io_write(err);
    return ok();
}

Result<void> RawFile::sync() {
    if (::fsync(fd_.get()) != 0) return AppError::io_errno(errno);
    return ok();
}

}  // namespace mirelda::platform
