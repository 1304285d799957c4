// The local-file scheme's scope and reading: only regular files below the
// served folder (the current library), resolved through every link, never a
// folder, and of the library's data folder only what the page shows
// (thumbnails, previews, faces, the trash), never the catalogue; byte ranges
// so that videos can seek.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace mirelda::platform {

enum class LocalFileStatus { Found, NotFound, Refused };

// A folder directly below the root (the library's data folder) of which only
// these sub-folders are served; its other files are the program's own.
struct PrivateFolder {
    std::string name;
    std::vector<std::string> served;
};

// An open regular file of the scope; closed on destruction.
class LocalFile {
  public:
    LocalFileStatus status = LocalFileStatus::Refused;
    std::uint64_t size = 0;
    std::string content_type;

    // Up to `length` bytes from `offset` (fewer only at the end of the file).
    Result<std::string> read_at(std::uint64_t offset, std::size_t length) const;
    // The descriptor, for streaming; -1 unless found.
    int fd() const { return fd_.get(); }
    // Hands the descriptor over, for streaming.
    OwnedFd release() { return std::move(fd_); }

  private:
    friend LocalFile open_local_file(const std::optional<std::string>& root, std::string_view path,
                                     const std::vector<PrivateFolder>& private_folders);
    OwnedFd fd_;
};

// `path` is the absolute file path the page asked for (already decoded).
// Refused: no root, a relative path, a path whose real location is not below
// the root's real location, anything but a regular file, a file of a private
// folder outside its served sub-folders (told apart by the folders' identity
// on disk, not by how the path spells them).  NotFound: a path below the root
// that does not exist.
LocalFile open_local_file(const std::optional<std::string>& root, std::string_view path,
                          const std::vector<PrivateFolder>& private_folders = {});

// The content type of a media file by its extension; anything else is
// application/octet-stream, so that no file of the library is ever run as a
// page or a script.
std::string media_content_type(std::string_view path);

// A "Range" request header read against a file of `size` bytes.
struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};
// One range of the "bytes" unit; a header that is absent, malformed or asks
// for several ranges is ignored (the whole file is served).  A partial range
// is cut to at most `max_length` bytes.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size, std::uint64_t max_length);

}  // namespace mirelda::platform
