// File times as the system keeps them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirelda::platform {

// The last-write time of the file (links followed) in whole seconds since
// 1970-01-01 UTC, rounded down; none when its metadata cannot be read.
std::optional<std::int64_t> modified_unix_seconds(const std::filesystem::path& path);

}  // namespace mirelda::platform
