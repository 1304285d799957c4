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
    // Errors are dropped: a commit that failed may have ended the transaction
    // already, and then nothing is left to undo.
    if (outermost_) {
        (void)db_->execute_batch("ROLLBACK");
    } else {
        (void)db_->execute_batch("ROLLBACK TO " + name_);
        (void)db_->execute_batch("RELEASE " + name_);
    }
}

}  // namespace mirelda::db
