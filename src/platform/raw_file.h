// A plain file descriptor for sequential reads and writes, closed on
// destruction.  The streaming copies and the content hash go through it so
// that their errors keep the system's error number.
#pragma once

#include <cstddef>
#include <filesystem>

namespace mirelda::platform {

class RawFile {
  public:
    RawFile() = default;
    ~RawFile();
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Each returns 0 or the errno of the failure; a file already open is closed first.
    // For the program's own files.
    int open_read(const std::filesystem::path& path);
    // For files the program did not write: a regular file reached without a
    // link, opened without waiting (platform/read_only_file.h).
    int open_read_only(const std::filesystem::path& path);
    // Creates the file, or empties an existing one (mode 0666 before the umask).
    int create_write(const std::filesystem::path& path);

    // The number of bytes read (0 at the end of the file) or -errno.
    // An interrupted call is repeated.
    std::ptrdiff_t read_some(void* buffer, std::size_t size);
    // The number of bytes written (possibly fewer than asked, even 0) or -errno.
    // An interrupted call is repeated.
    std::ptrdiff_t write_some(const void* buffer, std::size_t size);
    // Every byte, through platform::write_all: 0, the errno of the failure,
    // or kWroteNothing.
    int write_all(const void* buffer, std::size_t size);

    // Flushes the file's data to the device: 0 or errno.
    int sync();
    // 0 or errno; the descriptor is released either way.  Closing a file that
    // is not open succeeds.
    int close();

    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace mirelda::platform
