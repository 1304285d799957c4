#include "core/db/sqlite_error.h"

#include <sqlite3.h>

#include <cerrno>

namespace mirelda::db {

AppError sqlite_failure(sqlite3* db, int code) {
    // The connection's message describes its most recent failure; a call that
    // failed without recording one (misuse) only has the code's own text.
    const char* message =
        (db != nullptr && sqlite3_extended_errcode(db) == code) ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return AppError::sqlite(code, message);
}

AppError layer_failure(std::string text) {
    return AppError::sqlite(-1, std::move(text));
}

bool is_uniqueness_failure(const AppError& error) {
    const auto* failure = std::get_if<SqliteError>(&error.value());
    return failure != nullptr &&
           (failure->code == SQLITE_CONSTRAINT_UNIQUE || failure->code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

bool is_disk_full(const AppError& error) {
    if (const auto* failure = std::get_if<SqliteError>(&error.value())) {
        return failure->code >= 0 && (failure->code & 0xff) == SQLITE_FULL;
    }
    const auto* io = std::get_if<IoError>(&error.value());
    return io != nullptr && io->origin == IoError::Origin::System && io->code == ENOSPC;
}

}  // namespace mirelda::db
