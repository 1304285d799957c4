/*
 * Makes AppError values and turns them into text. Each factory wraps its arguments in the struct
 * for one kind of error, and format_app_error later visits that value with TextWriter, which has
 * one overload per kind. The wording is therefore made only when asked for, while the codes stay
 * available to callers such as those of os_code.
 */
#include "platform/error.h"

#include <fmt/format.h>

#include "platform/messages.h"
#include "platform/panic.h"
#include "platform/result.h"
#include "platform/write_all.h"

namespace mirelda {

AppError AppError::message(std::string text) {
    return AppError(MessageError{std::move(text)});
}

// Only the number is kept, not the category, so `code` should carry an errno value: the text is
// later looked up by that number alone.
AppError AppError::io(std::error_code code) {
    return AppError(IoError{IoError::Origin::System, code.value(), {}});
}

AppError AppError::io_errno(int errno_value) {
    return AppError(IoError{IoError::Origin::System, errno_value, {}});
}

AppError AppError::io_kind(std::errc kind) {
    return AppError(IoError{IoError::Origin::Kind, static_cast<int>(kind), {}});
}

AppError AppError::io_other(std::string message) {
    return AppError(IoError{IoError::Origin::Other, 0, std::move(message)});
}

AppError AppError::io_write(int write_all_code) {
    // kWroteNothing is no errno value, so it must be caught before io_errno would take it for one.
    if (write_all_code == platform::kWroteNothing) return io_other("failed to write whole buffer");
    return io_errno(write_all_code);
}

int AppError::os_code() const {
    const auto* io = std::get_if<IoError>(&value_);
    // 0 means there is no system code; Kind errors give 0 too, although their `code` field is set.
    return io != nullptr && io->origin == IoError::Origin::System ? io->code : 0;
}

AppError AppError::sqlite(int code, std::string message) {
    return AppError(SqliteError{code, std::move(message)});
}

AppError AppError::json(std::string message, std::size_t line, std::size_t column) {
    return AppError(JsonError{std::move(message), line, column});
}

namespace {

// An error kind added to the variant needs an overload here for std::visit to compile.
struct TextWriter {
    std::string& sink;

    void operator()(const MessageError& e) const { sink += e.text; }

    void operator()(const IoError& e) const {
        switch (e.origin) {
            case IoError::Origin::System:
                sink += platform::system_error_message(e.code);
                // Code 2 adds " (os error 2)"; the Kind branch leaves this out, as its number did
                // not come from a system call.
                fmt::format_to(std::back_inserter(sink), " (os error {})", e.code);
                break;
            case IoError::Origin::Kind:
                sink += platform::system_error_message(e.code);
                break;
            case IoError::Origin::Other:
                sink += e.message;
                break;
        }
    }

    void operator()(const SqliteError& e) const { sink += e.message; }

    void operator()(const JsonError& e) const {
        if (e.line == 0) {
            sink += e.message;
        } else {
            fmt::format_to(std::back_inserter(sink), "{} at line {} column {}", e.message, e.line, e.column);
        }
    }
};

}  // namespace

// Appends to `sink` and keeps what it already holds.
void format_app_error(const AppError& error, std::string& sink) {
    std::visit(TextWriter{sink}, error.value());
}

std::string error_text(const AppError& error) {
    std::string text;
    format_app_error(error, text);
    return text;
}

void must_failed(const char* expression, const AppError& error, SourcePlace where) {
    panic(fmt::format("MUST({}) failed: {}", expression, error), where);
}

}  // namespace mirelda
