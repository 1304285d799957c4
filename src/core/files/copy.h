// The one file-copy routine of the library's file operations: a copy is
// streamed into a ".part" file beside the destination, flushed to the disk and
// renamed over it only once complete, so a destination is never half-written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/result.h"

namespace mirelda {

// Media copies stream in blocks of this size.
inline constexpr std::size_t kCopyBlockSize = 262'144;

// Asked before every block; true stops the copy with "Annulé.".
using CopyCancelTest = std::function<bool()>;

// Given every block read, in order, before it is written (the import hashes
// what it copies through it).
using CopyBlockSink = std::function<void(const unsigned char* data, std::size_t size)>;

struct CopyOptions {
    CopyCancelTest cancelled;
    CopyBlockSink sink;
    // Returned in place of the system's error when writing the copy fails (a
    // write, the flush or the close): some callers show one text for a full
    // disk and a refused write.
    std::optional<AppError> write_failure;
    // Given to the copy as its modification time before it is renamed into
    // place (the backup carries the source's, so that an unchanged file is
    // known again by its size and time without reading it).
    std::optional<std::filesystem::file_time_type> modified;
    // When set, the destination's missing folders are made only below this
    // folder, never the folder itself nor its parents: a folder that has gone
    // (a drive unplugged) fails the copy instead of coming back on the disk
    // beneath.
    std::optional<std::filesystem::path> folders_below;
};

// Copies `source` to `destination`, creating the destination's missing folders
// (they stay even when the copy fails).  An existing destination is replaced.
// The ".part" file is always a new file: whatever had its name (a link above
// all, which would lead the copy's bytes elsewhere) is removed first, never
// followed.  Any failure, or a cancel, deletes the ".part" file and returns
// the error (Io, or the Message "Annulé."); the source is only read, and only
// when it is a regular file reached without a link
// (platform/read_only_file.h).  The source's modification time is not carried
// over unless `modified` says so.
Result<void> copy_file_via_part(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const CopyCancelTest& cancelled = {});
Result<void> copy_file_via_part(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const CopyOptions& options);

}  // namespace mirelda
