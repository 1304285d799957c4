#include "core/files/copy.h"

#include <memory>
#include <system_error>
#include <utility>

#include "core/files/components.h"
#include "core/files/layout.h"
#include "core/kill_point.h"
#include "platform/raw_file.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// The caller's text for a failed write, when it has one.
AppError write_error(const std::optional<AppError>& write_failure, const AppError& system) {
    return write_failure ? *write_failure : system;
}

// Streams `in` into `out` block by block; 0 bytes read means the copy is
// complete.  The number of bytes copied.
Result<std::uint64_t> stream_blocks(platform::RawFile& in, platform::RawFile& out,
                                    const CopyOptions& options) {
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kCopyBlockSize);
    std::uint64_t copied = 0;
    for (;;) {
        if (options.cancelled && options.cancelled()) return AppError::message("Annulé.");
        const std::size_t n = TRY(in.read_some(buffer.get(), kCopyBlockSize));
        if (n == 0) return copied;
        if (options.sink) options.sink(buffer.get(), n);
        if (auto written = out.write_all(buffer.get(), n); !written.ok())
            return write_error(options.write_failure, std::move(written).release_error());
        copied += n;
    }
}

void remove_part_file(const fs::path& part) {
    std::error_code ignored;  // a part file that cannot be removed changes nothing for the caller
    fs::remove(part, ignored);
}

// The destination's folder, made with its missing parents, or only with those
// below `base` when the caller names it.
Result<void> make_destination_folder(const fs::path& folder, const std::optional<fs::path>& base) {
    if (folder.empty()) return ok();
    std::error_code ec;
    if (!base) {
        fs::create_directories(folder, ec);
        if (ec) return AppError::io(ec);
        return ok();
    }
    auto below = components_below(*base, folder);
    if (!below) return AppError::io_kind(std::errc::invalid_argument);
    fs::path at = *base;
    for (const fs::path& name : *below) {
        at /= name;
        // One level at a time: a base that has gone fails here (ENOENT).
        fs::create_directory(at, ec);
        if (ec) return AppError::io(ec);
    }
    return ok();
}

}  // namespace

Result<void> copy_file_via_part(const fs::path& source, const fs::path& destination,
                                const CopyCancelTest& cancelled) {
    CopyOptions options;
    options.cancelled = cancelled;
    return copy_file_via_part(source, destination, options);
}

Result<void> copy_file_via_part(const fs::path& source, const fs::path& destination,
                                const CopyOptions& options) {
    PendingCopies copy;
    TRY(copy.add(source, destination, options));
    return copy.place();
}

Result<void> PendingCopies::add(const fs::path& source, const fs::path& destination,
                                const CopyOptions& options) {
    TRY(make_destination_folder(destination.parent_path(), options.folders_below));
    Pending pending{{}, part_file_path(destination), destination, options.write_failure};
    auto written = [&]() -> Result<std::uint64_t> {
        platform::RawFile in;
        TRY(in.open_read_only(source));
        TRY(pending.file.create_fresh(pending.part));
        const std::uint64_t copied = TRY(stream_blocks(in, pending.file, options));
        kill_point("copy:part");
        // Under way while the next copies are written: the flush in place()
        // then mostly waits for what is already written.
        pending.file.start_writeback();
        // The copy is whole all the same; only the next comparison of the two
        // files has to read them.
        if (options.modified) (void)pending.file.set_modified(*options.modified);
        return copied;
    }();
    if (!written.ok()) {
        (void)pending.file.close();  // the copy is given up: its close has nothing to tell
        remove_part_file(pending.part);
        return std::move(written).release_error();
    }
    bytes_ += written.value();
    pending_.push_back(std::move(pending));
    return ok();
}

Result<void> PendingCopies::place(const std::function<void(const fs::path& destination)>& placed) {
    // No rename before every copy's bytes are on the disk.
    for (Pending& p : pending_) {
        Result<void> flushed = p.file.sync_data();
        if (flushed.ok()) flushed = p.file.close();
        if (!flushed.ok()) {
            AppError error = write_error(p.write_failure, std::move(flushed).release_error());
            discard();
            return error;
        }
    }
    std::vector<Pending> renaming = std::move(pending_);
    pending_.clear();
    bytes_ = 0;
    for (std::size_t i = 0; i < renaming.size(); ++i) {
        std::error_code ec;
        fs::rename(renaming[i].part, renaming[i].destination, ec);
        if (ec) {
            for (std::size_t j = i; j < renaming.size(); ++j) remove_part_file(renaming[j].part);
            return AppError::io(ec);
        }
        if (placed) placed(renaming[i].destination);
    }
    return ok();
}

void PendingCopies::discard() {
    for (Pending& p : pending_) {
        (void)p.file.close();  // the copy is given up: its close has nothing to tell
        remove_part_file(p.part);
    }
    pending_.clear();
    bytes_ = 0;
}

}  // namespace mirelda
