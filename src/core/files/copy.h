// The one file-copy routine of the library's file operations: a copy is
// streamed into a ".part" file beside the destination and renamed over it
// only once complete, so a destination is never half-written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "core/result.h"

namespace mirelda {

// Media copies stream in blocks of this size.
inline constexpr std::size_t kCopyBlockSize = 262'144;

// Asked before every block; true stops the copy with "Annulé.".
using CopyCancelTest = std::function<bool()>;

// Copies `source` to `destination`, creating the destination's missing folders
// (they stay even when the copy fails).  An existing destination is replaced.
// Any failure, or a cancel, deletes the ".part" file and returns the error
// (Io, or the Message "Annulé."); the source is only read.  The source's
// modification time is not carried over.
Result<void> copy_file_via_part(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const CopyCancelTest& cancelled = {});

}  // namespace mirelda
