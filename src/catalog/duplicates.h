// Duplicate copies found in the library: the records of table
// `duplicate_item` that the library scan adds, the count of those the review
// can show (for `duplicates-found`), and the review's groups, one per
// catalogue item with copies, with the copy preselected for keeping.  Only the
// scan records copies; the review marks them resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "platform/result.h"
#include "platform/window.h"

namespace mirelda {

// Why a file is a copy of its keeper.
inline constexpr std::string_view kSameContent = "hash";
inline constexpr std::string_view kSimilarPhoto = "visual";

// One copy as the scan found it; `folder` and `bytes` as in table `media`,
// `width` and `height` from the file's header (0 when it gave none).
struct DuplicateRecord {
    std::int64_t keeper_id = 0;
    std::string rel_path;
    std::string name;
    std::optional<std::string> folder;
    std::int64_t bytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string_view reason = kSameContent;
};

// Inserts the record unresolved, unless an unresolved record for its path
// exists already (whatever its keeper or reason).  The caller holds the
// catalogue lock.
Result<void> record_duplicate(db::Connection& db, const DuplicateRecord& record);

// The unresolved records whose keeper row still exists (those the review
// lists); 0 when the count fails.  Takes the catalogue lock itself: the
// caller must not hold it.
std::int64_t count_open_duplicates(const platform::AppHandle& app);

struct DuplicateCopy {
    std::string key;  // "keep:{media id}" or "extra:{duplicate id}"
    std::string name;
    std::string folder;  // "Bibliothèque" at the top of the library or in "À trier"
    std::int64_t bytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool catalog = false;  // the catalogue's own copy
};

struct DuplicateGroup {
    std::vector<DuplicateCopy> copies;  // the keeper's copy, then the records by id
    std::string best;                   // the key of the largest copy
};

// The catalogue stores no dimensions, only the visual hash's pixel count:
// width is its square root rounded (halves away from zero), height the count
// divided by it.  0 × 0 for no count.
struct KeeperSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
KeeperSize keeper_size(std::int64_t pixels);

// The groups of the unresolved records, by keeper id; a record whose keeper
// row is gone is left out, a keeper in the trash still heads its group.  In
// each group the copy of the largest width × height (of those with a width)
// is `best`; among equals the earlier one, the keeper first.  The caller
// holds the catalogue lock.
Result<std::vector<DuplicateGroup>> list_duplicate_groups(db::Connection& db);

}  // namespace mirelda
