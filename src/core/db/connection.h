// The catalogue's database connection: an owning handle on one sqlite3*, with
// its cache of prepared statements.  The connection does no locking of its
// own (SQLite's multi-thread mode): one thread at a time, under the catalogue
// lock of AppState.
//
// It also keeps what modules derive from the database between uses (the
// people counts of every view), with the generation that tells when such a
// result is out of date.  The generation moves on with every commit, so that
// no writer has to remember to move it:
// - the commits of this connection, whoever made them (a module's statement,
//   raw SQL on raw(), a schema change), are counted by SQLite's commit hook,
//   which runs for every write transaction that ends in a commit, explicit or
//   automatic; nothing else may set that hook;
// - the commits of other connections, in this process or another, show in
//   PRAGMA data_version, which is read at every call;
// - while this connection has a transaction open or a write under way, what
//   it reads may still be rolled back: there is no generation then, and a
//   result derived meanwhile must not be kept.
// A rollback needs nothing: it brings back what was committed, which is what
// a result kept outside a transaction was derived from.  A library switch
// puts another connection in place, and what was kept goes with the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "core/db/statement.h"
#include "platform/result.h"

struct sqlite3;

namespace mirelda::db {

class StatementCache;

class Connection {
  public:
    Connection();
    // Adopts an open handle.
    explicit Connection(sqlite3* handle);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens read-write, creating the file when missing, with URI names
    // allowed, without SQLite's per-connection mutex and with extended result
    // codes.  When the file cannot be opened, the error's text ends with ": "
    // and the path.
    static Result<Connection> open(const std::filesystem::path& path);

    bool is_open() const { return handle_ != nullptr; }
    // The full name of the database file as SQLite opened it; empty for a
    // closed connection or a database without a file.
    std::string file_name() const;
    sqlite3* raw() const { return handle_; }
    // Finalises the cached statements and closes the database.  A Statement
    // still alive is finalised when it ends; the database closes after it.
    void close();

    // One statement, finalised when the Statement ends.  SQL text holding
    // more than one statement is refused.
    Result<Statement> prepare(std::string_view sql);
    // One statement from the cache (prepared on a miss), back to the cache
    // when the Statement ends.  Meant for the program's constant SQL texts.
    Result<Statement> prepare_cached(std::string_view sql);
    // Runs each statement of `sql` in turn, without parameters, ignoring any
    // rows; stops at the first failure, leaving the earlier ones done.
    Result<void> execute_batch(std::string_view sql);
    // Runs one cached statement with `args` bound to ?1, ?2...; returns the
    // number of rows it changed.
    template <typename... Args>
    Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
        Statement statement = TRY(prepare_cached(sql));
        TRY(statement.bind_all(args...));
        TRY(statement.run());
        return changes();
    }

    // Whether one cached statement with `args` bound gives a row.
    template <typename... Args>
    Result<bool> has_row(std::string_view sql, const Args&... args) {
        Statement statement = TRY(prepare_cached(sql));
        TRY(statement.bind_all(args...));
        auto found = TRY(statement.optional_row([](const Statement&) -> Result<bool> { return true; }));
        return found.has_value();
    }

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // Statements kept in the cache right now.
    std::size_t cached_statements() const;

    // The database's generation as this connection sees it (see above): the
    // same number as long as nothing was committed since, by this connection
    // or another; none while a transaction is open or a write under way.
    Result<std::optional<std::uint64_t>> generation();

    // The one T (default-made on first use) that a module keeps with this
    // connection: what it derived from the database, with the generation it
    // was derived at.  Ends with the connection.
    template <typename T>
    T& kept() {
        std::shared_ptr<void>& slot = kept_slot(typeid(T));
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

  private:
    struct Derived;

    // Prepares the first statement of `sql`; `tail` receives the text after it.
    Result<Statement> prepare_first(std::string_view sql, unsigned flags, std::string_view& tail);
    std::shared_ptr<void>& kept_slot(std::type_index type);

    sqlite3* handle_ = nullptr;
    // Shared with the statements it lends, which find it gone after close().
    std::shared_ptr<StatementCache> cache_;
    // The commit count and the kept results; where the commit hook counts,
    // so it stays in place when the connection moves.
    std::unique_ptr<Derived> derived_;
};

}  // namespace mirelda::db
