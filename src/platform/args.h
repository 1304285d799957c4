// The window layer's argument readers: a command's arguments read by their
// camelCase keys from the invocation's JSON object, with the layer's wording
// for every failure ("invalid args `{key}` for command `{name}`: {reason}").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace mirelda::platform {

struct ArgError {
    std::string text;
};

template <typename T>
struct ArgResult {
    std::optional<T> value;
    ArgError error;
    bool ok() const { return value.has_value(); }
};

ArgResult<std::string> arg_string(const Invocation& inv, const char* key);
ArgResult<bool> arg_bool(const Invocation& inv, const char* key);
ArgResult<std::int64_t> arg_i64(const Invocation& inv, const char* key);
ArgResult<std::uint32_t> arg_u32(const Invocation& inv, const char* key);
ArgResult<std::vector<std::int64_t>> arg_i64_list(const Invocation& inv, const char* key);
ArgResult<std::vector<std::string>> arg_string_list(const Invocation& inv, const char* key);
// Absent when the key is missing, null, or the body is not an object.
ArgResult<std::optional<std::string>> arg_optional_string(const Invocation& inv, const char* key);

}  // namespace mirelda::platform
