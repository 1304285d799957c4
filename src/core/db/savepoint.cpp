#include "core/db/savepoint.h"

#include <sqlite3.h>

#include <utility>

namespace mirelda::db {

Result<Savepoint> Savepoint::begin(Connection& db, std::string_view name) {
    const bool outermost = db.is_open() && sqlite3_get_autocommit(db.raw()) != 0;
    TRY(db.execute_batch("SAVEPOINT " + std::string(name)));
    return Savepoint(db, std::string(name), outermost);
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)), outermost_(other.outermost_) {}

Savepoint::~Savepoint() {
    if (db_ != nullptr) roll_back();
}

Result<void> Savepoint::release() {
    Connection* db = std::exchange(db_, nullptr);
    if (db == nullptr) return ok();
    Result<void> released = db->execute_batch("RELEASE " + name_);
    if (!released.ok()) {
        db_ = db;
        roll_back();
        db_ = nullptr;
    }
    return released;
}

void Savepoint::roll_back() {
    if (outermost_) {
        // Errors are dropped: the savepoint's owner already has the failure
        // that left it unreleased, and the destructor has no one to tell.  Most
        // often a failed commit has ended the transaction already, leaving
        // nothing to undo.
        (void)db_->execute_batch("ROLLBACK");
    } else {
        // As above; RELEASE then ends the savepoint, which ROLLBACK TO keeps.
        (void)db_->execute_batch("ROLLBACK TO " + name_);
        (void)db_->execute_batch("RELEASE " + name_);
    }
}

}  // namespace mirelda::db
