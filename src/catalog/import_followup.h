// What follows an import: forgetting its records (the summary and the list of
// originals that may be deleted), and deleting the listed originals whose
// copy in the library is proven identical, after which both records say what
// is left.  An original is deleted only once its library copy has been hashed
// again and matched; nothing inside the library is ever deleted here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include "core/db/connection.h"
#include "platform/window.h"

namespace mirelda {

struct OriginalsReport {
    std::uint32_t deleted = 0;
    std::uint32_t skipped = 0;    // listed originals not deleted, for any reason
    std::uint32_t remaining = 0;  // whose deletion failed: they stay listed (and count as skipped)
    bool operator==(const OriginalsReport&) const = default;
};

// Deletes one original; the failure, or no error.  Empty: the system's.
using RemoveOriginal = std::function<std::error_code(const std::filesystem::path& file)>;

// Deletes last-import.json, then deletable-originals.json; a file that is
// missing or cannot be deleted is left as it is.
void forget_import_records(const std::filesystem::path& root);

// Goes through deletable-originals.json (unreadable or malformed: no
// original) and deletes each original that is a regular file (not a link)
// outside the library whose content a live item of the library still holds;
// the others are dropped from the list.  Then the list holds only the
// originals whose deletion failed (the file is gone when there are none).
// Never fails.  The caller holds the catalogue lock.
OriginalsReport delete_listed_originals(const std::filesystem::path& root, db::Connection& db,
                                        const RemoveOriginal& remove = {});

// Sets the last summary's `deletable` to `remaining` and `canDeleteSources` to
// whether it is above 0, when there is a recent summary; errors ignored.
void update_summary_deletable(const std::filesystem::path& root, std::uint32_t remaining);

// Bodies of the commands dismiss_summary and delete_verified_originals:
// the first under the settings lock, the second with a copy of the settings,
// the catalogue locked for the originals and released for the summary.
void dismiss_summary_work(const platform::AppHandle& app);
OriginalsReport delete_verified_originals_work(const platform::AppHandle& app,
                                               const RemoveOriginal& remove = {});

}  // namespace mirelda
