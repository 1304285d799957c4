// The one file-copy routine of the library's file operations: a copy is
// streamed into a ".part" file beside the destination, flushed to the disk and
// renamed over it only once complete, so a destination is never half-written.
// Many copies can wait written in their ".part" files and be flushed
// together before they are renamed (PendingCopies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/raw_file.h"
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

// Copies written whole into their ".part" files and kept there, open, until
// they are placed together: the bytes of all of them are flushed to the disk
// in one go (the disk's journal written once for many files, where a flush
// of each file writes it each time), then each is renamed over its
// destination.  No destination is ever replaced by a copy whose bytes are
// not on the disk.  The ".part" file of every copy not placed is removed
// when the copies are discarded or the object ends.
class PendingCopies {
  public:
    PendingCopies() = default;
    ~PendingCopies() { discard(); }
    PendingCopies(const PendingCopies&) = delete;
    PendingCopies& operator=(const PendingCopies&) = delete;

    // Writes `source` into the ".part" file of `destination` as
    // copy_file_via_part does up to its flush (the same folders, ".part"
    // file, cancel test, sink, write failure text and modification time),
    // and keeps it pending: `destination` is not touched yet.  A failure
    // removes this copy's ".part" file and returns the error; the copies
    // added before stay pending.
    Result<void> add(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const CopyOptions& options);

    // Flushes the bytes of every pending copy to the disk, then renames each
    // over its destination in the order they were added, calling `placed`
    // after each rename.  A failed flush ends it with that copy's error (its
    // write failure text when it has one) before any rename; a failed rename
    // ends it with the system's error, the copies before it in place.  No
    // ".part" file is left either way, and none is pending after.
    Result<void> place(const std::function<void(const std::filesystem::path& destination)>& placed = {});

    // Removes the ".part" file of every pending copy; their destinations stay
    // as they were.
    void discard();

    bool empty() const { return pending_.empty(); }
    std::size_t count() const { return pending_.size(); }
    // The bytes written into the pending copies.
    std::uint64_t bytes() const { return bytes_; }

  private:
    struct Pending {
        platform::RawFile file;
        std::filesystem::path part;
        std::filesystem::path destination;
        std::optional<AppError> write_failure;
    };
    std::vector<Pending> pending_;
    std::uint64_t bytes_ = 0;
};

}  // namespace mirelda
