// File times as the system keeps them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/result.h"

namespace mirelda::platform {

// The last-write time of the file (links followed) in whole seconds since
// 1970-01-01 UTC, rounded down; none when its metadata cannot be read.
std::optional<std::int64_t> modified_unix_seconds(const std::filesystem::path& path);

// What one look at a file tells (links followed): whether it is a regular
// file, its size and its last-write time as modified_unix_seconds gives it.
struct FileFacts {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
};
// The system's error when the metadata cannot be read.
Result<FileFacts> file_facts(const std::filesystem::path& path);

}  // namespace mirelda::platform
