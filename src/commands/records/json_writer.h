// Compact JSON text written straight into one string, for the large records
// (a Snapshot of 100,000 items): no object tree, no second copy.  The text is
// byte for byte what nlohmann's dump() writes for the same values: no spaces,
// the standard escapes (quote, backslash, \b \f \n \r \t, other control
// characters as \u00xx), every other character as its UTF-8 bytes.  A text
// that is not valid UTF-8 cannot be written: the writer keeps the JSON
// reader's own error for it and the caller replies that instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace mirelda {

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member of the open object.
    void key(std::string_view name);

    void text(std::string_view value);
    void optional_text(const std::optional<std::string>& value);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(std::uint32_t value) { number(static_cast<std::uint64_t>(value)); }
    void boolean(bool value);
    void null();
    // A value that is already JSON text.
    void raw(std::string_view json);

    // The first text that could not be written, as the JSON writer's error.
    const std::optional<AppError>& error() const { return error_; }

  private:
    void before_value();
    void string_value(std::string_view value);

    std::string& out_;
    // Per open object or array: whether it has a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
    std::optional<AppError> error_;
};

// The JSON string of `value`, quotes included, appended to `out`; false when
// `value` is not valid UTF-8 (nothing is appended then).
bool append_json_string(std::string& out, std::string_view value);

}  // namespace mirelda
