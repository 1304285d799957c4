#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace mirelda::platform {

// Writes `bytes` to a temporary file beside `path`, fsyncs it and renames it
// over `path`.  Fails with the system error of the failing step (EIO for a
// write that takes nothing); on failure the temporary file is removed and
// `path` is untouched.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// True when `file_name` is the temporary name of a write_file_durably of
// another process: one that ended between creating and renaming it.  The
// temporary files of this process's own writes in progress give false.
bool is_stale_durable_temp(std::string_view file_name);

}  // namespace mirelda::platform
