/*
 * Reads typed arguments out of an invocation's JSON and turns each failure into one fixed wording.
 * Each reader looks its key up with find, checks the JSON type before converting, because
 * nlohmann's get throws on a mismatched type, and returns either a value or an error built by
 * missing or bad, which both word it through wrap. Signed 64-bit integers, alone or in a list,
 * share read_i64. Nothing is kept between calls.
 */
#include "platform/args.h"

#include <fmt/format.h>

#include <limits>

namespace mirelda::platform {

namespace {

using json = nlohmann::json;

// Describes the value found, for the first half of an "invalid type" text: true gives boolean
// `true`, and a string keeps its JSON quotes and escapes because dump encodes it again. Arrays and
// objects are only named, without their contents.
std::string unexpected(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", v.get<double>());
        case json::value_t::string:
            return fmt::format("string {}", v.dump());
        case json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

std::string invalid_type(const json& v, const char* expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

ArgError wrap(const Invocation& inv, const char* key, const std::string& reason) {
    return ArgError{fmt::format("invalid args `{}` for command `{}`: {}", key, inv.name, reason)};
}

// The pointer leads into inv.args and is good only as long as the invocation is. A key that holds
// JSON null still gives a pointer, so "missing" and "null" stay distinct for the callers.
const json* find(const Invocation& inv, const char* key) {
    if (!inv.args.is_object()) return nullptr;
    auto it = inv.args.find(key);
    return it == inv.args.end() ? nullptr : &*it;
}

template <typename T>
ArgResult<T> missing(const Invocation& inv, const char* key) {
    // For key id of command open the whole text reads: invalid args `id` for command `open`:
    // command open missing required key id.
    return {std::nullopt, wrap(inv, key, fmt::format("command {} missing required key {}", inv.name, key))};
}

template <typename T>
ArgResult<T> bad(const Invocation& inv, const char* key, const std::string& reason) {
    return {std::nullopt, wrap(inv, key, reason)};
}

// Reads one integer element; empty reason on success.
std::string read_i64(const json& v, std::int64_t& out) {
    // is_number_integer is true for unsigned numbers too, hence the second test. nlohmann's parser
    // stores literals without a minus sign as unsigned, so a parsed -5 is read here and a parsed 5
    // below.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return {};
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Compared before the cast: 9223372036854775807 passes, while 9223372036854775808 is
        // refused instead of turning negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fmt::format("invalid value: integer `{}`, expected i64", u);
        }
        out = static_cast<std::int64_t>(u);
        return {};
    }
    return invalid_type(v, "i64");
}

}  // namespace

ArgResult<std::string> arg_string(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<std::string>(inv, key);
    if (!v->is_string()) return bad<std::string>(inv, key, invalid_type(*v, "a string"));
    return {v->get<std::string>(), {}};
}

ArgResult<bool> arg_bool(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<bool>(inv, key);
    if (!v->is_boolean()) return bad<bool>(inv, key, invalid_type(*v, "a boolean"));
    return {v->get<bool>(), {}};
}

ArgResult<std::int64_t> arg_i64(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<std::int64_t>(inv, key);
    std::int64_t out = 0;
    if (auto reason = read_i64(*v, out); !reason.empty()) return bad<std::int64_t>(inv, key, reason);
    return {out, {}};
}

ArgResult<std::uint32_t> arg_u32(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<std::uint32_t>(inv, key);
    if (v->is_number_unsigned() || v->is_number_integer()) {
        bool neg = !v->is_number_unsigned() && v->get<std::int64_t>() < 0;
        // The sign is tested first because -1 read as uint64 would wrap to 18446744073709551615
        // and be shown as that. 4294967295 is the largest value accepted.
        if (neg || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            std::string shown =
                neg ? fmt::format("{}", v->get<std::int64_t>()) : fmt::format("{}", v->get<std::uint64_t>());
            return bad<std::uint32_t>(inv, key,
                                      fmt::format("invalid value: integer `{}`, expected u32", shown));
        }
        return {static_cast<std::uint32_t>(v->get<std::uint64_t>()), {}};
    }
    return bad<std::uint32_t>(inv, key, invalid_type(*v, "u32"));
}

ArgResult<std::vector<std::int64_t>> arg_i64_list(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<std::vector<std::int64_t>>(inv, key);
    if (!v->is_array()) return bad<std::vector<std::int64_t>>(inv, key, invalid_type(*v, "a sequence"));
    std::vector<std::int64_t> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        std::int64_t x = 0;
        // One bad element refuses the whole list, and the reason describes the element without its
        // position. An empty array is a success with an empty list.
        if (auto reason = read_i64(e, x); !reason.empty())
            return bad<std::vector<std::int64_t>>(inv, key, reason);
        out.push_back(x);
    }
    return {std::move(out), {}};
}

ArgResult<std::vector<std::string>> arg_string_list(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    if (v == nullptr) return missing<std::vector<std::string>>(inv, key);
    if (!v->is_array()) return bad<std::vector<std::string>>(inv, key, invalid_type(*v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return bad<std::vector<std::string>>(inv, key, invalid_type(e, "a string"));
        out.push_back(e.get<std::string>());
    }
    return {std::move(out), {}};
}

ArgResult<std::optional<std::string>> arg_optional_string(const Invocation& inv, const char* key) {
    const json* v = find(inv, key);
    // The inner optional is spelled out so that the outer one holds a value: ok() is true and the
    // string is absent. A bare nullopt here would read as a failure.
    if (v == nullptr || v->is_null()) return {std::optional<std::string>{}, {}};
    if (!v->is_string()) {
        return bad<std::optional<std::string>>(inv, key, invalid_type(*v, "a string"));
    }
    return {std::optional<std::string>{v->get<std::string>()}, {}};
}

}  // namespace mirelda::platform
