#include "core/views/counts.h"

#include <string_view>

namespace mirelda {

namespace {

// Each count reads only the index entries it counts; the library's is the
// table's size (SQLite's count of a whole b-tree, page by page) less the
// trash.
constexpr std::string_view kCountsSql =
    "SELECT (SELECT COUNT(*) FROM media) - (SELECT COUNT(*) FROM media WHERE trashed_at IS NOT NULL),\n"
    "(SELECT COUNT(*) FROM media WHERE unsorted = 1 AND trashed_at IS NULL),\n"
    "(SELECT COUNT(*) FROM media WHERE trashed_at IS NOT NULL)";

// GROUP BY uses the column's BINARY collation: "Vacances" and "vacances"
// are counted apart, as they are two folders on disk.
constexpr std::string_view kFolderCountsSql =
    "SELECT folder, COUNT(*) FROM media\n"
    "WHERE trashed_at IS NULL AND unsorted = 0 AND folder IS NOT NULL\n"
    "GROUP BY folder";

}  // namespace

std::string_view count_media_sql() {
    return kCountsSql;
}

std::string_view folder_counts_sql() {
    return kFolderCountsSql;
}

Result<ViewCounts> count_media(db::Connection& db) {
    db::Statement statement = TRY(db.prepare_cached(kCountsSql));
    return statement.one_row([](const db::Statement& row) -> Result<ViewCounts> {
        ViewCounts counts;
        counts.library = static_cast<std::uint32_t>(TRY(row.get<std::int64_t>(0)));
        counts.inbox = static_cast<std::uint32_t>(TRY(row.get<std::int64_t>(1)));
        counts.trash = static_cast<std::uint32_t>(TRY(row.get<std::int64_t>(2)));
        return counts;
    });
}

Result<FolderCounts> folder_counts(db::Connection& db) {
    db::Statement statement = TRY(db.prepare_cached(kFolderCountsSql));
    FolderCounts counts;
    while (TRY(statement.step())) {
        std::string folder = TRY(statement.get<std::string>(0));
        counts[std::move(folder)] = static_cast<std::uint32_t>(TRY(statement.get<std::int64_t>(1)));
    }
    statement.reset();
    return counts;
}

}  // namespace mirelda
