#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace mirelda::platform {

// Writes `bytes` to a temporary file beside `path`, fsyncs it and renames it
// over `path`.  Fails with the system error of the failing step (EIO for a
// write that takes nothing); on failure the temporary file is removed and
// `path` is untouched.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// A file written in full under a temporary name and flushed to disk, before
// the name it is to have is known: `place` renames it over its target in
// the same folder.  One never placed is removed when the object ends.
class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept : temp_(std::exchange(other.temp_, std::string())) {}
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // True until the file is placed or removed.
    bool is_pending() const { return !temp_.empty(); }
    const std::string& temporary_name() const { return temp_; }
    // Renames the file over `target`; on failure the file is removed and
    // `target` is untouched.  Either way the object holds nothing after.
    Result<void> place(const std::filesystem::path& target);

  private:
    friend Result<PendingFile> write_pending_file(const std::filesystem::path&, std::string_view, bool);
    friend Result<void> write_file_durably(const std::filesystem::path&, std::string_view);
    friend Result<void> link_file_over(const std::filesystem::path&, const std::filesystem::path&);
    explicit PendingFile(std::string temporary) : temp_(std::move(temporary)) {}

    std::string temp_;
};

// Writes `bytes` to a new temporary file named after `target` (which gives
// the folder: the file can only be placed there), fsyncs and closes it.
// With `keep_mode`, the file at `target` lends it its permissions.
Result<PendingFile> write_pending_file(const std::filesystem::path& target, std::string_view bytes,
                                       bool keep_mode = false);

// Gives the file at `source` a second name, `target` (in the same folder),
// replacing what is there in one step: a hard link made under a temporary
// name and renamed over `target`.  Nothing is copied or flushed: the two
// names share the data, so `source` must have been written durably and must
// only ever be replaced, never written in place.  Fails where the
// filesystem has no hard links; `target` is then untouched.
Result<void> link_file_over(const std::filesystem::path& source, const std::filesystem::path& target);

// True when `file_name` is the temporary name of a write_file_durably or a
// write_pending_file of
// another process: one that ended between creating and renaming it.  The
// temporary files of this process's own writes in progress give false.
bool is_stale_durable_temp(std::string_view file_name);

}  // namespace mirelda::platform
