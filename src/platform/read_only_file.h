// Opening a file that the program did not write itself (a photo or video in
// the library, a file of an import's source) for reading.  Only a regular
// file is opened: a link in the last place of the path is never followed,
// and the open never waits, so a named pipe or a device put where a photo was
// is refused at once instead of holding its reader for ever.  The program's
// own files (settings, records, thumbnails, previews) keep their openers.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace mirelda::platform {

// The descriptor (closed on exec, in blocking mode), or the system error of
// the failure: ELOOP for a link, EISDIR for a folder, kNotRegularFile for a
// pipe, a device or a socket, or what the open itself gives (ENOENT,
// EACCES...).
Result<OwnedFd> open_read_only(const std::filesystem::path& path);

// Refusing a file that is neither a folder nor a regular one: no errno says
// "not a regular file".
inline constexpr int kNotRegularFile = EINVAL;

// The same file as a C stream for the decoders that read one ("rb"), or null
// with errno set.  Closed with std::fclose, or owned by a ReadOnlyStream.
std::FILE* fopen_read_only(const std::filesystem::path& path);

struct ReadOnlyStreamCloser {
    // Only read from: a failed close loses nothing.
    void operator()(std::FILE* f) const { (void)std::fclose(f); }
};
using ReadOnlyStream = std::unique_ptr<std::FILE, ReadOnlyStreamCloser>;

}  // namespace mirelda::platform
