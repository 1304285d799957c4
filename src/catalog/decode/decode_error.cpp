/*
 * Builds the text of decode failures: both decode_io_error overloads turn a system error into text
 * and pass it to decode_error, which joins it to the decoder's name.
 */
#include "catalog/decode/decode_error.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace mirelda {

AppError decode_error(std::string_view decoder, std::string_view reason) {
    // Some readers end their messages with a line end.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.remove_suffix(1);
    return AppError::message(fmt::format("{} : {}", decoder, reason));
}

AppError decode_io_error(std::string_view decoder, int errno_value) {
    return decode_error(decoder, error_text(AppError::io_errno(errno_value)));
}

AppError decode_io_error(std::string_view decoder, std::error_code code) {
    return decode_error(decoder, error_text(AppError::io(code)));
}

std::optional<std::string> undecodable_photo_text(const std::filesystem::path& file, const AppError& error) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is logged.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
    // A file name need not be valid UTF-8, so it is converted before it enters the message.
    return fmt::format("{} : {}", platform::to_valid_utf8(file.native()), error);
}

}  // namespace mirelda
