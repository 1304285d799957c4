/*
 * Builds compact JSON by appending to the caller's string, keeping only a small state beside it.
 * Each value or key first passes before_value, which decides on the comma from the stack of open
 * brackets and from after_key_. Texts then go through append_json_string, which copies unescaped
 * stretches whole and checks the UTF-8 on the way. A text that fails does not stop the writing:
 * the first error is kept, and the caller must ask error() before using the result.
 */
#include "commands/records/json_writer.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace mirelda {

namespace {

// The escape of an ASCII byte, or none when it stands as it is.
std::string_view escape_of(unsigned char c, char (&buffer)[7]) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case 0x08:
            return "\\b";
        case 0x09:
            return "\\t";
        case 0x0A:
            return "\\n";
        case 0x0C:
            return "\\f";
        case 0x0D:
            return "\\r";
        default:
            break;
    }
    // Empty means no escape; 0x7F comes out here too and is written as it is.
    if (c >= 0x20) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '0';
    buffer[3] = '0';
    buffer[4] = kHex[c >> 4];
    buffer[5] = kHex[c & 0x0F];
    return {buffer, 6};
}

// The JSON reader's own text for a string it refuses to write, so that the
// reply reads as it always has.
AppError unwritable_text(std::string_view value) {
    try {
        (void)nlohmann::ordered_json(std::string(value)).dump();  // only its refusal is wanted
    } catch (const nlohmann::json::exception& e) {
        return AppError::json(e.what());
    }
    return AppError::json("invalid UTF-8 text");
}

template <typename N>
void append_number(std::string& out, N value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 characters hold every 64-bit number
    out.append(buffer, end);
}

}  // namespace

bool append_json_string(std::string& out, std::string_view value) {
    // Where a refused text is cut back to, its opening quote included.
    const std::size_t start = out.size();
    out += '"';
    std::size_t run = 0;  // first byte not yet appended
    for (std::size_t i = 0; i < value.size();) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            // A valid sequence stays in the current run, and i jumps over all its bytes; 0 means
            // malformed.
            std::size_t n = platform::utf8_decode(value, i, cp);
            if (n == 0) {
                out.resize(start);
                return false;
            }
            i += n;
            continue;
        }
        char buffer[7];
        std::string_view escape = escape_of(c, buffer);
        if (!escape.empty()) {
            // For a"b the quote is met at i = 1: the run "a" is copied, then the escape, and run
            // becomes 2, so that the last append copies "b".
            out.append(value.data() + run, i - run);
            out += escape;
            run = i + 1;
        }
        ++i;
    }
    out.append(value.data() + run, value.size() - run);
    out += '"';
    return true;
}

// For {"a":1,"b":2} the key a finds no member and sets the flag, the value 1 only clears
// after_key_, and the key b finds the flag set and writes the comma. Outside any bracket nothing
// is written.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_member_.empty()) {
        if (has_member_.back()) out_ += ',';
        has_member_.back() = true;
    }
}

void JsonWriter::open(char bracket) {
    // Must come before the push, so that the comma and the flag belong to the enclosing level.
    before_value();
    out_ += bracket;
    has_member_.push_back(false);
}

void JsonWriter::close(char bracket) {
    out_ += bracket;
    // Each close needs its open: pop_back on an empty stack is undefined.
    has_member_.pop_back();
}

void JsonWriter::begin_object() {
    open('{');
}

void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::begin_array() {
    open('[');
}

void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::string_value(std::string_view value) {
    if (append_json_string(out_, value)) return;
    if (!error_) error_ = unwritable_text(value);
    out_ += "null";
}

void JsonWriter::key(std::string_view name) {
    before_value();
    // Not text(), whose own before_value would put a comma in front of the name.
    string_value(name);
    out_ += ':';
    after_key_ = true;
}

void JsonWriter::text(std::string_view value) {
    before_value();
    string_value(value);
}

void JsonWriter::optional_text(const std::optional<std::string>& value) {
    if (value) return text(*value);
    null();
}

void JsonWriter::number(std::int64_t value) {
    before_value();
    append_number(out_, value);
}

void JsonWriter::number(std::uint64_t value) {
    before_value();
    append_number(out_, value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

// Neither checked nor escaped: the caller must pass one complete JSON value.
void JsonWriter::raw(std::string_view json) {
    before_value();
    out_ += json;
}

}  // namespace mirelda
