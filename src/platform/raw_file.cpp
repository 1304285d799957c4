#include "platform/raw_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/write_all.h"

namespace mirelda::platform {

RawFile::~RawFile() {
    close();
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
    // Every reader here goes from the start to the end once.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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
