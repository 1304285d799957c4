/*
 * Turns the library tree into the flat list a backup run copies from, and sums its sizes for the
 * progress ratio. Both go by the sizes read during the walk, so a file that changes later doesn't
 * alter the total.
 */
#include "backup/backup_list.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/utf8.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// The library's data folder, passed over at the top only.
constexpr const char* kDataFolder = ".mirelda";

}  // namespace

Result<void> walk_backup_tree(const fs::path& start, const WalkVisit& visit) {
    const std::optional<WalkFailure> failure = walk_tree_until_failure(start, visit);
    if (!failure) return ok();
    return AppError::message(fmt::format("IO error for operation on {}: {}",
                                         platform::to_valid_utf8(failure->path.native()),
                                         error_text(AppError::io(failure->error))));
}

Result<std::vector<BackupEntry>> list_backup_files(const fs::path& library) {
    std::vector<BackupEntry> entries;
    TRY(walk_backup_tree(library, [&](const fs::directory_entry& entry, const std::vector<fs::path>& names,
                                      const fs::file_status& status) {
        // Returning false keeps the walk out of the folder; one of the same name deeper down has
        // two or more names and is listed.
        if (names.size() == 1 && names.front().native() == kDataFolder) return false;
        if (fs::is_regular_file(status)) {
            fs::path relative;
            for (const fs::path& name : names) relative /= name;
            std::error_code ec;
            const std::uintmax_t size = entry.file_size(ec);
            // A file whose size can't be read stays in the list, so the copy still tries it.
            entries.push_back({entry.path(), std::move(relative), ec ? 0 : static_cast<std::uint64_t>(size)});
        }
        return true;
    }));
    return entries;
}

std::uint64_t backup_total_bytes(const std::vector<BackupEntry>& entries) {
    std::uint64_t total = 0;
    for (const BackupEntry& e : entries) total += e.size;
    // With three empty files the ratio is 0 / 1 = 0, where 0 / 0 would give NaN.
    return total == 0 ? 1 : total;
}

}  // namespace mirelda
