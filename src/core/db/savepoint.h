// A savepoint of the catalogue connection: what runs while it lives is kept by
// release() and undone when it ends unreleased.  The outermost one is a
// transaction of its own (its release is the commit); inside another it nests.
#pragma once

#include <string>
#include <string_view>

#include "core/db/connection.h"
#include "platform/result.h"

namespace mirelda::db {

class Savepoint {
  public:
    // SAVEPOINT `name`; `name` is one of the program's own identifiers.
    static Result<Savepoint> begin(Connection& db, std::string_view name);
    ~Savepoint();
    Savepoint(Savepoint&& other) noexcept;
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    // Keeps what was done (commits when outermost).  A failure undoes it all.
    Result<void> release();

  private:
    Savepoint(Connection& db, std::string name, bool outermost)
        : db_(&db), name_(std::move(name)), outermost_(outermost) {}
    void roll_back();

    Connection* db_;
    std::string name_;
    bool outermost_;  // begun outside any transaction: the whole transaction is its own
};

}  // namespace mirelda::db
