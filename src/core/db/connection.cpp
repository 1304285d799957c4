/*
 * Wraps one sqlite3 handle. SQL text goes through prepare_first, which compiles the first
 * statement and hands back the text after it; prepare and prepare_cached refuse a remainder, while
 * execute_batch loops on it. The commit hook writes into a heap-allocated Derived, so the address
 * SQLite holds stays valid when the Connection is moved. Closing therefore has an order: the
 * cache, then the hook and the handle, and Derived last.
 */
#include "core/db/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/db/sqlite_error.h"
#include "core/db/statement_cache.h"

namespace mirelda::db {

namespace {

// Enough for every constant statement of the program; one-off texts that get
// cached by mistake only push the oldest out.
constexpr std::size_t kCacheCapacity = 64;

bool only_space(std::string_view text) {
    // Space and the codes 9 to 13, whatever the locale; empty text passes. A comment does not: the
    // remainder of "SELECT 1; -- x" makes prepare refuse the text.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

constexpr std::string_view kDataVersionSql = "PRAGMA data_version";

}  // namespace

struct Connection::Derived {
    // Moved on by every commit of this connection and by every new
    // data_version (the commits of the others).
    std::uint64_t generation = 0;
    // Empty until generation() first reads it, so that first reading counts as a change.
    std::optional<std::int64_t> data_version;
    // One entry for each type, searched in order. The shared_ptr<void> made from a shared_ptr<T>
    // still destroys a T.
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> kept;
};

namespace {

// SQLite's commit hook, given the generation: a write transaction of the
// connection is committing.  Returning 0 lets the commit go on.
int count_commit(void* generation) {
    // Counted before the commit is finished. If it fails after this, the number has moved for
    // nothing, which only makes kept results look out of date.
    ++*static_cast<std::uint64_t*>(generation);
    return 0;
}

}  // namespace

Connection::Connection() = default;

Connection::Connection(sqlite3* handle)
    : handle_(handle),
      cache_(handle != nullptr ? std::make_shared<StatementCache>(kCacheCapacity) : nullptr),
      derived_(std::make_unique<Derived>()) {
    if (handle_ != nullptr) sqlite3_commit_hook(handle_, count_commit, &derived_->generation);
}

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      cache_(std::move(other.cache_)),
      derived_(std::move(other.derived_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The old database is closed before the new members arrive; without the self-assignment
        // test this would close the very handle being moved.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        cache_ = std::move(other.cache_);
        derived_ = std::move(other.derived_);
    }
    return *this;
}

std::string Connection::file_name() const {
    if (!handle_) return {};
    const char* name = sqlite3_db_filename(handle_, "main");
    return name ? std::string(name) : std::string();
}

void Connection::close() {
    // Goes before the handle, because a statement left in the cache would keep the database open
    // behind sqlite3_close_v2.
    cache_.reset();
    if (handle_ != nullptr) {
        // A statement still alive keeps the database open: it must not count
        // into what is freed below.
        sqlite3_commit_hook(handle_, nullptr, nullptr);
        // Plain sqlite3_close would refuse with SQLITE_BUSY while a statement is alive; this one
        // puts the closing off until the last is finalised.
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
    derived_.reset();
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
    std::string name = path.string();
    // With URI names allowed, a relative name beginning with "file:" would be
    // read as a URI whose parameters can change how the file is opened.
    std::string opened = name.starts_with("file:") ? "./" + name : name;
    sqlite3* h = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(opened.c_str(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; it is null when SQLite could not allocate it.
        std::string message = h != nullptr ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        // The low byte of an extended code is its primary code: SQLITE_CANTOPEN_ISDIR is 526, and
        // 526 & 0xff is 14, SQLITE_CANTOPEN.
        if ((rc & 0xff) == SQLITE_CANTOPEN) message += ": " + name;
        sqlite3_close_v2(h);
        return AppError::sqlite(rc, std::move(message));
    }
    sqlite3_extended_result_codes(h, 1);
    return Connection(h);
}

Result<Statement> Connection::prepare_first(std::string_view sql, unsigned flags, std::string_view& tail) {
    if (handle_ == nullptr) return layer_failure("the database connection is closed");
    // SQLite takes the length as an int, and a negative one means "read up to the NUL", which a
    // string_view need not have.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return layer_failure("SQL text too long");
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &rest);
    if (rc != SQLITE_OK) return sqlite_failure(handle_, rc);
    // A view into the caller's own text, so it lasts no longer than that: for "SELECT 1; SELECT 2"
    // it starts at offset 9.
    tail = sql.substr(static_cast<std::size_t>(rest - sql.data()));
    return Statement(stmt, {}, {});
}

Result<Statement> Connection::prepare(std::string_view sql) {
    std::string_view tail;
    Statement statement = TRY(prepare_first(sql, 0, tail));
    if (statement.raw() == nullptr) return layer_failure("no SQL statement to prepare");
    if (!only_space(tail)) return layer_failure("more than one SQL statement to prepare");
    return statement;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
    if (handle_ == nullptr) return layer_failure("the database connection is closed");
    if (auto hit = cache_->take(sql)) return Statement(hit->stmt, std::move(hit->sql), cache_);
    std::string_view tail;
    // The flag tells SQLite that the statement will be kept for long, so that it spares its small
    // pool of lookaside memory.
    Statement statement = TRY(prepare_first(sql, SQLITE_PREPARE_PERSISTENT, tail));
    if (statement.raw() == nullptr) return layer_failure("no SQL statement to prepare");
    if (!only_space(tail)) return layer_failure("more than one SQL statement to prepare");
    // Key and home are set only after both checks, so a refused text is finalised instead of
    // reaching the cache.
    statement.key_ = std::string(sql);
    statement.home_ = cache_;
    return statement;
}

Result<void> Connection::execute_batch(std::string_view sql) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        std::string_view tail;
        // Each statement is prepared after the one before has run, so it can use a table that one
        // created.
        Statement statement = TRY(prepare_first(rest, 0, tail));
        // No statement: only white space or comments were left.
        if (statement.raw() == nullptr) break;
        TRY(statement.run());
        rest = tail;
    }
    return ok();
}

std::int64_t Connection::last_insert_rowid() const {
    return handle_ != nullptr ? sqlite3_last_insert_rowid(handle_) : 0;
}

std::int64_t Connection::changes() const {
    return handle_ != nullptr ? sqlite3_changes64(handle_) : 0;
}

std::size_t Connection::cached_statements() const {
    return cache_ != nullptr ? cache_->size() : 0;
}

Result<std::optional<std::uint64_t>> Connection::generation() {
    if (handle_ == nullptr) return layer_failure("the database connection is closed");
    // Autocommit is off inside BEGIN or an outer SAVEPOINT. The second test catches an automatic
    // write transaction whose statement has not finished, during which autocommit stays on.
    if (sqlite3_get_autocommit(handle_) == 0 || sqlite3_txn_state(handle_, nullptr) == SQLITE_TXN_WRITE)
        return std::optional<std::uint64_t>{};
    Statement version = TRY(prepare_cached(kDataVersionSql));
    const std::int64_t seen =
        TRY(version.one_row([](const Statement& row) { return row.get<std::int64_t>(0); }));
    // data_version ignores this connection's own commits, so nothing is counted twice. With 2
    // stored and generation 4, a reading of 3 gives generation 5, however many commits others made
    // in between.
    if (derived_->data_version != seen) {
        derived_->data_version = seen;
        ++derived_->generation;
    }
    return std::optional<std::uint64_t>{derived_->generation};
}

// The reference points into a vector: adding another type may move the slot, so it must not be
// held across calls. The object it points to stays where it is.
std::shared_ptr<void>& Connection::kept_slot(std::type_index type) {
    // A default-made, closed or moved-from connection has no Derived yet.
    if (!derived_) derived_ = std::make_unique<Derived>();
    for (auto& [kind, value] : derived_->kept) {
        if (kind == type) return value;
    }
    return derived_->kept.emplace_back(type, nullptr).second;
}

}  // namespace mirelda::db
