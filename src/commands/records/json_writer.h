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

#include "platform/error.h"

namespace mirelda {

// A value that is JSON text already (a record stored as its compact JSON).
struct RawJson {
    std::string_view text;
};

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

    // A value by its type: texts, optional texts (null when absent), numbers,
    // booleans, already-written JSON, lists as arrays, and records through
    // their own write_json(JsonWriter&, const Record&).
    void value(std::string_view v) { text(v); }
    void value(const char* v) { text(v); }
    void value(const std::string& v) { text(v); }
    void value(const std::optional<std::string>& v) { optional_text(v); }
    void value(const std::optional<std::string_view>& v) {
        if (v) return text(*v);
        null();
    }
    void value(bool v) { boolean(v); }
    void value(std::int64_t v) { number(v); }
    void value(std::uint32_t v) { number(v); }
    void value(std::uint64_t v) { number(v); }
    void value(const RawJson& v) { raw(v.text); }
    void value(const std::optional<RawJson>& v) {
        if (v) return raw(v->text);
        null();
    }
    template <typename T>
    void value(const std::vector<T>& list) {
        begin_array();
        for (const T& item : list) value(item);
        end_array();
    }
    template <typename Record>
    void value(const Record& record) {
        write_json(*this, record);
    }

    // One object of these members: a key, its value, the next key...
    template <typename... Members>
    void object(const Members&... members) {
        static_assert(sizeof...(members) % 2 == 0, "a key and a value for each member");
        begin_object();
        if constexpr (sizeof...(members) > 0) write_members(members...);
        end_object();
    }
    // More members of the open object, as object() writes them.
    template <typename... Members>
    void members(const Members&... members) {
        static_assert(sizeof...(members) % 2 == 0, "a key and a value for each member");
        if constexpr (sizeof...(members) > 0) write_members(members...);
    }

    // The first text that could not be written, as the JSON writer's error.
    const std::optional<AppError>& error() const { return error_; }

  private:
    template <typename V, typename... Rest>
    void write_members(std::string_view name, const V& v, const Rest&... rest) {
        key(name);
        value(v);
        if constexpr (sizeof...(rest) > 0) write_members(rest...);
    }
    void before_value();
    void open(char bracket);
    void close(char bracket);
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
