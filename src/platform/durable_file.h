#pragma once

#include <filesystem>
#include <string_view>

namespace mirelda::platform {

// Writes `bytes` to a temporary file beside `path`, fsyncs it and renames it
// over `path`.  Returns 0 or the errno of the failing step; on failure the
// temporary file is removed and `path` is untouched.
int write_file_durably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirelda::platform
