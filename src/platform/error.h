// The one error type of every fallible operation, from the platform layer up,
// and the function that turns it into the text a user sees.  Broken
// invariants are not errors: they go through panic() (panic.h).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <variant>

namespace mirelda {

struct MessageError {
    std::string text;
};

struct IoError {
    // System: an errno value, written with the system's message and "(os error N)".
    // Kind: an error kind of our own I/O layer, written with its description.
    // Other: an error of another origin, written with its own message.
    enum class Origin { System, Kind, Other };
    Origin origin = Origin::Other;
    int code = 0;
    std::string message;
};

struct SqliteError {
    // SQLite's extended result code, or -1 for a failure of our own database
    // layer (no row, unexpected storage class...).
    int code = -1;
    std::string message;
};

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0: no position known
    std::size_t column = 0;
};

class AppError {
  public:
    using Variant = std::variant<MessageError, IoError, SqliteError, JsonError>;

    static AppError message(std::string text);
    static AppError io(std::error_code code);
    static AppError io_errno(int errno_value);
    static AppError io_kind(std::errc kind);
    static AppError io_other(std::string message);
    // A failure code of platform::write_all: its errno, or for a write that
    // took no byte, "failed to write whole buffer".
    static AppError io_write(int write_all_code);
    static AppError sqlite(int code, std::string message);
    static AppError json(std::string message, std::size_t line = 0, std::size_t column = 0);

    const Variant& value() const { return value_; }
    bool is_message() const { return std::holds_alternative<MessageError>(value_); }
    bool is_io() const { return std::holds_alternative<IoError>(value_); }
    bool is_sqlite() const { return std::holds_alternative<SqliteError>(value_); }
    bool is_json() const { return std::holds_alternative<JsonError>(value_); }
    // The errno of a system I/O error (io, io_errno); 0 for any other error.
    int os_code() const;

  private:
    explicit AppError(Variant v) : value_(std::move(v)) {}
    Variant value_;
};

// Writes the error's text at the end of `sink`.
void format_app_error(const AppError& error, std::string& sink);
std::string error_text(const AppError& error);

}  // namespace mirelda

template <>
struct fmt::formatter<mirelda::AppError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const mirelda::AppError& e, Ctx& ctx) const {
        std::string text;
        mirelda::format_app_error(e, text);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
