// A read-only file with a seek, read through one 8,192-byte buffer: the EXIF
// reader walks containers with it and reads only as far as it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/read_only_file.h"
#include "platform/result.h"

namespace mirelda {

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened for reading, or is not a regular
    // file reached without a link (platform/read_only_file.h).
    bool open(const std::filesystem::path& path);
    bool is_open() const { return file_ != nullptr; }

    // Fills `out` whole; false on a short read or an error.
    bool read_exact(std::span<std::uint8_t> out);
    // Up to `out.size()` bytes from the current position; the count read.
    std::size_t read_some(std::span<std::uint8_t> out);
    bool seek(std::uint64_t offset);
    bool skip(std::uint64_t count);
    std::optional<std::uint64_t> position();
    // The file's length when it was opened.
    std::uint64_t size() const { return size_; }

    // `count` bytes from `offset`, or none when the file is shorter (checked
    // before anything is allocated).
    std::optional<std::vector<std::uint8_t>> read_at(std::uint64_t offset, std::size_t count);

  private:
    char buffer_[8192];  // the stream's buffer: declared first, so that it outlives the stream
    platform::ReadOnlyStream file_;
    std::uint64_t size_ = 0;
};

// The whole file, or the system's error when it cannot be read (or, as for
// InputFile, is not a regular file reached without a link).
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

}  // namespace mirelda
