// One prepared statement of the catalogue: parameter binding, stepping and
// typed column reads.  A read fails unless the column holds the storage class
// asked for (an optional also accepts NULL), so a row that does not fit its
// record is an error, never a silent conversion.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/result.h"

struct sqlite3_stmt;

namespace mirelda::db {

class StatementCache;
using Blob = std::vector<std::uint8_t>;

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename R>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> {
    using type = T;
};
}  // namespace detail

class Statement;
// What a row mapper (const Statement&) -> Result<T> gives: T.
template <typename F>
using RowValue = typename detail::ResultValue<std::invoke_result_t<F&, const Statement&>>::type;

class Statement {
  public:
    Statement() = default;
    ~Statement() { release(); }
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* raw() const { return stmt_; }

    // Parameters are numbered from 1 (?1, ?2...).  Texts and blobs are copied,
    // so the arguments need not outlive the call.  A bool binds as 1 or 0.
    template <std::integral T>
    Result<void> bind(int index, T value) {
        static_assert(!(std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)),
                      "a 64-bit unsigned value may not fit: limit it to a signed 64-bit value first");
        return bind_int64(index, static_cast<std::int64_t>(value));
    }
    Result<void> bind(int index, double value);
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, std::span<const std::uint8_t> blob);
    Result<void> bind(int index, std::nullopt_t);
    template <typename T>
    Result<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, std::nullopt);
        return bind(index, *value);
    }
    // Binds the arguments to ?1, ?2... in order.
    template <typename... Args>
    Result<void> bind_all(const Args&... args) {
        int index = 0;
        Result<void> outcome;
        // Each bind runs while all before it succeeded; the casts only give
        // both branches one type, and the outcome keeps the first failure.
        ((outcome.ok() ? (void)(outcome = bind(++index, args)) : (void)0), ...);
        return outcome;
    }

    // One step: true when a row is ready to be read, false at the end.
    Result<bool> step();
    // Steps to the end, ignoring any rows, then resets.
    Result<void> run();
    // Back to the start of the statement; the bound parameters stay.
    void reset();

    int column_count() const;
    // Reads a column of the current row as std::int64_t, bool (an integer,
    // true when not 0), double (a real or an integer), std::string (text),
    // std::string_view (text, valid until the next step or reset), Blob, or
    // std::optional of one of these (none for NULL).
    template <typename T>
    Result<T> get(int column) const {
        if constexpr (detail::IsOptional<T>::value) {
            bool null = TRY(holds_null(column));
            if (null) return T{};
            // Never TRY inside a braced initialiser (GCC leaks what it built).
            typename T::value_type value = TRY(get<typename T::value_type>(column));
            return T{std::move(value)};
        } else if constexpr (std::is_same_v<T, bool>) {
            return TRY(read_int64(column)) != 0;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return read_int64(column);
        } else if constexpr (std::is_same_v<T, double>) {
            return read_real(column);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return read_text(column);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            return read_text_view(column);
        } else {
            static_assert(std::is_same_v<T, Blob>, "no column read for this type");
            return read_blob(column);
        }
    }

    // Runs the statement and maps its rows with `map` ((const Statement&) ->
    // Result<T>); each resets the statement when it is done.
    // Exactly one row: none, or a second one, is an error.
    template <typename F>
    Result<RowValue<F>> one_row(F&& map) {
        ResetOnExit guard{*this};
        if (!TRY(step())) return no_row_failure();
        RowValue<F> value = TRY(map(std::as_const(*this)));
        if (TRY(step())) return extra_row_failure();
        return value;
    }
    // The first row, when there is one; later rows are not read.
    template <typename F>
    Result<std::optional<RowValue<F>>> optional_row(F&& map) {
        ResetOnExit guard{*this};
        if (!TRY(step())) return std::optional<RowValue<F>>{};
        RowValue<F> value = TRY(map(std::as_const(*this)));
        return std::optional<RowValue<F>>{std::move(value)};
    }
    // Every row, in the order SQLite gives them; a failure drops them all.
    template <typename F>
    Result<std::vector<RowValue<F>>> all_rows(F&& map) {
        ResetOnExit guard{*this};
        std::vector<RowValue<F>> rows;
        while (TRY(step())) rows.push_back(TRY(map(std::as_const(*this))));
        return rows;
    }

  private:
    friend class Connection;
    struct ResetOnExit {
        Statement& statement;
        ~ResetOnExit() { statement.reset(); }
    };

    Statement(sqlite3_stmt* stmt, std::string cache_key, std::weak_ptr<StatementCache> home)
        : stmt_(stmt), key_(std::move(cache_key)), home_(std::move(home)) {}
    void release();
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> check_bind(int code) const;
    Result<int> storage_class(int column) const;
    Result<bool> holds_null(int column) const;
    Result<void> expect(int column, int found, int wanted) const;
    Result<std::int64_t> read_int64(int column) const;
    Result<double> read_real(int column) const;
    Result<std::string> read_text(int column) const;
    Result<std::string_view> read_text_view(int column) const;
    Result<Blob> read_blob(int column) const;
    static AppError no_row_failure();
    static AppError extra_row_failure();

    sqlite3_stmt* stmt_ = nullptr;
    std::string key_;                     // the SQL text, for a statement of the cache
    std::weak_ptr<StatementCache> home_;  // the cache it goes back to; empty: finalised
    bool has_row_ = false;
};

}  // namespace mirelda::db
