/*
 * Reads files through C stdio, either piecemeal from one open stream or whole into memory.
 * InputFile measures the size once in open, which must come first. Its reads and seeks then share
 * the stream's single position, so read_at also moves where the next read_some starts.
 */
#include "catalog/decode/input_file.h"

#include <cerrno>
#include <limits>

#include "platform/read_only_file.h"

namespace mirelda {

bool InputFile::open(const std::filesystem::path& path) {
    file_.reset(platform::fopen_read_only(path));
    if (file_ == nullptr) return false;
    // The buffer only tunes the reads: a refusal changes nothing but speed.
    (void)std::setvbuf(file_.get(), buffer_, _IOFBF, sizeof buffer_);
    // If the end cannot be found the size stays 0, and read_at then refuses everything but an
    // empty read at offset 0.
    size_ = 0;
    if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
        long end = std::ftell(file_.get());
        if (end > 0) size_ = static_cast<std::uint64_t>(end);
    }
    return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

std::size_t InputFile::read_some(std::span<std::uint8_t> out) {
    if (file_ == nullptr || out.empty()) return 0;
    return std::fread(out.data(), 1, out.size(), file_.get());
}

// A short read fails but has still moved the position; an empty span succeeds.
bool InputFile::read_exact(std::span<std::uint8_t> out) {
    return read_some(out) == out.size();
}

// fseek takes a long, so larger offsets are refused rather than wrapped negative.
bool InputFile::seek(std::uint64_t offset) {
    if (file_ == nullptr || offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
        return false;
    return std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0;
}

// The target is not compared with the file's size; going past the end shows up only when a later
// read comes short.
bool InputFile::skip(std::uint64_t count) {
    std::optional<std::uint64_t> here = position();
    if (!here || count > std::numeric_limits<std::uint64_t>::max() - *here) return false;
    return seek(*here + count);
}

std::optional<std::uint64_t> InputFile::position() {
    if (file_ == nullptr) return std::nullopt;
    long pos = std::ftell(file_.get());
    if (pos < 0) return std::nullopt;
    return static_cast<std::uint64_t>(pos);
}

std::optional<std::vector<std::uint8_t>> InputFile::read_at(std::uint64_t offset, std::size_t count) {
    // Subtracting avoids overflow in offset + count, and a bad count is refused before allocation:
    // with size 100 and offset 90, 10 passes and 11 fails.
    if (offset > size_ || count > size_ - offset || !seek(offset)) return std::nullopt;
    std::vector<std::uint8_t> out(count);
    if (!read_exact(out)) return std::nullopt;
    return out;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    const platform::ReadOnlyStream f(platform::fopen_read_only(path));
    if (!f) return AppError::io_errno(errno);
    std::vector<std::uint8_t> out;
    // The size is a hint only: the loop reads until the end whatever it says.
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long size = std::ftell(f.get());
        if (size > 0) out.reserve(static_cast<std::size_t>(size));
        if (std::fseek(f.get(), 0, SEEK_SET) != 0) return AppError::io_errno(errno);
    }
    std::uint8_t block[65536];
    for (;;) {
        std::size_t n = std::fread(block, 1, sizeof block, f.get());
        out.insert(out.end(), block, block + n);
        // A short block means end or error, which ferror tells apart; a file of exactly 65,536
        // bytes ends on a second, empty read.
        if (n < sizeof block) {
            if (std::ferror(f.get()) != 0) return AppError::io_errno(errno);
            return out;
        }
    }
}

}  // namespace mirelda
