#include "core/files/copy.h"

#include <memory>
#include <system_error>

#include "core/files/components.h"
#include "core/files/layout.h"
#include "core/kill_point.h"
#include "platform/raw_file.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// Writes one whole block.
// The caller's text for a failed write, when it has one.
AppError write_error(const CopyOptions& options, AppError system) {
    return options.write_failure ? *options.write_failure : std::move(system);
}

// Streams `in` into `out` block by block; 0 bytes read means the copy is complete.
Result<void> stream_blocks(platform::RawFile& in, platform::RawFile& out, const CopyOptions& options) {
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kCopyBlockSize);
    for (;;) {
        if (options.cancelled && options.cancelled()) return AppError::message("Annulé.");
        const std::size_t n = TRY(in.read_some(buffer.get(), kCopyBlockSize));
        if (n == 0) return ok();
        if (options.sink) options.sink(buffer.get(), n);
        if (auto written = out.write_all(buffer.get(), n); !written.ok())
            return write_error(options, std::move(written).release_error());
    }
}

Result<void> copy_into_part(const fs::path& source, const fs::path& part, const fs::path& destination,
                            const CopyOptions& options) {
    platform::RawFile in;
    TRY(in.open_read_only(source));
    platform::RawFile out;
    TRY(out.create_fresh(part));
    TRY(stream_blocks(in, out, options));
    kill_point("copy:part");
    // The rename below must never put a file whose bytes have not reached the
    // disk under the destination's name.
    if (auto synced = out.sync(); !synced.ok())
        return write_error(options, std::move(synced).release_error());
    if (auto closed = out.close(); !closed.ok())
        return write_error(options, std::move(closed).release_error());
    std::error_code ec;
    if (options.modified) {
        fs::last_write_time(part, *options.modified, ec);
        // The copy is whole all the same; only the next comparison of the
        // two files has to read them.
        ec.clear();
    }
    fs::rename(part, destination, ec);
    if (ec) return AppError::io(ec);
    return ok();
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
    TRY(make_destination_folder(destination.parent_path(), options.folders_below));
    fs::path part = part_file_path(destination);
    Result<void> copied = copy_into_part(source, part, destination, options);
    if (!copied.ok()) {
        std::error_code ignored;  // a part file that cannot be removed changes nothing for the caller
        fs::remove(part, ignored);
    }
    return copied;
}

}  // namespace mirelda
