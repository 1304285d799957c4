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

}  // namespace

RawFile::~RawFile() {
    // Writers close explicitly and check; what is left here was only read, or
    // its writer has already failed, so the close has nothing to tell.
    (void)close();
}

RawFile::RawFile(RawFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int RawFile::open_read(const std::filesystem::path& path) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    read_sequentially(fd);
    fd_ = fd;
    return 0;
}

int RawFile::open_read_only(const std::filesystem::path& path) {
    close();
    int fd = -1;
    if (int err = platform::open_read_only(path, fd); err != 0) return err;
    read_sequentially(fd);
    fd_ = fd;
    return 0;
}

int RawFile::create_write(const std::filesystem::path& path) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    fd_ = fd;
    return 0;
}

std::ptrdiff_t RawFile::read_some(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

std::ptrdiff_t RawFile::write_some(const void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::write(fd_, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

int RawFile::write_all(const void* buffer, std::size_t size) {
    return platform::write_all(fd_, buffer, size);
}

int RawFile::sync() {
    if (::fsync(fd_) != 0) return errno;
    return 0;
}

int RawFile::close() {
    if (fd_ < 0) return 0;
    int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, so it is
    // never retried.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

}  // namespace mirelda::platform
