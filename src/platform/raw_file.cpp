/*
 * Wraps the file system calls on one owned descriptor and turns their failures into AppError
 * values carrying the error number. An open call comes first, and the reads, writes, syncs and
 * time change then act on that descriptor. For output, the order is create, write, optionally
 * start_writeback, then a sync before close when the data must have reached the device.
 */
#include "platform/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Adds O_CLOEXEC to every open made here, so a program started later does not inherit the
// descriptor. The mode matters only to calls that pass O_CREAT.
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
    // Dropping the old descriptor first means that a failed open leaves this object closed, not
    // still attached to the previous file.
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
    // If something takes the name again after the unlink, O_EXCL makes this open fail with EEXIST
    // instead of reusing it.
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
    // The helper returns its error number directly, 0 for success, so errno is not consulted here.
    if (int err = platform::write_all(fd_.get(), buffer, size); err != 0) return AppError::io_write(err);
    return ok();
}

Result<void> RawFile::sync() {
    if (::fsync(fd_.get()) != 0) return AppError::io_errno(errno);
    return ok();
}

Result<void> RawFile::sync_data() {
    if (::fdatasync(fd_.get()) != 0) return AppError::io_errno(errno);
    return ok();
}

// Offset 0 with length 0 covers the whole file, from its start to its end.
void RawFile::start_writeback() {
    // A hint: the bytes not yet written go with the sync_data that follows.
    (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Result<void> RawFile::set_modified(std::filesystem::file_time_type modified) {
    using namespace std::chrono;
    // The file clock's epoch need not be 1970, which futimens counts from, so the time is
    // converted first.
    const auto since_1970 = file_clock::to_sys(modified).time_since_epoch();
    // Rounding down keeps the nanoseconds between 0 and 999999999 even before 1970: -0.5 s becomes
    // -1 s plus 500000000 ns. Truncation would give 0 s and a negative remainder, which futimens
    // refuses.
    const auto seconds = floor<std::chrono::seconds>(since_1970);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[1].tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since_1970 - seconds).count());
    if (::futimens(fd_.get(), times) != 0) return AppError::io_errno(errno);
    return ok();
}

}  // namespace mirelda::platform
