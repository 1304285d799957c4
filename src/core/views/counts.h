// The counts a Snapshot carries: the three sidebar counts and the number of
// media lying directly in each folder.  The caller holds the catalogue lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "core/views/view_records.h"
#include "platform/result.h"

namespace mirelda {

// Folder path (the catalogue's `folder` text, compared exactly) to the number
// of live, sorted media lying directly in it.
using FolderCounts = std::map<std::string, std::uint32_t, std::less<>>;

// Live media, live media not yet sorted, trashed media; zeros for an empty table.
Result<ViewCounts> count_media(db::Connection& db);

Result<FolderCounts> folder_counts(db::Connection& db);

// The statements of count_media and folder_counts, for the query-plan tests
// and the benchmarks' reference runs.
std::string_view count_media_sql();
std::string_view folder_counts_sql();

}  // namespace mirelda
