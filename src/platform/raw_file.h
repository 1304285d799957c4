// A plain file descriptor for sequential reads and writes, closed on
// destruction.  The streaming copies and the content hash go through it so
// that their errors keep the system's error number.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace mirelda::platform {

class RawFile {
  public:
    // A file already open is closed first.
    // For the program's own files.
    Result<void> open_read(const std::filesystem::path& path);
    // For files the program did not write: a regular file reached without a
    // link, opened without waiting (platform/read_only_file.h).
    Result<void> open_read_only(const std::filesystem::path& path);
    // Creates the file, or empties an existing one (mode 0666 before the umask).
    Result<void> create_write(const std::filesystem::path& path);
    // For a temporary file of the program's naming in a folder it does not
    // own (a ".part" file beside a copy's destination): a file or a link
    // already there is removed (a link itself, never what it leads to), then
    // the file is made anew, and only made (O_CREAT | O_EXCL | O_NOFOLLOW),
    // so that nothing put under that name, before or between the two steps,
    // is ever written through.  EEXIST when something that is no file (a
    // folder) is in the way.
    Result<void> create_fresh(const std::filesystem::path& path);

    // The number of bytes read (0 at the end of the file).  An interrupted
    // call is repeated.
    Result<std::size_t> read_some(void* buffer, std::size_t size);
    // The number of bytes written (possibly fewer than asked, even 0).  An
    // interrupted call is repeated.
    Result<std::size_t> write_some(const void* buffer, std::size_t size);
    // Every byte, through platform::write_all; a write that takes nothing is
    // "failed to write whole buffer".
    Result<void> write_all(const void* buffer, std::size_t size);

    // Flushes the file's data to the device.
    Result<void> sync();
    // Flushes the file's bytes, and what is needed to read them back (its
    // size, where they lie), to the device; not its times.
    Result<void> sync_data();
    // Starts writing the file's bytes to the device without waiting for
    // them, so that a sync_data later finds them written.  Only a hint: a
    // file system without it writes them at the sync.
    void start_writeback();
    // Gives the file this modification time; its access time stays.
    Result<void> set_modified(std::filesystem::file_time_type modified);
    // The descriptor is released either way.  Closing a file that is not
    // open succeeds.
    Result<void> close() { return fd_.close(); }

    bool is_open() const { return fd_.is_open(); }

  private:
    OwnedFd fd_;
};

}  // namespace mirelda::platform
