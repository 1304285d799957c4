/*
 * Moves values into and out of one prepared SQLite statement, checking the storage class of a
 * column before its value is handed out. Parameters are bound first, then step() moves to a row
 * and sets has_row_, and the typed reads go through storage_class(), which refuses to look at a
 * column while that flag is false. The next step() or a reset() ends the row. When the object ends
 * or is assigned over, release() gives up the handle it owns.
 */
#include "core/db/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/db/sqlite_error.h"
#include "core/db/statement_cache.h"

namespace mirelda::db {

namespace {

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

}  // namespace

// The source is left with a null handle, so its destructor releases nothing and the handle has one
// owner.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      key_(std::move(other.key_)),
      home_(std::move(other.home_)),
      has_row_(std::exchange(other.has_row_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, moving a statement onto itself would release its handle and keep null.
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        key_ = std::move(other.key_);
        home_ = std::move(other.home_);
        has_row_ = std::exchange(other.has_row_, false);
    }
    return *this;
}

void Statement::release() {
    if (stmt_ == nullptr) return;
    // A statement that outlives its connection's cache is finalised here; the
    // connection itself stays alive until its last statement is gone.
    if (auto cache = home_.lock()) {
        // give_back() may finalise the handle at once, so it must not be used after this call;
        // stmt_ is set to null below.
        cache->give_back(std::move(key_), stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    has_row_ = false;
}

// The connection is found from the statement itself, so no pointer to it has to be kept.
Result<void> Statement::check_bind(int code) const {
    if (code == SQLITE_OK) return ok();
    return sqlite_failure(sqlite3_db_handle(stmt_), code);
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind(int index, std::string_view text) {
    // An empty view may have no data pointer; SQLite would bind that as NULL.
    if (text.data() == nullptr) text = "";
    return check_bind(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // An empty span may have no data pointer; SQLite would bind that as NULL.
    static const std::uint8_t nothing = 0;
    // Only the address of `nothing` counts: the size passed is 0, so the byte is not read and a
    // blob of length zero is bound.
    const void* data = blob.empty() ? &nothing : blob.data();
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind(int index, std::nullopt_t) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
    // Cleared before stepping, so that neither the end nor a failure leaves a row that looks
    // readable.
    has_row_ = false;
    int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) {
        has_row_ = true;
        return true;
    }
    if (code == SQLITE_DONE) return false;
    return sqlite_failure(sqlite3_db_handle(stmt_), code);
}

Result<void> Statement::run() {
    // The guard also resets when TRY returns early; SQLite refuses new bindings on a statement
    // that was stepped and not reset.
    ResetOnExit guard{*this};
    while (TRY(step())) {
    }
    return ok();
}

void Statement::reset() {
    has_row_ = false;
    // The code repeats the last step's failure, already returned by step().
    if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

// SQLite's answer is undefined without a current row or for a column out of range, so both are
// refused first. With 3 columns, 0 to 2 pass and 3 fails.
Result<int> Statement::storage_class(int column) const {
    if (!has_row_) return layer_failure(fmt::format("no row to read column {} from", column));
    if (column < 0 || column >= sqlite3_column_count(stmt_))
        return layer_failure(fmt::format("column index {} out of range", column));
    return sqlite3_column_type(stmt_, column);
}

Result<bool> Statement::holds_null(int column) const {
    return TRY(storage_class(column)) == SQLITE_NULL;
}

// An INTEGER read of column 2, named "title", that holds text gives "column 2 (title) holds TEXT
// where INTEGER was expected".
Result<void> Statement::expect(int column, int found, int wanted) const {
    if (found == wanted) return ok();
    const char* name = sqlite3_column_name(stmt_, column);
    return layer_failure(fmt::format("column {} ({}) holds {} where {} was expected", column,
                                     name != nullptr ? name : "?", storage_class_name(found),
                                     storage_class_name(wanted)));
}

Result<std::int64_t> Statement::read_int64(int column) const {
    TRY(expect(column, TRY(storage_class(column)), SQLITE_INTEGER));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<double> Statement::read_real(int column) const {
    int type = TRY(storage_class(column));
    // An integer is accepted here, so 3 reads as 3.0; beyond 2^53 the double may be rounded.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
    TRY(expect(column, type, SQLITE_FLOAT));
    return sqlite3_column_double(stmt_, column);
}

Result<std::string> Statement::read_text(int column) const {
    std::string_view text = TRY(read_text_view(column));
    return std::string(text);
}

Result<std::string_view> Statement::read_text_view(int column) const {
    TRY(expect(column, TRY(storage_class(column)), SQLITE_TEXT));
    // The text is fetched before its size, so that the size counts the UTF-8 bytes of that same
    // text.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    // The column is known to hold TEXT, so a null pointer means a lack of memory, not a NULL
    // value.
    if (text == nullptr) return sqlite_failure(sqlite3_db_handle(stmt_), SQLITE_NOMEM);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

Result<Blob> Statement::read_blob(int column) const {
    TRY(expect(column, TRY(storage_class(column)), SQLITE_BLOB));
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a blob of length zero, so the size is tested first;
    // otherwise an empty blob would be reported as a lack of memory.
    if (size == 0) return Blob{};
    if (data == nullptr) return sqlite_failure(sqlite3_db_handle(stmt_), SQLITE_NOMEM);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return Blob(bytes, bytes + size);
}

AppError Statement::no_row_failure() {
    return layer_failure("query returned no row");
}

AppError Statement::extra_row_failure() {
    return layer_failure("query returned more than one row");
}

}  // namespace mirelda::db
