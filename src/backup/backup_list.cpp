#include "backup/backup_list.h"

#include <system_error>
#include <utility>

#include "backup/tree_walk.h"

namespace mirelda {

namespace fs = std::filesystem;

namespace {

// The library's data folder, passed over at the top only.
constexpr const char* kDataFolder = ".mirelda";

}  // namespace

Result<std::vector<BackupEntry>> list_backup_files(const fs::path& library) {
    std::vector<BackupEntry> entries;
    TRY(walk_tree(library, [&](const fs::directory_entry& entry, const std::vector<fs::path>& names,
                               const fs::file_status& status) {
        if (names.size() == 1 && names.front().native() == kDataFolder) return false;
        if (fs::is_regular_file(status)) {
            fs::path relative;
            for (const fs::path& name : names) relative /= name;
            std::error_code ec;
            const std::uintmax_t size = entry.file_size(ec);
            entries.push_back({entry.path(), std::move(relative), ec ? 0 : static_cast<std::uint64_t>(size)});
        }
        return true;
    }));
    return entries;
}

std::uint64_t backup_total_bytes(const std::vector<BackupEntry>& entries) {
    std::uint64_t total = 0;
    for (const BackupEntry& e : entries) total += e.size;
    return total == 0 ? 1 : total;
}

}  // namespace mirelda
