// The catalogue database of a library: where its file lies, how the one
// connection is opened and configured, and the schema it is brought up to at
// every opening (no version number: missing tables, indexes and columns are
// added, rows are never touched).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda::db {

// <library root>/.mirelda/catalog.sqlite
std::filesystem::path catalog_path(const std::filesystem::path& library_root);

// Creates the file's folder when missing (an Io error when it cannot), opens
// the database, configures the connection (busy time-out 8000 ms, WAL,
// synchronous NORMAL, case-sensitive LIKE) and brings the schema up to date.
// On a disk without room an existing catalogue whose schema is up to date
// still opens, for reading and for the deletions that make room; writes then
// fail with SQLite's "database or disk is full", and `disk_full` (when given)
// is set.  On failure no connection is left open.
Result<Connection> open_catalog(const std::filesystem::path& database_path, bool* disk_full = nullptr);

// Adds `column` with `declaration` to `table` unless the table has a column of
// exactly that name.  The texts go into the SQL unchanged: program constants only.
Result<void> ensure_column(Connection& db, std::string_view table, std::string_view column,
                           std::string_view declaration);

}  // namespace mirelda::db
