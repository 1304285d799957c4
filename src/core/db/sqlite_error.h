// How failures of the database layer become AppError values: SQLite's own
// failures keep its extended result code and message; the layer's own
// failures (wrong storage class, missing row...) carry code -1.
#pragma once

#include <string>

#include "platform/error.h"

struct sqlite3;

namespace mirelda::db {

// The error SQLite reported with `code` on `db` (null when there is no handle).
AppError sqlite_failure(sqlite3* db, int code);

// A failure of this layer that SQLite did not report.
AppError layer_failure(std::string text);

// True when SQLite refused a write on a uniqueness rule (a UNIQUE column or
// index, or the primary key), told by its extended result code, whatever the
// message says.
bool is_uniqueness_failure(const AppError& error);

// True when a write was refused for want of room on the disk: SQLite's
// SQLITE_FULL (with any extended code), or the system's ENOSPC.
bool is_disk_full(const AppError& error);

}  // namespace mirelda::db
